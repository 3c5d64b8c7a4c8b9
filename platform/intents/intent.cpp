/*
 * Converts action requests and replies between typed values and their outer forms: command-line
 * words, one-line JSON messages, JSON output and help text. Command words are typed by the
 * declared parameter kinds and then pass through checkRequest, which handles ranges, duplicates
 * and defaults. The encoders and decoders mirror each other and carry fields as a list of pairs.
 * Decoding checks only the shape of a message, not whether the action or its arguments are
 * declared. Nothing here keeps state between calls; problems come back as a localized sentence or
 * an empty optional.
 */
#include "platform/intents/intent.h"

#include <cctype>
#include <charconv>
#include <cmath>
#include <nlohmann/json.hpp>
#include <sstream>

#include "shared/l10n/l10n.h"

namespace avrine {

using L10n::tr;

namespace {

std::string inQuotes(std::string_view text) { return "“" + std::string(text) + "”"; }

// The whole text must be a number. For "80%" the parser reads 80 but stops before the percent
// sign, so the result is none; so it is for an empty text, a leading plus or space, and a value
// beyond 64 bits.
std::optional<std::int64_t> integerOf(std::string_view text) {
  std::int64_t value = 0;
  const char* end = text.data() + text.size();
  const auto [stop, error] = std::from_chars(text.data(), end, value);
  if (text.empty() || error != std::errc() || stop != end) return std::nullopt;
  return value;
}

// Exact and lower case only: "True", "1" and "yes" give none.
std::optional<bool> booleanOf(std::string_view text) {
  if (text == "true") return true;
  if (text == "false") return false;
  return std::nullopt;
}

// Serves a wrong kind and a number out of range alike, since the sentence states both. With a
// range of 50 to 100, "120" and "abc" get the same wording.
std::string valueProblem(const IntentParameter& p, const std::string& given) {
  if (p.kind == IntentParameter::Kind::boolean)
    return tr("%@ must be true or false, not %@.", {p.name, inQuotes(given)});
  return tr("%@ must be a whole number from %lld to %lld, not %@.", {p.name, p.minimum, p.maximum, inQuotes(given)});
}

// The argument as its parameter takes it, or none when it is of another kind or out of range.
std::optional<IntentValue> accepted(const IntentParameter& p, const IntentValue& v) {
  if (p.kind == IntentParameter::Kind::boolean) {
    if (const bool* b = std::get_if<bool>(&v)) return *b;
    return std::nullopt;
  }
  // No conversion between kinds: the double 80.0 or the string "80" is refused for an integer, as
  // is the integer 1 for a boolean. Both bounds are included, so with 50 to 100, 100 passes and
  // 101 does not.
  if (const std::int64_t* i = std::get_if<std::int64_t>(&v)) {
    if (*i < p.minimum || *i > p.maximum) return std::nullopt;
    return *i;
  }
  return std::nullopt;
}

// A list of pairs such as [["limit",80]] rather than an object, because this JSON type sorts
// object keys and holds each key once. Order and repeated names therefore survive, and
// checkRequest can still refuse a repeat.
nlohmann::json toJSON(const IntentFields& fields) {
  nlohmann::json out = nlohmann::json::array();
  for (const auto& [name, value] : fields) {
    nlohmann::json v;
    std::visit([&v](const auto& x) { v = x; }, value);
    out.push_back(nlohmann::json::array({name, v}));
  }
  return out;
}

// One malformed pair refuses the whole list, while an empty list gives empty fields.
std::optional<IntentFields> fieldsFromJSON(const nlohmann::json& j) {
  if (!j.is_array()) return std::nullopt;
  IntentFields out;
  for (const auto& pair : j) {
    if (!pair.is_array() || pair.size() != 2 || !pair[0].is_string()) return std::nullopt;
    const auto& v = pair[1];
    IntentValue value;
    if (v.is_boolean()) {
      value = v.get<bool>();
    } else if (v.is_number_integer()) {
      value = v.get<std::int64_t>();
    } else if (v.is_number_float()) {
      value = v.get<double>();
    } else if (v.is_string()) {
      value = v.get<std::string>();
    } else {
      // Null, objects and nested lists have no counterpart in IntentValue.
      return std::nullopt;
    }
    out.emplace_back(pair[0].get<std::string>(), std::move(value));
  }
  return out;
}

std::optional<nlohmann::json> parseLine(std::string_view line) {
  // The last argument turns exceptions off, so broken JSON yields a discarded value to test for.
  // Requiring an object lets callers look up keys directly.
  auto j = nlohmann::json::parse(line, nullptr, false);
  if (j.is_discarded() || !j.is_object()) return std::nullopt;
  return j;
}

}  // namespace

std::string text(const IntentValue& value) {
  return std::visit(
      [](const auto& v) -> std::string {
        using T = std::decay_t<decltype(v)>;
        if constexpr (std::is_same_v<T, bool>) {
          return v ? "true" : "false";
        } else if constexpr (std::is_same_v<T, std::string>) {
          return v;
        } else if constexpr (std::is_same_v<T, double>) {
          // A stream prints up to six significant digits without trailing zeros, where
          // std::to_string would turn 48.3 into 48.300000.
          std::ostringstream out;
          out << v;
          return out.str();
        } else {
          return std::to_string(v);
        }
      },
      value);
}

// Returns the first match or null. The pointer leads into the given fields and lasts only as long
// as they stay unchanged.
const IntentValue* find(const IntentFields& fields, std::string_view name) {
  for (const auto& [n, v] : fields)
    if (n == name) return &v;
  return nullptr;
}

namespace {

// "SetChargeLimit" as "set-charge-limit".
std::string commandOf(std::string_view method) {
  std::string out;
  for (std::size_t i = 0; i < method.size(); ++i) {
    // The character functions are undefined for negative values, which a plain char can have for
    // bytes outside ASCII.
    const unsigned char c = static_cast<unsigned char>(method[i]);
    // Each capital except a leading one starts a new word, so a run of capitals is split letter by
    // letter: "SetABC" becomes "set-a-b-c".
    if (std::isupper(c) && i > 0) out += '-';
    out += static_cast<char>(std::tolower(c));
  }
  return out;
}

}  // namespace

std::string IntentDeclaration::command() const { return commandOf(method); }

// Accepts the method or the command spelling. Current names of all declarations are tried before
// any former name, so an old name of one action cannot hide the present name of another. The
// pointer leads into the given vector; null means no match.
const IntentDeclaration* findDeclaration(const std::vector<IntentDeclaration>& declarations, std::string_view name) {
  for (const auto& d : declarations)
    if (d.method == name || d.command() == name) return &d;
  for (const auto& d : declarations)
    for (const auto& former : d.formerMethods)
      if (former == name || commandOf(former) == name) return &d;
  return nullptr;
}

IntentReply IntentReply::cancelled() { return {Status::cancelled, tr("The action was cancelled."), {}}; }

// Stops at the first problem. The given arguments are examined first, for unknown and repeated
// names, then the declared parameters, for missing and unacceptable values.
std::variant<IntentRequest, std::string> checkRequest(const std::vector<IntentDeclaration>& declarations,
                                                      const IntentRequest& request) {
  const IntentDeclaration* d = findDeclaration(declarations, request.action);
  if (!d) return tr("There is no action %@. “avrine do --help” lists them.", {inQuotes(request.action)});
  for (std::size_t i = 0; i < request.arguments.size(); ++i) {
    const std::string& name = request.arguments[i].first;
    bool known = false;
    for (const auto& p : d->parameters) known = known || p.name == name;
    if (!known) return tr("%@ takes no parameter %@.", {d->command(), inQuotes(name)});
    // Compares with the earlier arguments only, so the second occurrence is the one refused.
    // Without this, find() below would take the first value and silently ignore the other.
    for (std::size_t j = 0; j < i; ++j)
      if (request.arguments[j].first == name) return tr("%@ is given twice.", {name});
  }
  // Built afresh rather than edited: the action becomes the current method name, even if a command
  // or former name was given, and the arguments follow the declaration.
  IntentRequest checked{d->method, {}};
  for (const auto& p : d->parameters) {
    const IntentValue* given = find(request.arguments, p.name);
    if (!given) {
      if (!p.defaultValue) {
        if (p.kind == IntentParameter::Kind::boolean)
          return tr("%@ needs %@=true or %@=false.", {d->command(), p.name, p.name});
        return tr("%@ needs %@=%lld…%lld.", {d->command(), p.name, p.minimum, p.maximum});
      }
      // The default is taken as declared, without a check of its kind or range.
      checked.arguments.emplace_back(p.name, *p.defaultValue);
      continue;
    }
    const auto value = accepted(p, *given);
    if (!value) return valueProblem(p, text(*given));
    checked.arguments.emplace_back(p.name, *value);
  }
  return checked;
}

// Only turns words into typed values; an out-of-range number still parses here and is refused by
// the final checkRequest, which also finds repeated and missing parameters.
std::variant<IntentRequest, std::string> parseIntentCommand(const std::vector<IntentDeclaration>& declarations,
                                                            const std::vector<std::string>& words) {
  if (words.empty()) return tr("Name an action. “avrine do --help” lists them.");
  const IntentDeclaration* d = findDeclaration(declarations, words[0]);
  if (!d) return tr("There is no action %@. “avrine do --help” lists them.", {inQuotes(words[0])});
  IntentRequest request{d->method, {}};
  for (std::size_t i = 1; i < words.size(); ++i) {
    const std::string& word = words[i];
    const auto equals = word.find('=');
    // "=80" has no name and is refused here. "limit=" passes with an empty value, which neither
    // kind of parameter accepts below.
    if (equals == std::string::npos || equals == 0) return tr("%@ is not PARAMETER=VALUE.", {inQuotes(word)});
    // Split at the first equals sign, so "a=b=c" gives the name "a" and the value "b=c".
    const std::string name = word.substr(0, equals);
    const std::string value = word.substr(equals + 1);
    const IntentParameter* p = nullptr;
    for (const auto& candidate : d->parameters)
      if (candidate.name == name) p = &candidate;
    if (!p) return tr("%@ takes no parameter %@.", {d->command(), inQuotes(name)});
    // The declared kind decides how the text is read, so "true" for a whole number is an error
    // rather than a boolean.
    if (p->kind == IntentParameter::Kind::boolean) {
      const auto b = booleanOf(value);
      if (!b) return valueProblem(*p, value);
      request.arguments.emplace_back(name, *b);
    } else {
      const auto n = integerOf(value);
      if (!n) return valueProblem(*p, value);
      request.arguments.emplace_back(name, *n);
    }
  }
  return checkRequest(declarations, request);
}

std::string intentCommandHelp(const std::vector<IntentDeclaration>& declarations) {
  std::string out = tr("Usage: avrine do [--json] ACTION [PARAMETER=VALUE ...]") + "\n" +
                    tr("Runs an action in the running Avrine and prints its answer.") + "\n" +
                    tr("With --json it prints the answer, the value and the titles of its properties as JSON.") +
                    "\n\n" + tr("Actions:") + "\n";
  for (const auto& d : declarations) {
    out += "  " + d.command();
    for (const auto& p : d.parameters) {
      const std::string values = p.kind == IntentParameter::Kind::boolean
                                     ? "true|false"
                                     : std::to_string(p.minimum) + "…" + std::to_string(p.maximum);
      // Brackets mark a parameter that may be left out: " [limit=50…100]" with a default, "
      // limit=50…100" without.
      out += p.defaultValue ? " [" + p.name + "=" + values + "]" : " " + p.name + "=" + values;
    }
    out += "\n      " + tr(d.title) + "\n";
    if (!d.summary.empty()) {
      std::vector<L10n::Arg> names;
      // The summary's placeholders receive parameter names instead of values, one per parameter in
      // declaration order, so "Set the charge limit to %@%" reads "Set the charge limit to
      // <limit>%".
      for (const auto& p : d.parameters) names.emplace_back("<" + p.name + ">");
      out += "      " + tr(d.summary, names) + "\n";
    }
    for (const auto& p : d.parameters) {
      std::string line;
      if (p.kind == IntentParameter::Kind::boolean) {
        line = p.defaultValue ? tr("%@: %@, true or false, default %@", {p.name, tr(p.title), text(*p.defaultValue)})
                              : tr("%@: %@, true or false, required", {p.name, tr(p.title)});
      } else {
        line = p.defaultValue ? tr("%@: %@, a whole number from %lld to %lld, default %@",
                                   {p.name, tr(p.title), p.minimum, p.maximum, text(*p.defaultValue)})
                              : tr("%@: %@, a whole number from %lld to %lld, required",
                                   {p.name, tr(p.title), p.minimum, p.maximum});
      }
      out += "      " + line + "\n";
    }
    if (d.result) {
      out += "      " + (d.result->title.empty() ? tr("Returns:") : tr("Returns %@:", {tr(d.result->title)})) + "\n";
      // Properties without a title are left out, as in the JSON titles.
      for (const auto& property : d.result->properties)
        if (!property.title.empty()) out += "        " + property.name + ": " + tr(property.title) + "\n";
    }
  }
  return out;
}

std::string intentReplyJSON(const IntentDeclaration& declaration, const IntentReply& reply) {
  // The ordered type writes keys in the order they are added here.
  nlohmann::ordered_json out;
  out["action"] = declaration.command();
  out["answer"] = reply.text;
  // Starts as null and becomes an object with the first field assigned, so a reply without fields
  // keeps null. A repeated name would overwrite the earlier value.
  nlohmann::ordered_json value = nullptr;
  for (const auto& [name, v] : reply.value) std::visit([&value, &name = name](const auto& x) { value[name] = x; }, v);
  out["value"] = std::move(value);
  if (reply.simulated) out["simulated"] = true;
  if (declaration.result) {
    if (!declaration.result->title.empty()) out["type"] = tr(declaration.result->title);
    // Starts as an empty object, so an action with a declared result has "titles" even if no
    // property is titled.
    nlohmann::ordered_json titles = nlohmann::ordered_json::object();
    for (const auto& property : declaration.result->properties)
      if (!property.title.empty()) titles[property.name] = tr(property.title);
    out["titles"] = std::move(titles);
  }
  // An indent of -1 keeps the output on one line, and false leaves non-ASCII letters as they are.
  // Invalid UTF-8 is replaced, where the default handler would throw.
  return out.dump(-1, ' ', false, nlohmann::ordered_json::error_handler_t::replace);
}

std::string intentErrorJSON(std::string_view action, std::string_view error, bool simulated) {
  nlohmann::ordered_json out;
  // Both branches are spelled as JSON values because the conditional needs one common type.
  out["action"] = action.empty() ? nlohmann::ordered_json(nullptr) : nlohmann::ordered_json(std::string(action));
  out["error"] = std::string(error);
  if (simulated) out["simulated"] = true;
  return out.dump(-1, ' ', false, nlohmann::ordered_json::error_handler_t::replace);
}

// For example {"action":"SetChargeLimit","arguments":[["limit",80]]}. Line breaks inside strings
// are escaped, so a message never spans two lines.
std::string encodeIntentRequest(const IntentRequest& request) {
  return nlohmann::json{{"action", request.action}, {"arguments", toJSON(request.arguments)}}.dump();
}

std::optional<IntentRequest> decodeIntentRequest(std::string_view line) {
  const auto j = parseLine(line);
  if (!j || !j->contains("action") || !(*j)["action"].is_string()) return std::nullopt;
  // Missing arguments count as none, but a value that is present and not a list of pairs refuses
  // the request.
  auto arguments = fieldsFromJSON(j->value("arguments", nlohmann::json::array()));
  if (!arguments) return std::nullopt;
  return IntentRequest{(*j)["action"].get<std::string>(), std::move(*arguments)};
}

std::string encodeIntentReply(const IntentReply& reply) {
  // Indexed by the numeric value of Status, so the order must match the enum. A new status needs
  // an entry here and a branch in decodeIntentReply.
  static constexpr const char* kStatus[] = {"answered", "failed", "cancelled"};
  nlohmann::json out{
      {"status", kStatus[static_cast<int>(reply.status)]}, {"text", reply.text}, {"value", toJSON(reply.value)}};
  // Left out when false; the decoder reads its absence as false.
  if (reply.simulated) out["simulated"] = true;
  return out.dump();
}

std::optional<IntentReply> decodeIntentReply(std::string_view line) {
  const auto j = parseLine(line);
  if (!j || !j->contains("status") || !(*j)["status"].is_string() || !j->contains("text") || !(*j)["text"].is_string())
    return std::nullopt;
  const std::string status = (*j)["status"].get<std::string>();
  IntentReply reply;
  if (status == "answered") {
    reply.status = IntentReply::Status::answered;
  } else if (status == "failed") {
    reply.status = IntentReply::Status::failed;
  } else if (status == "cancelled") {
    reply.status = IntentReply::Status::cancelled;
  } else {
    // An unknown status refuses the reply; otherwise it would pass as answered, the default of a
    // new IntentReply.
    return std::nullopt;
  }
  reply.text = (*j)["text"].get<std::string>();
  auto value = fieldsFromJSON(j->value("value", nlohmann::json::array()));
  if (!value) return std::nullopt;
  reply.value = std::move(*value);
  if (const auto simulated = j->find("simulated"); simulated != j->end()) {
    // Optional, but when present it must be a boolean, or the whole reply is refused.
    if (!simulated->is_boolean()) return std::nullopt;
    reply.simulated = simulated->get<bool>();
  }
  return reply;
}

}  // namespace avrine
