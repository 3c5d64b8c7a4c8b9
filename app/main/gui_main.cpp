#include "app/main/avrine_app.h"
#include "app/ui/menubar/shell/gui_shell.h"
#include "app/ui/window/frame/gui_event_loop.h"

// `avrine-gui`: the app with its windows and tray item, run by `avrine` in its place.
int main(int argc, char** argv) {
  avrine::Windowing windowing;
  windowing.eventLoop = avrine::makeGuiEventLoop;
  windowing.windows = [](avrine::AppContainer& container, avrine::OpenWindowProxy& router,
                         avrine::ApplicationActivation& activation, std::function<bool()> quit) {
    auto shell = std::make_shared<avrine::GuiShell>(container, router, activation, std::move(quit));
    return avrine::AppWindows{shell, shell->fallbackWindows(), shell->confirmQuit()};
  };
  return avrine::runAppProgram(argc, argv, &windowing);
}
