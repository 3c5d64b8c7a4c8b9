#pragma once

#include <QTranslator>
#include <memory>
#include <string_view>

#include "platform/runloop/main_event_loop.h"

namespace avrine {

// Whether the app replaces the style the desktop chose, named as QStyle::name() gives it, with
// views::fusionStyle(): only plain Fusion (Qt's choice where the desktop names no style it has, as on
// GNOME), whose unchecked check boxes and radio buttons all but vanish on a dark window. Any other
// desktop style is the user's look and stays.
bool replacesStyle(std::string_view styleName);

// Qt names the keys of a shortcut ("Ctrl+U" in a menu) through translations of its own, which the app does
// not ship: this one answers them from the app's tables instead, so a German menu says "Strg+U". The loop
// with windows installs it.
class KeyNameTranslator final : public QTranslator {
 public:
  using QTranslator::QTranslator;
  QString translate(const char* context, const char* sourceText, const char* disambiguation = nullptr,
                    int n = -1) const override;
  bool isEmpty() const override { return false; }
};

// A loop with windows (QApplication) in the app's style. `argc` must outlive the loop.
std::unique_ptr<MainEventLoop> makeGuiEventLoop(int& argc, char** argv);

}  // namespace avrine
