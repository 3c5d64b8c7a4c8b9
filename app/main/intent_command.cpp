#include "app/main/intent_command.h"

#include "app/charge/charge_controller.h"
#include "app/core/app_intents.h"
#include "app/core/intent_declarations.h"
#include "platform/instance/instance_socket.h"
#include "shared/l10n/l10n.h"

namespace avrine {

namespace {

// An app that holds its place but does not listen yet is starting: as long as it waits for its services.
constexpr double kListenWait = 3;
// Beyond the app's longest wait: one sample and the way there and back.
constexpr double kAnswerMargin = 10;

int failed(const IntentRequest& request, bool json, const std::string& text, std::ostream& out, std::ostream& err,
           bool simulated = false) {
  if (json) {
    const IntentDeclaration* d = findDeclaration(appIntentDeclarations(), request.action);
    out << intentErrorJSON(d ? d->command() : request.action, text, simulated) << "\n";
  } else {
    err << text << "\n";
  }
  return 1;
}

}  // namespace

// The app answers within the longest wait of its actions (for the running app, then for the helper to take
// a charge change); a reply given up earlier would call a change that then happens unanswered. This only
// keeps a stuck app from holding us.
double intentAnswerPatience() { return AppIntents::longestAnswer(ChargeController::kCallTimeout) + kAnswerMargin; }

int runIntentCommand(const IntentRequest& request, bool json, std::ostream& out, std::ostream& err,
                     const std::filesystem::path& socketPath) {
  // No app holds its place: nothing is starting that could answer, so there is nothing to wait for.
  const bool starting = InstanceSocket::running(socketPath);
  const auto reply = starting
                         ? InstanceSocket::ask(socketPath, encodeIntentRequest(request), kListenWait, intentAnswerPatience())
                         : InstanceSocket::Reply{InstanceSocket::Reply::Status::notRunning, {}};
  if (reply.status == InstanceSocket::Reply::Status::notRunning)
    return failed(request, json, L10n::tr("Avrine isn’t running. Open it and try again."), out, err);
  const auto answer =
      reply.status == InstanceSocket::Reply::Status::answered ? decodeIntentReply(reply.answer) : std::nullopt;
  if (!answer) return failed(request, json, L10n::tr("Avrine didn’t answer. Try again."), out, err);
  if (answer->status != IntentReply::Status::answered)
    return failed(request, json, answer->text, out, err, answer->simulated);
  if (json) {
    if (const IntentDeclaration* d = findDeclaration(appIntentDeclarations(), request.action)) {
      out << intentReplyJSON(*d, *answer) << "\n";
      return 0;
    }
  }
  if (!answer->text.empty()) out << answer->text << "\n";
  return 0;
}

}  // namespace avrine
