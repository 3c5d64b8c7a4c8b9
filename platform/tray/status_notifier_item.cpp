#include <poll.h>
#include <sys/eventfd.h>
#include <systemd/sd-bus.h>
#include <unistd.h>

#include <atomic>
#include <cerrno>
#include <cstring>
#include <deque>
#include <mutex>
#include <thread>

#include "platform/tray/status_item.h"
#include "shared/core/logger.h"

namespace avrine {

namespace {

constexpr const char* kItemPath = "/StatusNotifierItem";
constexpr const char* kItemInterface = "org.kde.StatusNotifierItem";
constexpr const char* kWatcherService = "org.kde.StatusNotifierWatcher";
constexpr const char* kWatcherPath = "/StatusNotifierWatcher";
constexpr const char* kWatcherInterface = "org.kde.StatusNotifierWatcher";

std::atomic<int> gItemCount{0};

sd_bus* openBus(const std::string& address) {
  sd_bus* bus = nullptr;
  if (address.empty()) {
    if (sd_bus_open_user(&bus) < 0) return nullptr;
    return bus;
  }
  if (sd_bus_new(&bus) < 0) return nullptr;
  if (sd_bus_set_address(bus, address.c_str()) < 0 || sd_bus_set_bus_client(bus, 1) < 0 || sd_bus_start(bus) < 0) {
    sd_bus_unref(bus);
    return nullptr;
  }
  return bus;
}

// Microseconds until the bus wants attention, as a poll time-out in milliseconds (-1: none).
int pollTimeout(sd_bus* bus) {
  std::uint64_t until = 0;
  if (sd_bus_get_timeout(bus, &until) < 0 || until == UINT64_MAX) return -1;
  timespec ts{};
  clock_gettime(CLOCK_MONOTONIC, &ts);
  const std::uint64_t now =
      static_cast<std::uint64_t>(ts.tv_sec) * 1'000'000 + static_cast<std::uint64_t>(ts.tv_nsec) / 1000;
  return until > now ? static_cast<int>((until - now + 999) / 1000) : 0;
}

int appendPixmaps(sd_bus_message* m, const std::vector<IconPixels>& icon) {
  int r = sd_bus_message_open_container(m, 'a', "(iiay)");
  for (const auto& px : icon) {
    if (r < 0) break;
    std::vector<std::uint8_t> bytes;
    bytes.reserve(px.argb.size() * 4);
    // Network byte order: alpha, red, green, blue.
    for (std::uint32_t v : px.argb)
      for (int shift : {24, 16, 8, 0}) bytes.push_back(static_cast<std::uint8_t>(v >> shift));
    r = sd_bus_message_open_container(m, 'r', "iiay");
    if (r >= 0) r = sd_bus_message_append(m, "ii", px.width, px.height);
    if (r >= 0) r = sd_bus_message_append_array(m, 'y', bytes.data(), bytes.size());
    if (r >= 0) r = sd_bus_message_close_container(m);
  }
  if (r >= 0) r = sd_bus_message_close_container(m);
  return r;
}

class StatusNotifierItem final : public StatusItem {
 public:
  StatusNotifierItem(RunLoop& main, std::string id, std::string title, std::string address)
      : main_(main), id_(std::move(id)), title_(std::move(title)), address_(std::move(address)) {
    serviceName_ = "org.kde.StatusNotifierItem-" + std::to_string(::getpid()) + "-" + std::to_string(++gItemCount);
    wake_ = ::eventfd(0, EFD_CLOEXEC | EFD_NONBLOCK);
    thread_ = std::thread([this] { run(); });
  }

  ~StatusNotifierItem() override {
    *alive_ = false;
    stopping_ = true;
    poke();
    thread_.join();
    ::close(wake_);
  }

  Kind kind() const override { return Kind::statusNotifierItem; }
  bool showsLabel() const override { return true; }

  void show(const StatusItemLook& look) override {
    {
      std::lock_guard l(m_);
      if (look_ == look && shown_) return;
      changedIcon_ |= look_.icon != look.icon;
      changedLabel_ |= look_.label != look.label;
      changedToolTip_ |= look_.toolTipTitle != look.toolTipTitle || look_.toolTipBody != look.toolTipBody;
      changedTitle_ |= look_.accessibleName != look.accessibleName;
      changedStatus_ |= !shown_;
      look_ = look;
      shown_ = true;
    }
    poke();
  }

