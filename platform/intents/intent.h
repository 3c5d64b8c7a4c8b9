#pragma once

#include <cstdint>
#include <functional>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <variant>
#include <vector>

namespace avrine {

// The actions the running app offers to scripts and the desktop, as both ways in see them: `avrine do
// ACTION [PARAMETER=VALUE]` over the per-user instance socket, and one D-Bus method per action on the
// session bus. The app declares its actions once; the command line, its help, the D-Bus interface and the
// checks of every request are made from those declarations.

using IntentValue = std::variant<bool, std::int64_t, double, std::string>;
// Named values, in order: an action's arguments, or the value it returns (empty: none).
using IntentFields = std::vector<std::pair<std::string, IntentValue>>;

// "true", "80", "48.3", or the text itself.
std::string text(const IntentValue& value);
const IntentValue* find(const IntentFields& fields, std::string_view name);

struct IntentParameter {
  enum class Kind { integer, boolean };

  std::string name;   // "limit": what `avrine do` and D-Bus call it
  std::string title;  // localizable key: "Limit (%)"
  Kind kind = Kind::integer;
  std::optional<IntentValue> defaultValue;  // none: the caller must give one
  std::int64_t minimum = 0;                 // integers only, inclusive
  std::int64_t maximum = 0;
};

// One named value of what an action returns.
struct IntentProperty {
  std::string name;   // "percent": the field's name in the value
  std::string title;  // localizable key: "Percent"; empty for a field that is not shown on its own
};

// What an answered action returns besides its sentence: a value of a titled type, or a plain measure.
struct IntentResult {
  std::string title;  // localizable key of the value's type: "Battery Status"; empty for a plain measure
  std::vector<IntentProperty> properties;
};

struct IntentDeclaration {
  std::string method;  // the D-Bus method: "SetChargeLimit"
  std::string title;   // localizable key: "Set Charge Limit"
  std::vector<IntentParameter> parameters;
  // Localizable key of the sentence that reads the action with its parameters, "%@" standing for each
  // parameter's value in declaration order: "Set the charge limit to %@%". Empty: none.
  std::string summary{};
  std::optional<IntentResult> result{};  // none: the action answers with its sentence alone
  // Earlier method names that `avrine do` still accepts, so that scripts written for them keep working.
  std::vector<std::string> formerMethods = {};

  // The action's name on the command line: "set-charge-limit".
  std::string command() const;
};

const IntentDeclaration* findDeclaration(const std::vector<IntentDeclaration>& declarations, std::string_view name);

struct IntentRequest {
  std::string action;  // the declaration's method
  IntentFields arguments;
  bool operator==(const IntentRequest&) const = default;
};

// How a run of an action ended.
struct IntentReply {
  enum class Status { answered, failed, cancelled };

  Status status = Status::answered;
  std::string text;    // the answer sentence, or the failure's message
  IntentFields value;  // what an answered action returns besides its sentence
  bool simulated = false;  // the app runs on the simulated machine: its figures are made up

  static IntentReply answer(std::string text, IntentFields value = {}) {
    return {Status::answered, std::move(text), std::move(value)};
  }
  static IntentReply failure(std::string message) { return {Status::failed, std::move(message), {}}; }
  static IntentReply cancelled();
  bool operator==(const IntentReply&) const = default;
};

// The app's side: runs a checked request on the main thread and calls `done` there once, later or at once.
class IntentPerformer {
 public:
  virtual ~IntentPerformer() = default;
  virtual const std::vector<IntentDeclaration>& declarations() const = 0;
  virtual void perform(const IntentRequest& request, std::function<void(IntentReply)> done) = 0;
};

// Checks a request against its declaration and completes it: every argument declared, of its kind and in
// its range (a limit of 120 is refused, never clamped), and each missing one at its default. The result
// lists the arguments in declaration order; a failure is a localized sentence.
std::variant<IntentRequest, std::string> checkRequest(const std::vector<IntentDeclaration>& declarations,
                                                      const IntentRequest& request);

// Reads the words after `avrine do`: ACTION [PARAMETER=VALUE ...]; then checks the request as above.
std::variant<IntentRequest, std::string> parseIntentCommand(const std::vector<IntentDeclaration>& declarations,
                                                            const std::vector<std::string>& words);

// `avrine do --help`: the actions with their parameter summaries, parameters, kinds, ranges and defaults,
// and the titled properties of what they return, localized.
std::string intentCommandHelp(const std::vector<IntentDeclaration>& declarations);

// `avrine do --json`: an answered action as one JSON object: the action, its sentence, the value (null
// when it returns none), "simulated": true on the simulated machine, and for an action that declares a
// result its type's title and each declared property's title, localized. Fields of the value keep their
// order.
std::string intentReplyJSON(const IntentDeclaration& declaration, const IntentReply& reply);

// `avrine do --json` when the action fails or is refused: {"action": the action as typed (null when none
// was named), "error": the sentence that is printed without --json}.
// A failure the app gave on the simulated machine says so ("simulated": true), as its answers do.
std::string intentErrorJSON(std::string_view action, std::string_view error, bool simulated = false);

// One line each, for the instance socket.
std::string encodeIntentRequest(const IntentRequest& request);
std::optional<IntentRequest> decodeIntentRequest(std::string_view line);
std::string encodeIntentReply(const IntentReply& reply);
std::optional<IntentReply> decodeIntentReply(std::string_view line);

}  // namespace avrine
