#include "app/ui/window/frame/gui_event_loop.h"

#include <gtest/gtest.h>

#include <QCoreApplication>
#include <QKeySequence>
#include <memory>
#include <utility>

#include "shared/l10n/l10n.h"

namespace avrine::test_gui_event_loop {
namespace {

// Only plain Fusion gives way to the app's Fusion; a desktop's own style is the user's choice.
TEST(GuiEventLoopTest, OnlyFusionIsReplaced) {
  struct Case {
    const char* name;
    bool replaced;
  };
  const Case cases[] = {
      {"fusion", true},   {"Fusion", true},   {"FUSION", true}, {"breeze", false},  {"windows", false},
      {"kvantum", false}, {"Adwaita", false}, {"fusio", false}, {"fusionx", false}, {"", false},
  };
  for (const auto& c : cases) EXPECT_EQ(replacesStyle(c.name), c.replaced) << '"' << c.name << '"';
}

// A menu's shortcut names its keys in the app's language: "Strg+U" in German, "Ctrl+U" in English.
TEST(GuiEventLoopTest, ShortcutKeysInTheAppsLanguage) {
  int argc = 1;
  char name[] = "test";
  char* argv[] = {name, nullptr};
  std::unique_ptr<QCoreApplication> own;
  if (!QCoreApplication::instance()) own = std::make_unique<QCoreApplication>(argc, argv);
  KeyNameTranslator keyNames;
  QCoreApplication::installTranslator(&keyNames);
  for (const auto& [language, text] : {std::pair{"de", "Strg+U"}, std::pair{"en", "Ctrl+U"}}) {
    L10n::ScopedOverride bound(language);
    EXPECT_EQ(QKeySequence(QStringLiteral("Ctrl+U")).toString(QKeySequence::NativeText).toStdString(), text);
  }
  QCoreApplication::removeTranslator(&keyNames);
}

}  // namespace
}  // namespace avrine::test_gui_event_loop
