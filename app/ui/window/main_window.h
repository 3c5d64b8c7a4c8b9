#pragma once

#include <QWidget>
#include <memory>

namespace avrine {

class AppContainer;
class MainWindowView;

// The window "main": titled "Avrine", at least 820 by 560, first 1000 by 720 and centred, then where
// and how large the user last left it. `withSleepWatch` is false in the delegate's fallback window.
std::unique_ptr<QWidget> makeMainWindow(AppContainer& container, bool withSleepWatch);
// The view inside a window made by makeMainWindow.
MainWindowView* mainWindowView(QWidget& window);

inline constexpr const char* kMainWindowGeometryKey = "window.main.geometry";

}  // namespace avrine
