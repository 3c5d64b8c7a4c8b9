// avrine-widgets: shows the widgets the user placed on the desktop, and lists, adds and removes them.
// It loads the widget plug-in, reads the snapshot the app publishes and reloads the widgets when the
// app signals or the snapshot file changes. With --shots it draws every widget into PNG files.

#include <unistd.h>

#include <CLI/CLI.hpp>
#include <QApplication>
#include <QLibrary>
#include <QProcess>
#include <filesystem>
#include <iostream>

#include "app/history/history_store.h"
#include "platform/defaults/json_file_defaults.h"
#include "platform/instance/instance_socket.h"
#include "platform/process/broken_pipes.h"
#include "platform/process/link_opener.h"
#include "platform/runloop/qt_run_loop.h"
#include "platform/widgets/compositing.h"
#include "platform/widgets/widget_reload.h"
#include "shared/core/clock.h"
#include "shared/l10n/l10n.h"
#include "widget/host/placements.h"
#include "widget/host/snapshot_source.h"
#include "widget/host/widget_shots.h"
#include "widget/host/widgets_host.h"

namespace avrine {
namespace {

// The link names the running executable however it was started, so the plug-in and the app are
// found relative to it. When the link cannot be read, the current folder stands in.
std::filesystem::path selfFolder() {
  std::error_code ec;
  const auto exe = std::filesystem::read_symlink("/proc/self/exe", ec);
  return ec ? std::filesystem::current_path() : exe.parent_path();
}

// The plug-in beside the program: lib/avrine/ of an installed tree, lib/ of the build tree.
std::filesystem::path defaultPlugin() {
  // For /usr/bin/avrine-widgets the base is /usr, and the first candidate is
  // /usr/lib/avrine/avrine-widget.so. The installed layout is tried before the build tree's.
  const auto base = selfFolder().parent_path();
  for (const auto& candidate : {base / "lib" / "avrine" / "avrine-widget.so", base / "lib" / "avrine-widget.so"})
    if (std::filesystem::exists(candidate)) return candidate;
  // Neither file exists here. The installed path is returned all the same, so that loadBundle()
  // fails with a message naming where the plug-in was expected.
  return base / "lib" / "avrine" / "avrine-widget.so";
}

// Returns null after printing the reason when the library does not load or lacks the entry symbol.
// The bundle's code lives in the plug-in, so the library must stay loaded for as long as the
// bundle is used.
widgets::Bundle* loadBundle(const std::filesystem::path& path, QLibrary& library) {
  library.setFileName(QString::fromStdString(path.string()));
  if (!library.load()) {
    std::cerr << "avrine-widgets: cannot load the widget plug-in " << path << ": "
              << library.errorString().toStdString() << "\n";
    return nullptr;
  }
  using Entry = widgets::Bundle* (*)();
  // The symbol carries no type, so the cast holds only while the plug-in's entry function takes no
  // arguments and returns a Bundle pointer.
  auto entry = reinterpret_cast<Entry>(library.resolve(kAvrineWidgetBundleSymbol));
  if (!entry) {
    std::cerr << "avrine-widgets: " << path << " is not the widget plug-in\n";
    return nullptr;
  }
  return entry();
}

// The app beside this program, else the one on the path.
QString appProgram() {
  // The bare name in the fallback leaves the search along PATH to QProcess.
  const auto beside = selfFolder() / "avrine";
  return std::filesystem::exists(beside) ? QString::fromStdString(beside.string()) : QStringLiteral("avrine");
}

// A control's action, run in the app through its actions command: the toggle turns charge control to
// the opposite of what the app last published, the button opens the app. The app's answer is printed.
int runControl(const widgets::Bundle& bundle, const std::string& typed, const widgets::Context& context) {
  // A match replaces the typed kind with the bundle's own spelling, which the exact comparison
  // below relies on. Without a match the typed text stays, so the error shows what the user wrote.
  std::string kind = typed;
  for (const auto& c : bundle.controls())
    if (widgets::Bundle::sameKind(c.kind, typed)) kind = c.kind;
  const auto value = bundle.controlValue(kind, context);
  if (!value) {
    std::cerr << "avrine-widgets: no control of kind " << kind << " (see --list)\n";
    return 2;
  }
  QStringList arguments = {QStringLiteral("do")};
  // The request names the state wanted rather than asking for a flip: when the app last published
  // "on", the argument is value=false. Any other known control opens the app.
  if (kind == "AvrineChargeControl") {
    arguments << QStringLiteral("charge-control-toggle")
              << (value->on ? QStringLiteral("value=false") : QStringLiteral("value=true"));
  } else {
    arguments << QStringLiteral("open-avrine");
  }
  QProcess app;
  // The app writes straight to this program's own output and error streams, so nothing has to be
  // read and copied here.
  app.setProcessChannelMode(QProcess::ForwardedChannels);
  app.start(appProgram(), arguments);
  // Failing to start and running past 15 seconds end the same way, with the message and exit code
  // 1. A child still running then is killed when the QProcess is destroyed.
  if (!app.waitForStarted() || !app.waitForFinished(15000)) {
    std::cerr << "avrine-widgets: cannot run " << appProgram().toStdString() << "\n";
    return 1;
  }
  // The app's exit code becomes this program's, so a script sees whether the action itself worked.
  return app.exitCode();
}

void list(const widgets::Bundle& bundle, const std::vector<Placement>& placed, const widgets::Context& context) {
  std::cout << "Widgets:\n";
  for (const widgets::Widget* w : bundle.widgets()) {
    std::string families;
    for (widgets::Family f : w->families())
      families += std::string(families.empty() ? "" : ", ") + widgets::toString(f);
    std::cout << "  " << w->kind() << "  " << w->displayName() << " (" << families << ")\n";
  }
  std::cout << "Controls (in the tray menu and the desktop entry's actions):\n";
  for (const widgets::Control& c : bundle.controls()) {
    const auto value = bundle.controlValue(c.kind, context);
    std::cout << "  " << c.kind << "  " << c.displayName;
    if (value && c.kind == "AvrineChargeControl") std::cout << ": " << (value->on ? "on" : "off");
    // The value's text is printed only where it differs from the name, which keeps a control from
    // being listed as its name twice.
    if (value && value->text != c.displayName) std::cout << ": " << value->text;
    std::cout << "\n";
  }
  std::cout << "On the desktop:\n";
  if (placed.empty()) std::cout << "  none\n";
  for (const Placement& p : placed)
    std::cout << "  " << p.id << "  " << p.kind << " (" << widgets::toString(p.family) << ")\n";
}

}  // namespace
}  // namespace avrine

