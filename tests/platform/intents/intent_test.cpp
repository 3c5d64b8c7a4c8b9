/*
 * Checks how a request for an action is read, checked, passed on and answered as text. Words from
 * the command line go through parseIntentCommand(), requests that are typed already through
 * checkRequest(), and both yield either a request under its declared name or a message for the
 * user. The encode and decode pairs carry requests and replies as one line, and the remaining
 * tests compare the help text and the JSON output word for word. The tests share one table of
 * declarations and a fixture that fixes the language.
 */
#include "platform/intents/intent.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "shared/l10n/l10n.h"
#include "avrine_source_dir.h"

namespace avrine::test_intent {
namespace {

using Kind = IntentParameter::Kind;

// The fields go by position: name, title, parameters, sentence, result and former names. The
// entries are chosen for their differences: a former name, a number with a range and a default, a
// boolean with a default, a boolean without one, which makes it required, and results with and
// without a title of their own. The summary property has no title, so help and JSON titles leave
// it out.
const std::vector<IntentDeclaration> kActions = {
    {"StartTopUp", "Start Top Up", {}, {}, {}, {"BeginTopUp"}},
    {"SetChargeLimit",
     "Set Charge Limit",
     {{"limit", "Limit (%)", Kind::integer, IntentValue(std::int64_t{80}), 50, 100}},
     "Set the charge limit to %@%"},
    {"SetChargeControl",
     "Turn Charge Control On or Off",
     {{"on", "On", Kind::boolean, IntentValue(true), 0, 0}},
     "Turn Charge Control on: %@"},
    {"ChargeControlToggle", "Charge Control", {{"value", "Charge Control", Kind::boolean, {}, 0, 0}}},
    {"GetBatteryStatus",
     "Get Battery Status",
     {},
     {},
     IntentResult{"Battery Status", {{"percent", "Percent"}, {"watts", "Watts"}, {"summary", {}}}}},
    {"GetBatteryTimeLeft", "Get Battery Time Left", {}, {}, IntentResult{{}, {{"minutes", "Time Left (minutes)"}}}},
};

// Expected texts are written in English, so the locale is set before each test, whatever the
// machine uses. It is cleared afterwards, also for tests that switched to German.
struct Intents : ::testing::Test {
  void SetUp() override {
    L10n::setResourceDirectory(AVRINE_SOURCE_DIR "/resources");
    L10n::setCurrentLocale("en_US");
  }
  void TearDown() override { L10n::setCurrentLocale(std::nullopt); }
};

TEST_F(Intents, CommandWordsBecomeCheckedRequests) {
  struct Row {
    std::vector<std::string> words;
    // Holds the request on success, or the message when the words are refused.
    std::variant<IntentRequest, std::string> expected;
  };
  // An action may be named in either spelling, and the request comes back under the declared name.
  // A parameter left out takes its default, so set-charge-limit alone means 80. Both ends of the
  // range belong to it: 50 and 100 pass, 49 and 120 do not. A number must be one to its last
  // character, so 8o is not read as 8, and a value too big for 64 bits gets the same message with
  // the typed text in it. Messages name the action as the user typed it.
  const Row rows[] = {
      {{"start-top-up"}, IntentRequest{"StartTopUp", {}}},
      {{"StartTopUp"}, IntentRequest{"StartTopUp", {}}},
      // A former name still works, by method and on the command line.
      {{"begin-top-up"}, IntentRequest{"StartTopUp", {}}},
      {{"BeginTopUp"}, IntentRequest{"StartTopUp", {}}},
      {{"set-charge-limit"}, IntentRequest{"SetChargeLimit", {{"limit", std::int64_t{80}}}}},
      {{"set-charge-limit", "limit=50"}, IntentRequest{"SetChargeLimit", {{"limit", std::int64_t{50}}}}},
      {{"set-charge-limit", "limit=100"}, IntentRequest{"SetChargeLimit", {{"limit", std::int64_t{100}}}}},
      {{"set-charge-control", "on=false"}, IntentRequest{"SetChargeControl", {{"on", false}}}},
      {{"set-charge-limit", "limit=120"}, "limit must be a whole number from 50 to 100, not “120”."},
      {{"set-charge-limit", "limit=49"}, "limit must be a whole number from 50 to 100, not “49”."},
      {{"set-charge-limit", "limit=8o"}, "limit must be a whole number from 50 to 100, not “8o”."},
      {{"set-charge-limit", "limit=99999999999999999999"},
       "limit must be a whole number from 50 to 100, not “99999999999999999999”."},
      {{"set-charge-control", "on=maybe"}, "on must be true or false, not “maybe”."},
      {{"set-charge-control", "on"}, "“on” is not PARAMETER=VALUE."},
      {{"set-charge-control", "=true"}, "“=true” is not PARAMETER=VALUE."},
      {{"set-charge-control", "off=true"}, "set-charge-control takes no parameter “off”."},
      {{"set-charge-control", "on=true", "on=false"}, "on is given twice."},
      {{"start-top-up", "hours=2"}, "start-top-up takes no parameter “hours”."},
      {{"charge-control-toggle"}, "charge-control-toggle needs value=true or value=false."},
      {{"top-up"}, "There is no action “top-up”. “avrine do --help” lists them."},
      {{}, "Name an action. “avrine do --help” lists them."},
  };
  for (const Row& row : rows) {
    // The words joined together serve as the label when a row fails.
    std::string line;
    for (const auto& w : row.words) line += w + " ";
    EXPECT_EQ(parseIntentCommand(kActions, row.words), row.expected) << line;
  }
}

// What arrives over D-Bus or the socket is typed already, and checked again all the same.
TEST_F(Intents, TypedRequestsAreCheckedTheSameWay) {
  // Types are not converted here: the integer 1 is not true, and the text "80" is not 80, though
  // the command line reads limit=80 from text. The command-line spelling of an action is accepted
  // here too and turned into the declared name.
  const std::pair<IntentRequest, std::variant<IntentRequest, std::string>> rows[] = {
      {{"SetChargeLimit", {{"limit", true}}}, "limit must be a whole number from 50 to 100, not “true”."},
      {{"SetChargeControl", {{"on", std::int64_t{1}}}}, "on must be true or false, not “1”."},
      {{"SetChargeLimit", {{"limit", std::string("80")}}}, "limit must be a whole number from 50 to 100, not “80”."},
      {{"Reboot", {}}, "There is no action “Reboot”. “avrine do --help” lists them."},
      {{"set-charge-limit", {{"limit", std::int64_t{66}}}},
       IntentRequest{"SetChargeLimit", {{"limit", std::int64_t{66}}}}},
  };
  for (const auto& [request, expected] : rows) EXPECT_EQ(checkRequest(kActions, request), expected) << request.action;
}

TEST_F(Intents, RequestsAndRepliesTravelAsOneLine) {
  const IntentRequest request{"SetChargeLimit", {{"limit", std::int64_t{75}}}};
  const std::string line = encodeIntentRequest(request);
  // The instance socket treats a line break as the end of a message, so an encoded request must
  // not contain one.
  EXPECT_EQ(line.find('\n'), std::string::npos);
  EXPECT_EQ(decodeIntentRequest(line), request);

  // The first reply has a line break inside its text, which must be escaped on the way out and
  // come back as it was. Its values cover an integer, a fraction, a boolean and a string, since
  // each must keep its type for the comparison to hold.
  const IntentReply replies[] = {
      IntentReply::answer("60% · On battery\nsecond line",
                          {{"percent", std::int64_t{60}}, {"watts", 7.5}, {"on", true}, {"state", std::string("x")}}),
      IntentReply::failure("Avrine isn’t running. Open it and try again."),
      IntentReply::cancelled(),
      [] {
        IntentReply r = IntentReply::answer("60% · On battery", {{"percent", std::int64_t{60}}});
        r.simulated = true;
        return r;
      }(),
  };
  for (const auto& reply : replies) {
    const std::string encoded = encodeIntentReply(reply);
    EXPECT_EQ(encoded.find('\n'), std::string::npos);
    EXPECT_EQ(decodeIntentReply(encoded), reply) << encoded;
  }
  // Both decoders must refuse each of these. They range from text that is no JSON, through JSON of
  // the wrong shape, to objects with one flaw: an unknown status, a failure without its text, a
  // value of null, a request without an action, and simulated given as a string instead of a
  // boolean.
  for (const char* bad : {"", "ok", "[]", R"({"status":"won","text":"x"})", R"({"status":"failed"})",
                          R"({"status":"answered","text":"x","value":[["a",null]]})", R"({"arguments":[]})",
                          R"({"status":"answered","text":"x","simulated":"yes"})"}) {
    EXPECT_FALSE(decodeIntentReply(bad)) << bad;
    EXPECT_FALSE(decodeIntentRequest(bad)) << bad;
  }
}

TEST_F(Intents, HelpListsEveryActionWithItsSummaryParametersAndResult) {
  // Square brackets mark a parameter that may be left out because it has a default;
  // value=true|false stands without them, as it is required. The %@ in a sentence is replaced by
  // the parameter's name, so "Set the charge limit to %@%" becomes "Set the charge limit to
  // <limit>%". An action without a sentence shows just its title.
  EXPECT_EQ(intentCommandHelp(kActions),
            "Usage: avrine do [--json] ACTION [PARAMETER=VALUE ...]\n"
            "Runs an action in the running Avrine and prints its answer.\n"
            "With --json it prints the answer, the value and the titles of its properties as JSON.\n"
            "\n"
            "Actions:\n"
            "  start-top-up\n"
            "      Start Top Up\n"
            "  set-charge-limit [limit=50…100]\n"
            "      Set Charge Limit\n"
            "      Set the charge limit to <limit>%\n"
            "      limit: Limit (%), a whole number from 50 to 100, default 80\n"
            "  set-charge-control [on=true|false]\n"
            "      Turn Charge Control On or Off\n"
            "      Turn Charge Control on: <on>\n"
            "      on: On, true or false, default true\n"
            "  charge-control-toggle value=true|false\n"
            "      Charge Control\n"
            "      value: Charge Control, true or false, required\n"
            "  get-battery-status\n"
            "      Get Battery Status\n"
            "      Returns Battery Status:\n"
            "        percent: Percent\n"
            "        watts: Watts\n"
            "  get-battery-time-left\n"
            "      Get Battery Time Left\n"
            "      Returns:\n"
            "        minutes: Time Left (minutes)\n");
  // A few lines are enough here, as the layout was compared in full above. Titles and sentences
  // are translated, while the words a user types, such as limit, and property names such as
  // percent stay as they are.
  L10n::setCurrentLocale("de_DE");
  const std::string german = intentCommandHelp(kActions);
  for (const char* line :
       {"      limit: Limit (%), ganze Zahl von 50 bis 100, Standard 80\n", "      Ladegrenze auf <limit> % setzen\n",
        "      Ladesteuerung einschalten: <on>\n", "      Ergebnis Akkustatus:\n", "        percent: Prozent\n"})
    EXPECT_NE(german.find(line), std::string::npos) << line;
}

// `avrine do --json`: the answer, the value as an object in its own order (null when there is none), and
// for an action that declares a result the titles of its shown properties, also of those absent this time.
TEST_F(Intents, JSONRepliesCarryTheValueAndItsTitles) {
  // Dereferenced without a check, so a row must name an action that is in kActions. The
  // declaration is returned as a copy.
  const auto action = [](const char* name) { return *findDeclaration(kActions, name); };
  struct Row {
    const char* action;
    IntentReply reply;
    const char* locale;
    std::string json;
  };
  // The raw strings need the delimiter j because the JSON contains the characters )" after
  // "minutes", which would end a plain one. "type" appears when the result has a title, so
  // GetBatteryTimeLeft gives titles without it, and an action that declares no result gives
  // neither. The byte \xff cannot occur in UTF-8 and comes out as U+FFFD, which keeps the output
  // valid; the space after it also ends the escape, as the b of "byte" would be read as another
  // hex digit.
  const Row rows[] = {
      {"GetBatteryStatus",
       IntentReply::answer(
           "60% · On battery",
           {{"percent", std::int64_t{60}}, {"watts", 7.5}, {"summary", std::string("60% · On battery")}}),
       "en_US",
       R"j({"action":"get-battery-status","answer":"60% · On battery","value":{"percent":60,"watts":7.5,)j"
       R"j("summary":"60% · On battery"},"type":"Battery Status","titles":{"percent":"Percent","watts":"Watts"}})j"},
      {"GetBatteryStatus", IntentReply::answer("x", {{"percent", std::int64_t{5}}}), "de_DE",
       R"j({"action":"get-battery-status","answer":"x","value":{"percent":5},"type":"Akkustatus",)j"
       R"j("titles":{"percent":"Prozent","watts":"Watt"}})j"},
      {"GetBatteryTimeLeft", IntentReply::answer("Calculating…"), "en_US",
       R"j({"action":"get-battery-time-left","answer":"Calculating…","value":null,)j"
       R"j("titles":{"minutes":"Time Left (minutes)"}})j"},
      {"GetBatteryTimeLeft", IntentReply::answer("1:31 left", {{"minutes", std::int64_t{91}}}), "en_US",
       R"j({"action":"get-battery-time-left","answer":"1:31 left","value":{"minutes":91},)j"
       R"j("titles":{"minutes":"Time Left (minutes)"}})j"},
      {"SetChargeControl", IntentReply::answer("Charge Control is on."), "en_US",
       R"j({"action":"set-charge-control","answer":"Charge Control is on.","value":null})j"},
      {"StartTopUp", IntentReply::answer("bad \xff byte"), "en_US",
       "{\"action\":\"start-top-up\",\"answer\":\"bad \uFFFD byte\",\"value\":null}"},
  };
  for (const Row& row : rows) {
    // Set for each row, since the titles follow the current language. The answer is printed as the
    // reply holds it, so "x" stays the same in German.
    L10n::setCurrentLocale(row.locale);
    EXPECT_EQ(intentReplyJSON(action(row.action), row.reply), row.json) << row.action;
  }
}

// The simulated machine's answers and failures say so, so that its made-up figures pass for no machine's.
TEST_F(Intents, JSONRepliesOfTheSimulatedMachineSaySo) {
  L10n::setCurrentLocale("en_US");
  IntentReply reply = IntentReply::answer("1:31 left", {{"minutes", std::int64_t{91}}});
  reply.simulated = true;
  // The mark stands between the value and the titles. Replies without the flag have no such key at
  // all, as the rows of the test above show.
  EXPECT_EQ(intentReplyJSON(*findDeclaration(kActions, "GetBatteryTimeLeft"), reply),
            R"j({"action":"get-battery-time-left","answer":"1:31 left","value":{"minutes":91},"simulated":true,)j"
            R"j("titles":{"minutes":"Time Left (minutes)"}})j");
  EXPECT_EQ(intentErrorJSON("start-top-up", "No helper.", true),
            R"j({"action":"start-top-up","error":"No helper.","simulated":true})j");
  // Without the third argument the error counts as one of a real machine, and the key is left out,
  // not written as false.
  EXPECT_EQ(intentErrorJSON("start-top-up", "No helper."), R"j({"action":"start-top-up","error":"No helper."})j");
}

}  // namespace
}  // namespace avrine::test_intent
