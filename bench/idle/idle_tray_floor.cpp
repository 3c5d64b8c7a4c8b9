#include <systemd/sd-bus.h>
#include <unistd.h>

#include <QApplication>
#include <QTimer>

#include <cstdio>
#include <string>

// What the app cannot go below while it sits idle in a panel's tray on a charging machine, the tray's part
// included: the label's 0.3 s timer, and at each of its steps what any animated status notifier item must
// do: tell the tray its icon changed, and answer the tray's read of the item's properties (which came after
// the last step; like the app, it is answered at the next step, so a read costs no wakeup of its own). The
// same properties as the app's item, constant but for the icon's name; no menu, no pixels, no label.
namespace {

constexpr const char* kPath = "/StatusNotifierItem";
constexpr const char* kInterface = "org.kde.StatusNotifierItem";
int gFrame = 0;

int property(sd_bus*, const char*, const char*, const char* name, sd_bus_message* reply, void*, sd_bus_error*) {
  const std::string p = name;
  if (p == "Category") return sd_bus_message_append(reply, "s", "Hardware");
  if (p == "Id") return sd_bus_message_append(reply, "s", "idle-tray-floor");
  if (p == "Title") return sd_bus_message_append(reply, "s", "Idle tray floor");
  if (p == "Status") return sd_bus_message_append(reply, "s", "Active");
  if (p == "WindowId" || p == "XAyatanaOrderingIndex") return sd_bus_message_append(reply, "u", 0u);
  if (p == "ItemIsMenu") return sd_bus_message_append(reply, "b", 0);
  if (p == "Menu") return sd_bus_message_append(reply, "o", "/MenuBar");
  if (p == "IconName") {
    const std::string icon = "battery-" + std::to_string(gFrame * 10) + "-charging-symbolic";
    return sd_bus_message_append(reply, "s", icon.c_str());
  }
  if (p == "IconPixmap" || p == "OverlayIconPixmap" || p == "AttentionIconPixmap")
    return sd_bus_message_append(reply, "a(iiay)", 0);
  if (p == "ToolTip") return sd_bus_message_append(reply, "(sa(iiay)ss)", "", 0, "Charging", "");
  return sd_bus_message_append(reply, "s", "");
}

const sd_bus_vtable kVtable[] = {
    SD_BUS_VTABLE_START(0),
    SD_BUS_PROPERTY("Category", "s", property, 0, SD_BUS_VTABLE_PROPERTY_CONST),
    SD_BUS_PROPERTY("Id", "s", property, 0, SD_BUS_VTABLE_PROPERTY_CONST),
    SD_BUS_PROPERTY("Title", "s", property, 0, 0),
    SD_BUS_PROPERTY("Status", "s", property, 0, 0),
    SD_BUS_PROPERTY("WindowId", "u", property, 0, SD_BUS_VTABLE_PROPERTY_CONST),
    SD_BUS_PROPERTY("IconName", "s", property, 0, 0),
    SD_BUS_PROPERTY("IconPixmap", "a(iiay)", property, 0, 0),
    SD_BUS_PROPERTY("OverlayIconName", "s", property, 0, 0),
    SD_BUS_PROPERTY("OverlayIconPixmap", "a(iiay)", property, 0, 0),
    SD_BUS_PROPERTY("AttentionIconName", "s", property, 0, 0),
    SD_BUS_PROPERTY("AttentionIconPixmap", "a(iiay)", property, 0, 0),
    SD_BUS_PROPERTY("AttentionMovieName", "s", property, 0, 0),
    SD_BUS_PROPERTY("IconThemePath", "s", property, 0, 0),
    SD_BUS_PROPERTY("ToolTip", "(sa(iiay)ss)", property, 0, 0),
    SD_BUS_PROPERTY("ItemIsMenu", "b", property, 0, SD_BUS_VTABLE_PROPERTY_CONST),
    SD_BUS_PROPERTY("Menu", "o", property, 0, SD_BUS_VTABLE_PROPERTY_CONST),
    SD_BUS_PROPERTY("XAyatanaLabel", "s", property, 0, 0),
    SD_BUS_PROPERTY("XAyatanaLabelGuide", "s", property, 0, 0),
    SD_BUS_PROPERTY("XAyatanaOrderingIndex", "u", property, 0, SD_BUS_VTABLE_PROPERTY_CONST),
    SD_BUS_SIGNAL("NewIcon", "", 0),
    SD_BUS_VTABLE_END};

}  // namespace

int main(int argc, char** argv) {
  QApplication app(argc, argv);
  QApplication::setQuitOnLastWindowClosed(false);
  sd_bus* bus = nullptr;
  sd_bus_slot* object = nullptr;
  const std::string name = "org.kde.StatusNotifierItem-" + std::to_string(::getpid()) + "-1";
  if (sd_bus_open_user(&bus) < 0 || sd_bus_add_object_vtable(bus, &object, kPath, kInterface, kVtable, nullptr) < 0 ||
      sd_bus_request_name(bus, name.c_str(), 0) < 0 ||
      sd_bus_call_method(bus, "org.kde.StatusNotifierWatcher", "/StatusNotifierWatcher",
                         "org.kde.StatusNotifierWatcher", "RegisterStatusNotifierItem", nullptr, nullptr, "s",
                         name.c_str()) < 0) {
    std::fprintf(stderr, "idle tray floor: no status notifier watcher on the session bus\n");
    return 1;
  }
  QTimer step;
  step.setTimerType(Qt::PreciseTimer);
  QObject::connect(&step, &QTimer::timeout, [bus] {
    gFrame = (gFrame + 1) % 11;
    sd_bus_emit_signal(bus, kPath, kInterface, "NewIcon", "");
    while (sd_bus_process(bus, nullptr) > 0) {
    }
  });
  step.start(300);
  const int status = QApplication::exec();
  sd_bus_slot_unref(object);
  sd_bus_flush_close_unref(bus);
  return status;
}