// The order of the steps matters: options are parsed first, pictures are drawn without going
// further, then the plug-in and the stores are set up for either a verb or the host. Exit code 1
// means that the plug-in did not load or a host is already running, 2 that a kind, size or id was
// not found. A control's action can also pass on the app's own code.
int main(int argc, char** argv) {
  using namespace avrine;
  ignoreBrokenPipes();
  std::string add, remove, family = "small", plugin, shots, control, snapshot;
  bool listFlag = false, simulate = false, check = false;
  CLI::App cli("Shows Avrine's widgets on the desktop.", "avrine-widgets");
  cli.add_flag("--list", listFlag, "List the widgets there are and the ones on the desktop");
  auto* addOption = cli.add_option("--add", add, "Put a widget of this kind on the desktop")->type_name("KIND");
  // CLI11 refuses --family without --add. Without --family, the preset "small" is used.
  cli.add_option("--family", family, "The size of the widget to add: S, M or L")->needs(addOption);
  cli.add_option("--remove", remove, "Take a widget off the desktop, by its id or all of a kind")->type_name("ID|KIND");
  cli.add_option("--control", control,
                 "Run a control's action: AvrineChargeControl toggles charge control, "
                 "AvrineBatteryTimeLeft opens Avrine")
      ->type_name("KIND");
  cli.add_flag("--simulate", simulate, "Read the simulated machine's snapshot only");
  cli.add_option("--bundle", plugin, "The widget plug-in to load (Qt takes --plugin for its own)")->type_name("FILE");
  cli.add_option("--shots", shots, "Draw every widget into PNG files in this folder and exit")->type_name("DIR");
  cli.add_flag("--check", check, "With --shots: fail on a blank picture or a Qt warning");
  cli.add_option("--snapshot", snapshot, "With --shots: draw from this snapshot in place of the sample")
      ->type_name("FILE");
  CLI11_PARSE(cli, argc, argv);

  // Taken before an application object, a plug-in or a store is made here, and it hands over argc
  // and argv untouched by Qt.
  if (!shots.empty())
    return runWidgetShots(argc, argv, plugin.empty() ? defaultPlugin() : std::filesystem::path(plugin), shots, check,
                          snapshot);

  // The verbs print or change the stored placements and need no display; only the host shows windows.
  const bool verb = listFlag || !control.empty() || !add.empty() || !remove.empty();
  std::unique_ptr<QCoreApplication> app;
  if (verb) {
    app = std::make_unique<QCoreApplication>(argc, argv);
  } else {
    app = std::make_unique<QApplication>(argc, argv);
    // Closing the last widget window must not end the host, which goes on listening for placements
    // added later.
    QApplication::setQuitOnLastWindowClosed(false);
  }
  QLibrary library;
  widgets::Bundle* bundle = loadBundle(plugin.empty() ? defaultPlugin() : std::filesystem::path(plugin), library);
  if (!bundle) return 1;
  bundle->setResourceDirectory(L10n::defaultResourceDirectory().string());

  JsonFileDefaults widgetsDomain(defaultsFile(std::string(AVRINE_APP_ID) + ".widgets"));
  PlacementStore placements(widgetsDomain);
  // Has to come before anything loads or adds placements. load() gives an empty list for
  // unreadable text, and a following add() would save over that text.
  placements.setAsideIfUnreadable();
  const auto socket = WidgetReload::socketPath();

  SnapshotSource snapshots(userDefaultsFolder(), HistoryStore::simulatedMachineFolder(), simulate,
                           SystemClock::shared());
  widgets::Context now;
  // The pointer refers to a store that snapshots owns, so snapshots must outlive this context.
  now.appGroup = snapshots.current();
  now.clock = &SystemClock::shared();
  if (listFlag) {
    list(*bundle, placements.load(), now);
    return 0;
  }
  if (!control.empty()) return runControl(*bundle, control, now);
  if (!add.empty() || !remove.empty()) {
    if (!add.empty()) {
      const widgets::Widget* widget = bundle->widget(add);
      const auto f = widgets::familyFromString(family);
      if (!widget) {
        std::cerr << "avrine-widgets: no widget of kind " << add << " (see --list)\n";
        return 2;
      }
      const auto families = widget->families();
      // An unknown size and one the widget does not offer are both refused before the stored list
      // is touched.
      if (!f || std::find(families.begin(), families.end(), *f) == families.end()) {
        std::cerr << "avrine-widgets: " << add << " does not come in the size " << family << "\n";
        return 2;
      }
      // The widget's own kind is stored, not the typed one. The new id goes to the output, ready
      // to be given to --remove.
      std::cout << placements.add(widget->kind(), *f, widget->defaultConfiguration()).id << "\n";
    }
    // With both options the add has already run, so removing by that same kind takes the new
    // widget off again too.
    if (!remove.empty() && placements.remove(remove) == 0) {
      std::cerr << "avrine-widgets: no widget " << remove << " on the desktop\n";
      return 2;
    }
    // Written out before the running host is told, so that the file already holds the change when
    // the host turns to it.
    widgetsDomain.flush();
    // A running host shows the change at once; otherwise it shows at its next start.
    InstanceSocket::send(socket, {WidgetReload::kPlacements}, 0.5);
    return 0;
  }

  // The services point at locals of main. These are declared before the host and so are destroyed
  // after it; moving one below the host would leave it with a dangling pointer.
  QtRunLoop loop;
  WidgetsHost::Services services;
  services.bundle = bundle;
  services.placements = &placements;
  services.snapshots = &snapshots;
  services.loop = &loop;
  services.clock = &SystemClock::shared();
  services.openURL = [open = xdgOpener()](const std::string& url) { open(url); };
  // On X the windows' see-through corners need a compositor; a Wayland desktop always composites.
  if (QGuiApplication::platformName() == QLatin1String("xcb")) {
    auto x11 = std::make_shared<X11Compositing>();
    // When X gives no answer about a compositor, one is assumed. The shared pointer keeps the X11
    // object alive in every copy of the function.
    services.composited = [x11] { return x11->active().value_or(true); };
  }
  WidgetsHost host(services);
  // Listening on the socket is also what keeps a second host from showing the same widgets again.
  if (!host.listen(socket)) {
    std::cerr << "avrine-widgets: the widgets are already shown by another avrine-widgets\n";
    return 1;
  }
  if (host.placed().empty())
    std::cout << "No widgets on the desktop yet: add one with avrine-widgets --add KIND (see --list).\n";
  return app->exec();
}
