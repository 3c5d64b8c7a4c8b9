#include "shared/texts/process_labels.h"

#include <gtest/gtest.h>

#include <string>

#include "shared/l10n/l10n.h"
#include "shared/texts/phrases.h"
#include "tests/shared/texts/texts_fixture.h"
#include "tests/support/test_support.h"

namespace avrine::test_process_labels {
namespace {

// The shipped table, name by name: exact names first, then prefixes, then a bare version number, then
// whole-name patterns; everything else unchanged.
TEST_F(Texts, ProcessLabelsOfTheShippedTable) {
  const std::pair<std::string, EnDe> rows[] = {
      // Exact, case-sensitive, whole names.
      {"baloo_file", {"File indexing", "Dateiindizierung"}},
      {"Baloo_file", {"Baloo_file", "Baloo_file"}},
      {"baloo_file ", {"baloo_file ", "baloo_file "}},
      {"gnome-keyring-d", {"Passwords and keys", "Passwörter und Schlüssel"}},  // cut at 15 characters
      {"rsyslogd", {"System logging", "Systemprotokoll"}},
      {"node", {"Node.js", "Node.js"}},  // developer tools are never translated
      {"claude", {"Claude Code", "Claude Code"}},
      {"claude-code", {"Claude Code", "Claude Code"}},
      {"wrangler-dist", {"Cloudflare Wrangler", "Cloudflare Wrangler"}},
      // What a Linux process list shows.
      {"systemd", {"System services", "Systemdienste"}},
      {"Xwayland", {"Windows and display", "Fenster und Bildschirm"}},
      {"gnome-shell", {"GNOME desktop", "GNOME-Desktop"}},
      {"kwin_wayland", {"KDE Plasma desktop", "KDE-Plasma-Desktop"}},
      {"pipewire", {"Sound", "Ton"}},
      {"tracker-miner-f", {"File indexing", "Dateiindizierung"}},
      {"packagekitd", {"Software updates", "Softwareupdates"}},
      {"kthreadd", {"Linux kernel", "Linux-Kernel"}},
      // Prefixes.
      {"kworker/3:1H-kblockd", {"Linux kernel", "Linux-Kernel"}},
      {"ksoftirqd/0", {"Linux kernel", "Linux-Kernel"}},
      {"gsd-power", {"GNOME desktop", "GNOME-Desktop"}},
      // Bare version numbers.
      {"2.1.87", {"Command-line tool", "Befehlszeilenprogramm"}},
      {".", {"Command-line tool", "Befehlszeilenprogramm"}},
      {"١٢.٣", {"Command-line tool", "Befehlszeilenprogramm"}},  // digits of another script
      {"2187", {"2187", "2187"}},
      {"beta.2", {"beta.2", "beta.2"}},
      // Patterns.
      {"python3", {"Python", "Python"}},
      {"python3.12", {"Python", "Python"}},
      {"python", {"python", "python"}},
      {"Python3", {"Python3", "Python3"}},
      {"python3-config", {"python3-config", "python3-config"}},
      // Nothing applies.
      {"firefox", {"firefox", "firefox"}},
      {"", {"", ""}},
  };
  for (const char* locale : locales) {
    L10n::setCurrentLocale(locale);
    for (const auto& [name, label] : rows) EXPECT_EQ(Phrases::processLabel(name), label.in(locale)) << name;
  }
}

// An exact name wins over a prefix, a prefix over the version rule, the version rule over a pattern.
TEST(ProcessLabelTableTest, RulesApplyInTheirOrder) {
  const auto table = ProcessLabelTable::parse(R"({
    "exact": [{"label": "Exact", "localized": false, "names": ["tool-1.0", "tool"]},
              {"label": "Second", "localized": false, "names": ["tool"]}],
    "prefixes": [{"prefix": "tool", "label": "Prefix", "localized": true},
                 {"prefix": "1", "label": "Numbered", "localized": false}],
    "versionLike": {"label": "Version", "localized": true},
    "patterns": [{"pattern": "[0-9.]+|tool.*|v\\d+", "label": "Pattern", "localized": false},
                 {"pattern": "(unclosed", "label": "Broken", "localized": false}]
  })");
  ASSERT_TRUE(table);
  using L = ProcessLabelTable::Label;
  const std::pair<const char*, std::optional<L>> rows[] = {
      {"tool", L{"Exact", false}},  // a name listed twice keeps its first label
      {"tool-1.0", L{"Exact", false}}, {"tool-2.0", L{"Prefix", true}},
      {"1.2", L{"Numbered", false}},   {"2.3", L{"Version", true}},
      {"v12", L{"Pattern", false}},    {"(unclosed", std::nullopt},  // a pattern that does not compile matches nothing
      {"other", std::nullopt},
  };
  for (const auto& [name, label] : rows) EXPECT_EQ(table->find(name), label) << name;
}

TEST(ProcessLabelTableTest, ABrokenTableShowsNamesAsTheyAre) {
  test::TempDir dir;
  for (const char* text : {"{ not json", R"({"exact": [{"names": ["x"]}]})", R"(["a"])"})
    EXPECT_FALSE(ProcessLabelTable::parse(text)) << text;
  test::writeFile(dir / "broken.json", "{ not json");
  EXPECT_FALSE(ProcessLabelTable::load(dir / "broken.json").find("baloo_file"));
  EXPECT_FALSE(ProcessLabelTable::load(dir / "missing.json").find("baloo_file"));
}

}  // namespace
}  // namespace avrine::test_process_labels
