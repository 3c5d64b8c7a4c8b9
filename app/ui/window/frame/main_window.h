#pragma once

#include <QWidget>
#include <memory>

namespace avrine {

class AppContainer;
class MainWindowView;

// The window "main": titled "Avrine", at least 820 by 560. The scene's window (`sceneWindow` true) has
// the sleep watch and opens first at 1000 by 720, centred, then where and how large the user last left
// it. The delegate's fallback window has no sleep watch and always opens at 1000 by 720, centred; it
// keeps no frame of its own.
std::unique_ptr<QWidget> makeMainWindow(AppContainer& container, bool sceneWindow);
// The view inside a window made by makeMainWindow.
MainWindowView* mainWindowView(QWidget& window);

inline constexpr const char* kMainWindowGeometryKey = "window.main.geometry";

}  // namespace avrine