  void hide() override {
    {
      std::lock_guard l(m_);
      if (!shown_) return;
      shown_ = false;
      changedStatus_ = true;
    }
    poke();
  }

  bool isShown() const override {
    std::lock_guard l(m_);
    return shown_;
  }

  // The protocol tells where a click happened, not where the item stands.
  std::optional<ScreenRect> geometry() const override { return std::nullopt; }

 private:
  void poke() {
    const std::uint64_t one = 1;
    [[maybe_unused]] auto n = ::write(wake_, &one, sizeof one);
  }

  void run() {
    bus_ = openBus(address_);
    if (!bus_) {
      Logger::app().notice("tray: no session bus for the status notifier item");
      return;
    }
    sd_bus_slot* object = nullptr;
    sd_bus_slot* watcher = nullptr;
    sd_bus_add_object_vtable(bus_, &object, kItemPath, kItemInterface, kVtable, this);
    if (int r = sd_bus_request_name(bus_, serviceName_.c_str(), 0); r < 0)
      Logger::app().notice(std::string("tray: cannot own the item's name: ") + std::strerror(-r));
    // A tray that restarts (the shell reloads) forgets its items: register again with the new watcher.
    sd_bus_match_signal(bus_, &watcher, "org.freedesktop.DBus", "/org/freedesktop/DBus", "org.freedesktop.DBus",
                        "NameOwnerChanged", &StatusNotifierItem::ownerChanged, this);
    registerWithWatcher();
    while (!stopping_) {
      emitChanges();
      while (sd_bus_process(bus_, nullptr) > 0) {
      }
      pollfd fds[2] = {{wake_, POLLIN, 0}, {sd_bus_get_fd(bus_), static_cast<short>(sd_bus_get_events(bus_)), 0}};
      if (::poll(fds, 2, pollTimeout(bus_)) < 0 && errno != EINTR) break;
      if (fds[0].revents & POLLIN) {
        std::uint64_t count = 0;
        [[maybe_unused]] auto n = ::read(wake_, &count, sizeof count);
      }
    }
    sd_bus_slot_unref(watcher);
    sd_bus_slot_unref(object);
    sd_bus_flush_close_unref(bus_);
    bus_ = nullptr;
  }

  void registerWithWatcher() {
    sd_bus_call_method_async(bus_, nullptr, kWatcherService, kWatcherPath, kWatcherInterface,
                             "RegisterStatusNotifierItem", &StatusNotifierItem::registered, this, "s",
                             serviceName_.c_str());
  }

  static int registered(sd_bus_message* m, void*, sd_bus_error*) {
    if (const sd_bus_error* e = sd_bus_message_get_error(m); e && sd_bus_error_is_set(e))
      Logger::app().notice(std::string("tray: the status notifier watcher refused the item: ") +
                           (e->message ? e->message : e->name));
    return 0;
  }

  static int ownerChanged(sd_bus_message* m, void* userdata, sd_bus_error*) {
    const char *name = nullptr, *before = nullptr, *after = nullptr;
    if (sd_bus_message_read(m, "sss", &name, &before, &after) < 0 || !name || !after) return 0;
    if (std::strcmp(name, kWatcherService) == 0 && after[0] != '\0')
      static_cast<StatusNotifierItem*>(userdata)->registerWithWatcher();
    return 0;
  }

  void emitChanges() {
    bool icon, label, toolTip, title, status;
    std::string labelText;
    std::string statusText;
    {
      std::lock_guard l(m_);
      icon = std::exchange(changedIcon_, false);
      label = std::exchange(changedLabel_, false);
      toolTip = std::exchange(changedToolTip_, false);
      title = std::exchange(changedTitle_, false);
      status = std::exchange(changedStatus_, false);
      labelText = look_.label;
      statusText = shown_ ? "Active" : "Passive";
    }
    if (icon) sd_bus_emit_signal(bus_, kItemPath, kItemInterface, "NewIcon", "");
    if (toolTip) sd_bus_emit_signal(bus_, kItemPath, kItemInterface, "NewToolTip", "");
    if (title) sd_bus_emit_signal(bus_, kItemPath, kItemInterface, "NewTitle", "");
    if (label)
      sd_bus_emit_signal(bus_, kItemPath, kItemInterface, "XAyatanaNewLabel", "ss", labelText.c_str(),
                         labelText.c_str());
    if (status) sd_bus_emit_signal(bus_, kItemPath, kItemInterface, "NewStatus", "s", statusText.c_str());
  }

