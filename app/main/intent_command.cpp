#include "app/main/intent_command.h"

#include "app/core/intent_declarations.h"
#include "platform/instance/instance_socket.h"
#include "shared/l10n/l10n.h"

namespace avrine {

namespace {

// As long as the app itself waits for its services to appear.
constexpr double kListenWait = 3;
// The app answers within its own 3 s wait and one sample; this only keeps a stuck app from holding us.
constexpr double kAnswerPatience = 30;

}  // namespace

int runIntentCommand(const IntentRequest& request, bool json, std::ostream& out, std::ostream& err,
                     const std::filesystem::path& socketPath) {
  const auto reply = InstanceSocket::ask(socketPath, encodeIntentRequest(request), kListenWait, kAnswerPatience);
  if (reply.status == InstanceSocket::Reply::Status::notRunning) {
    err << L10n::tr("Avrine isn't running. Open it and try again.") << "\n";
    return 1;
  }
  const auto answer =
      reply.status == InstanceSocket::Reply::Status::answered ? decodeIntentReply(reply.answer) : std::nullopt;
  if (!answer) {
    err << L10n::tr("Avrine didn't answer. Try again.") << "\n";
    return 1;
  }
  if (answer->status != IntentReply::Status::answered) {
    err << answer->text << "\n";
    return 1;
  }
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