  // Clicks land on the main thread, and not after the item is gone.
  void clicked(bool primary, int x, int y) {
    std::optional<ScreenPoint> at;
    if (x != 0 || y != 0) at = ScreenPoint{x, y};
    std::weak_ptr<bool> alive = alive_;
    main_.post([this, alive, primary, at] {
      if (auto a = alive.lock(); !a || !*a) return;
      auto& handler = primary ? onActivate : onContextMenu;
      if (handler) handler(at);
    });
  }

  static int method(sd_bus_message* m, void* userdata, sd_bus_error*) {
    auto* self = static_cast<StatusNotifierItem*>(userdata);
    const std::string member = sd_bus_message_get_member(m);
    if (member == "Scroll") return sd_bus_reply_method_return(m, "");
    int x = 0, y = 0;
    sd_bus_message_read(m, "ii", &x, &y);
    self->clicked(member == "Activate" || member == "SecondaryActivate", x, y);
    return sd_bus_reply_method_return(m, "");
  }

  static int property(sd_bus*, const char*, const char*, const char* name, sd_bus_message* reply, void* userdata,
                      sd_bus_error*) {
    auto* self = static_cast<StatusNotifierItem*>(userdata);
    std::lock_guard l(self->m_);
    const StatusItemLook& look = self->look_;
    const std::string p = name;
    if (p == "Category") return sd_bus_message_append(reply, "s", "Hardware");
    if (p == "Id") return sd_bus_message_append(reply, "s", self->id_.c_str());
    if (p == "Title")
      return sd_bus_message_append(reply, "s",
                                   look.accessibleName.empty() ? self->title_.c_str() : look.accessibleName.c_str());
    if (p == "Status") return sd_bus_message_append(reply, "s", self->shown_ ? "Active" : "Passive");
    if (p == "WindowId") return sd_bus_message_append(reply, "u", 0u);
    if (p == "ItemIsMenu") return sd_bus_message_append(reply, "b", 0);
    if (p == "IconPixmap") return appendPixmaps(reply, look.icon);
    if (p == "AttentionIconPixmap" || p == "OverlayIconPixmap") return appendPixmaps(reply, {});
    if (p == "XAyatanaLabel" || p == "XAyatanaLabelGuide") return sd_bus_message_append(reply, "s", look.label.c_str());
    if (p == "XAyatanaOrderingIndex") return sd_bus_message_append(reply, "u", 0u);
    if (p == "ToolTip") {
      int r = sd_bus_message_open_container(reply, 'r', "sa(iiay)ss");
      if (r >= 0) r = sd_bus_message_append(reply, "s", "");
      if (r >= 0) r = appendPixmaps(reply, {});
      if (r >= 0) r = sd_bus_message_append(reply, "ss", look.toolTipTitle.c_str(), look.toolTipBody.c_str());
      if (r >= 0) r = sd_bus_message_close_container(reply);
      return r;
    }
    // IconName, OverlayIconName, AttentionIconName, AttentionMovieName, IconThemePath: the pixmaps say it all.
    return sd_bus_message_append(reply, "s", "");
  }

  static const sd_bus_vtable kVtable[];

  RunLoop& main_;
  std::string id_, title_, address_, serviceName_;
  std::shared_ptr<bool> alive_ = std::make_shared<bool>(true);
  sd_bus* bus_ = nullptr;
  int wake_ = -1;
  std::atomic<bool> stopping_{false};
  std::thread thread_;

  mutable std::mutex m_;
  StatusItemLook look_;
  bool shown_ = false;
  bool changedIcon_ = false, changedLabel_ = false, changedToolTip_ = false, changedTitle_ = false,
       changedStatus_ = false;
};

const sd_bus_vtable StatusNotifierItem::kVtable[] = {
    SD_BUS_VTABLE_START(0),
    SD_BUS_PROPERTY("Category", "s", &StatusNotifierItem::property, 0, SD_BUS_VTABLE_PROPERTY_CONST),
    SD_BUS_PROPERTY("Id", "s", &StatusNotifierItem::property, 0, SD_BUS_VTABLE_PROPERTY_CONST),
    SD_BUS_PROPERTY("Title", "s", &StatusNotifierItem::property, 0, 0),
    SD_BUS_PROPERTY("Status", "s", &StatusNotifierItem::property, 0, 0),
    SD_BUS_PROPERTY("WindowId", "u", &StatusNotifierItem::property, 0, SD_BUS_VTABLE_PROPERTY_CONST),
    SD_BUS_PROPERTY("IconName", "s", &StatusNotifierItem::property, 0, 0),
    SD_BUS_PROPERTY("IconPixmap", "a(iiay)", &StatusNotifierItem::property, 0, 0),
    SD_BUS_PROPERTY("OverlayIconName", "s", &StatusNotifierItem::property, 0, 0),
    SD_BUS_PROPERTY("OverlayIconPixmap", "a(iiay)", &StatusNotifierItem::property, 0, 0),
    SD_BUS_PROPERTY("AttentionIconName", "s", &StatusNotifierItem::property, 0, 0),
    SD_BUS_PROPERTY("AttentionIconPixmap", "a(iiay)", &StatusNotifierItem::property, 0, 0),
    SD_BUS_PROPERTY("AttentionMovieName", "s", &StatusNotifierItem::property, 0, 0),
    SD_BUS_PROPERTY("IconThemePath", "s", &StatusNotifierItem::property, 0, 0),
    SD_BUS_PROPERTY("ToolTip", "(sa(iiay)ss)", &StatusNotifierItem::property, 0, 0),
    SD_BUS_PROPERTY("ItemIsMenu", "b", &StatusNotifierItem::property, 0, SD_BUS_VTABLE_PROPERTY_CONST),
    SD_BUS_PROPERTY("XAyatanaLabel", "s", &StatusNotifierItem::property, 0, 0),
    SD_BUS_PROPERTY("XAyatanaLabelGuide", "s", &StatusNotifierItem::property, 0, 0),
    SD_BUS_PROPERTY("XAyatanaOrderingIndex", "u", &StatusNotifierItem::property, 0, SD_BUS_VTABLE_PROPERTY_CONST),
    SD_BUS_METHOD("Activate", "ii", "", &StatusNotifierItem::method, SD_BUS_VTABLE_UNPRIVILEGED),
    SD_BUS_METHOD("SecondaryActivate", "ii", "", &StatusNotifierItem::method, SD_BUS_VTABLE_UNPRIVILEGED),
    SD_BUS_METHOD("ContextMenu", "ii", "", &StatusNotifierItem::method, SD_BUS_VTABLE_UNPRIVILEGED),
    SD_BUS_METHOD("Scroll", "is", "", &StatusNotifierItem::method, SD_BUS_VTABLE_UNPRIVILEGED),
    SD_BUS_SIGNAL("NewTitle", "", 0),
    SD_BUS_SIGNAL("NewIcon", "", 0),
    SD_BUS_SIGNAL("NewAttentionIcon", "", 0),
    SD_BUS_SIGNAL("NewOverlayIcon", "", 0),
    SD_BUS_SIGNAL("NewToolTip", "", 0),
    SD_BUS_SIGNAL("NewStatus", "s", 0),
    SD_BUS_SIGNAL("XAyatanaNewLabel", "ss", 0),
    SD_BUS_VTABLE_END};

}  // namespace

const char* kindName(StatusItem::Kind kind) {
  switch (kind) {
    case StatusItem::Kind::statusNotifierItem: return "statusNotifierItem";
    case StatusItem::Kind::systemTray: return "systemTray";
    case StatusItem::Kind::simulated: return "simulated";
  }
  return "simulated";
}

bool statusNotifierHostPresent(double timeoutSeconds) {
  sd_bus* bus = nullptr;
  if (sd_bus_open_user(&bus) < 0) return false;
  sd_bus_set_method_call_timeout(bus, static_cast<std::uint64_t>(timeoutSeconds * 1e6));
  sd_bus_error error = SD_BUS_ERROR_NULL;
  int registered = 0;
  const int r = sd_bus_get_property_trivial(bus, kWatcherService, kWatcherPath, kWatcherInterface,
                                            "IsStatusNotifierHostRegistered", &error, 'b', &registered);
  sd_bus_error_free(&error);
  sd_bus_flush_close_unref(bus);
  return r >= 0 && registered;
}

std::unique_ptr<StatusItem> makeStatusNotifierItem(RunLoop& main, std::string id, std::string title,
                                                   std::string busAddress) {
  return std::make_unique<StatusNotifierItem>(main, std::move(id), std::move(title), std::move(busAddress));
}

}  // namespace avrine
