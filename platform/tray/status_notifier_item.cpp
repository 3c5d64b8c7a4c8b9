#include <poll.h>
#include <sys/eventfd.h>
#include <sys/inotify.h>
#include <systemd/sd-bus.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cerrno>
#include <condition_variable>
#include <cstdlib>
#include <cstring>
#include <deque>
#include <fstream>
#include <iterator>
#include <map>
#include <mutex>
#include <string_view>
#include <thread>
#include <utility>

#include "platform/tray/status_item.h"
#include "shared/core/logger.h"

namespace avrine {

namespace {

constexpr const char* kItemPath = "/StatusNotifierItem";
constexpr const char* kItemInterface = "org.kde.StatusNotifierItem";
constexpr const char* kWatcherService = "org.kde.StatusNotifierWatcher";
constexpr const char* kWatcherPath = "/StatusNotifierWatcher";
constexpr const char* kWatcherInterface = "org.kde.StatusNotifierWatcher";
constexpr const char* kMenuPath = "/MenuBar";
constexpr const char* kMenuInterface = "com.canonical.dbusmenu";

std::atomic<int> gItemCount{0};

// The waits before the item connects again to a session bus it lost: the first, and the longest they
// grow to; a connection that lasted this long starts them afresh.
constexpr std::chrono::milliseconds kFirstReconnectWait{250};
constexpr std::chrono::milliseconds kLongestReconnectWait{60'000};
constexpr std::chrono::seconds kLastingConnection{60};

std::string nextItemServiceName() {
  return "org.kde.StatusNotifierItem-" + std::to_string(::getpid()) + "-" + std::to_string(++gItemCount);
}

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

// One size of the icon as the protocol carries it: ARGB in network byte order (alpha, red, green, blue).
struct PixmapBytes {
  std::int32_t width = 0, height = 0;
  std::vector<std::uint8_t> bytes;
};
using IconBytes = std::vector<PixmapBytes>;

IconBytes iconBytes(const std::vector<IconPixels>& icon) {
  IconBytes out;
  out.reserve(icon.size());
  for (const auto& px : icon) {
    PixmapBytes& b = out.emplace_back();
    b.width = px.width;
    b.height = px.height;
    b.bytes.resize(px.argb.size() * 4);
    std::uint8_t* to = b.bytes.data();
    for (std::uint32_t v : px.argb) {
      *to++ = static_cast<std::uint8_t>(v >> 24);
      *to++ = static_cast<std::uint8_t>(v >> 16);
      *to++ = static_cast<std::uint8_t>(v >> 8);
      *to++ = static_cast<std::uint8_t>(v);
    }
  }
  return out;
}

int appendPixmaps(sd_bus_message* m, const IconBytes& icon) {
  int r = sd_bus_message_open_container(m, 'a', "(iiay)");
  for (const auto& px : icon) {
    if (r < 0) break;
    r = sd_bus_message_open_container(m, 'r', "iiay");
    if (r >= 0) r = sd_bus_message_append(m, "ii", px.width, px.height);
    if (r >= 0) r = sd_bus_message_append_array(m, 'y', px.bytes.data(), px.bytes.size());
    if (r >= 0) r = sd_bus_message_close_container(m);
  }
  if (r >= 0) r = sd_bus_message_close_container(m);
  return r;
}

// Writes `svg` as the icon `name` of `folder`, both as an unthemed icon and in the hicolor theme there,
// so that trays find it whichever way they search the path; a file that holds it already stays.
bool writeIcon(const std::filesystem::path& folder, const std::string& name, const std::string& svg) {
  std::error_code ec;
  bool ok = true;
  for (const auto& dir : {folder, folder / "hicolor" / "scalable" / "status"}) {
    const auto file = dir / (name + ".svg");
    {
      std::ifstream in(file, std::ios::binary);
      const std::string there((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
      if (in && there == svg) continue;
    }
    std::filesystem::create_directories(dir, ec);
    const auto part = dir / (name + ".svg." + std::to_string(::getpid()));
    {
      std::ofstream out(part, std::ios::binary | std::ios::trunc);
      out << svg;
      if (!out) ok = false;
    }
    std::filesystem::rename(part, file, ec);
    if (ec) {
      ok = false;
      std::filesystem::remove(part, ec);
    }
  }
  return ok;
}

// A menu label as dbusmenu reads it: an underscore marks a mnemonic, so a plain one is doubled.
std::string menuLabel(const std::string& text) {
  std::string out;
  for (char c : text) {
    out += c;
    if (c == '_') out += '_';
  }
  return out;
}

int appendEntry(sd_bus_message* m, const char* key, char type, const void* value) {
  int r = sd_bus_message_open_container(m, 'e', "sv");
  const char signature[2] = {type, 0};
  if (r >= 0) r = sd_bus_message_append(m, "s", key);
  if (r >= 0) r = sd_bus_message_open_container(m, 'v', signature);
  if (r >= 0) r = sd_bus_message_append_basic(m, type, value);
  if (r >= 0) r = sd_bus_message_close_container(m);
  if (r >= 0) r = sd_bus_message_close_container(m);
  return r;
}

// The properties of menu item `id` (0: the root) as an a{sv}.
int appendItemProperties(sd_bus_message* m, int id, const std::vector<StatusMenuEntry>& menu) {
  int r = sd_bus_message_open_container(m, 'a', "{sv}");
  if (id == 0) {
    if (r >= 0) r = appendEntry(m, "children-display", 's', "submenu");
  } else if (id > 0 && static_cast<std::size_t>(id) <= menu.size()) {
    const StatusMenuEntry& e = menu[static_cast<std::size_t>(id) - 1];
    if (e.label.empty()) {
      if (r >= 0) r = appendEntry(m, "type", 's', "separator");
    } else {
      const std::string label = menuLabel(e.label);
      const int enabled = e.enabled;
      if (r >= 0) r = appendEntry(m, "label", 's', label.c_str());
      if (r >= 0) r = appendEntry(m, "enabled", 'b', &enabled);
      if (e.checked) {
        const std::int32_t state = *e.checked ? 1 : 0;
        if (r >= 0) r = appendEntry(m, "toggle-type", 's', "checkmark");
        if (r >= 0) r = appendEntry(m, "toggle-state", 'i', &state);
      }
    }
  }
  if (r >= 0) r = sd_bus_message_close_container(m);
  return r;
}

// The layout of item `id` (ia{sv}av): the root holds every entry, the entries hold nothing.
int appendLayout(sd_bus_message* m, int id, const std::vector<StatusMenuEntry>& menu, bool children) {
  int r = sd_bus_message_open_container(m, 'r', "ia{sv}av");
  const std::int32_t own = id;
  if (r >= 0) r = sd_bus_message_append_basic(m, 'i', &own);
  if (r >= 0) r = appendItemProperties(m, id, menu);
  if (r >= 0) r = sd_bus_message_open_container(m, 'a', "v");
  if (id == 0 && children)
    for (std::size_t i = 0; i < menu.size() && r >= 0; ++i) {
      r = sd_bus_message_open_container(m, 'v', "(ia{sv}av)");
      if (r >= 0) r = appendLayout(m, static_cast<int>(i + 1), menu, false);
      if (r >= 0) r = sd_bus_message_close_container(m);
    }
  if (r >= 0) r = sd_bus_message_close_container(m);
  if (r >= 0) r = sd_bus_message_close_container(m);
  return r;
}

class StatusNotifierItem final : public StatusItem {
 public:
  StatusNotifierItem(RunLoop& main, std::string id, std::string title, StatusNotifierOptions options)
      : main_(main),
        id_(std::move(id)),
        title_(std::move(title)),
        address_(std::move(options.busAddress)),
        iconFolder_(options.iconFolder.empty() ? defaultTrayIconFolder() : std::move(options.iconFolder)),
        showsLabel_(options.showsLabel) {
    serviceName_ = nextItemServiceName();
    wake_ = ::eventfd(0, EFD_CLOEXEC | EFD_NONBLOCK);
    folderWatch_ = ::inotify_init1(IN_CLOEXEC | IN_NONBLOCK);
    thread_ = std::thread([this] { run(); });
  }

  ~StatusNotifierItem() override {
    *alive_ = false;
    stopping_ = true;
    poke();
    thread_.join();
    ::close(wake_);
    if (folderWatch_ >= 0) ::close(folderWatch_);
  }

  Kind kind() const override { return Kind::statusNotifierItem; }
  bool showsLabel() const override { return showsLabel_; }

  void show(const StatusItemLook& look) override {
    {
      std::lock_guard l(m_);
      if (look_ == look && shown_) return;
      changedIcon_ |=
          !sameIcon(look_.icon, look.icon) || look_.iconName != look.iconName || look_.iconSvg != look.iconSvg;
      changedLabel_ |= look_.label != look.label;
      changedToolTip_ |= look_.toolTipTitle != look.toolTipTitle || look_.toolTipBody != look.toolTipBody;
      changedTitle_ |= look_.accessibleName != look.accessibleName;
      changedStatus_ |= !shown_;
      look_ = look;
      shown_ = true;
    }
    publish();
  }

  void hide() override {
    {
      std::lock_guard l(m_);
      if (!shown_) return;
      shown_ = false;
      changedStatus_ = true;
    }
    publish();
  }

  bool isShown() const override {
    std::lock_guard l(m_);
    return shown_;
  }

  // The protocol tells where a click happened, not where the item stands.
  std::optional<ScreenRect> geometry() const override { return std::nullopt; }

  bool setMenu(const std::vector<StatusMenuEntry>& menu) override {
    {
      std::lock_guard l(m_);
      if (menu_ == menu) return true;
      menu_ = menu;
      ++menuRevision_;
      changedMenu_ = true;
    }
    publish();
    return true;
  }

  void setStepping(bool stepping) override {
    std::unique_lock bus(busMutex_);
    if (stepping_ == stepping) return;
    stepping_ = stepping;
    const std::uint64_t asked = ++steppingAsked_;
    poke();
    // Once stepping, a read waits for the next change: returns when the item's thread has taken it in
    // (at once where it has no connection); it listens on only while a call's while lasts (heardCall).
    if (stepping) steppingHeard_.wait(bus, [&] { return steppingSeen_ >= asked || !bus_ || stopping_; });
  }

 private:
  // Sends the change signals from the calling thread while the bus is free, so that an animation's step
  // wakes only the thread that makes it; else, and for whatever the socket does not take at once, the
  // item's thread sends them. While the look steps, the tray's reads that came since the last step are
  // answered here too, after the signals, with the look of this step: a panel host reads the item after
  // each change, and its reads then cost no wakeup of their own.
  void publish() {
    {
      std::unique_lock bus(busMutex_, std::try_to_lock);
      if (bus.owns_lock() && bus_) {
        emitChanges();
        int processed = 0;
        if (stepping_)
          while ((processed = sd_bus_process(bus_, nullptr)) > 0) {
          }
        if (processed >= 0 && !(sd_bus_get_events(bus_) & POLLOUT)) return;
      }
    }
    poke();
  }

  void poke() {
    const std::uint64_t one = 1;
    [[maybe_unused]] auto n = ::write(wake_, &one, sizeof one);
  }

  void run() {
    std::unique_lock bus(busMutex_);
    bus_ = openBus(address_);
    if (!bus_) {
      Logger::app().notice("tray: no session bus for the status notifier item");
      return;
    }
    // A connection that ends while the item stays (the session bus restarted, or it put the item off) is
    // made again, soon and then less and less often, so that the tray shows the item again without
    // the app being started anew.
    auto wait = kFirstReconnectWait;
    for (;;) {
      const auto connected = std::chrono::steady_clock::now();
      serve(bus);
      sd_bus_flush_close_unref(bus_);
      bus_ = nullptr;
      steppingHeard_.notify_all();
      if (stopping_) return;
      Logger::app().notice("tray: the item lost its session bus connection; connecting again");
      // A connection that had lasted starts the waits afresh; one the bus ends at once waits longer each time.
      if (std::chrono::steady_clock::now() - connected > kLastingConnection) wait = kFirstReconnectWait;
      while (!reconnect(bus, wait)) wait = std::min(wait * 2, kLongestReconnectWait);
      if (stopping_) return;
      // Under a name of its own: the bus may hold the old name for the old connection a while yet.
      serviceName_ = nextItemServiceName();
    }
  }

  // Waits `wait` (less when the item stops meanwhile), then opens the bus again. False when it could not
  // be opened; true with the bus open, or when the item stops. Bus mutex held (released while it waits).
  bool reconnect(std::unique_lock<std::mutex>& bus, std::chrono::milliseconds wait) {
    const auto until = std::chrono::steady_clock::now() + wait;
    bus.unlock();
    while (!stopping_) {
      const auto left =
          std::chrono::duration_cast<std::chrono::milliseconds>(until - std::chrono::steady_clock::now()).count();
      if (left <= 0) break;
      pollfd woken{wake_, POLLIN, 0};
      if (::poll(&woken, 1, static_cast<int>(left)) > 0) {
        std::uint64_t count = 0;
        [[maybe_unused]] auto n = ::read(wake_, &count, sizeof count);
      }
    }
    bus.lock();
    if (stopping_) return true;
    bus_ = openBus(address_);
    return bus_ != nullptr;
  }

  // Until the item stops or the connection is lost. Bus mutex held (released while it waits).
  void serve(std::unique_lock<std::mutex>& bus) {
    sd_bus_slot* object = nullptr;
    sd_bus_slot* menu = nullptr;
    sd_bus_slot* watcher = nullptr;
    sd_bus_slot* nameLost = nullptr;
    sd_bus_add_object_vtable(bus_, &object, kItemPath, kItemInterface, kVtable, this);
    sd_bus_add_object_vtable(bus_, &menu, kMenuPath, kMenuInterface, kMenuVtable, this);
    // Every call to the bus here is sent without waiting for its answer: this thread holds the bus mutex,
    // which the label's thread takes when the icon starts or stops stepping, and a slow bus must never
    // hold up the app.
    sd_bus_request_name_async(bus_, nullptr, serviceName_.c_str(), 0, &StatusNotifierItem::nameRequested, nullptr);
    // A tray that restarts (the shell reloads) forgets its items: register again with the new watcher.
    sd_bus_match_signal_async(bus_, &watcher, "org.freedesktop.DBus", "/org/freedesktop/DBus",
                              "org.freedesktop.DBus", "NameOwnerChanged", &StatusNotifierItem::ownerChanged, nullptr,
                              this);
    // A name taken from the item is asked for again; the tray then hears of the item anew.
    sd_bus_match_signal_async(bus_, &nameLost, "org.freedesktop.DBus", "/org/freedesktop/DBus",
                              "org.freedesktop.DBus", "NameLost", &StatusNotifierItem::lostName, nullptr, this);
    registerWithWatcher();
    while (!stopping_) {
      emitChanges();
      int processed = 0;
      while ((processed = sd_bus_process(bus_, nullptr)) > 0) {
      }
      if (processed < 0 || !sd_bus_is_open(bus_)) break;
      short busEvents = static_cast<short>(sd_bus_get_events(bus_));
      int timeout = pollTimeout(bus_);
      const auto now = std::chrono::steady_clock::now();
      // While the look steps, reads wait for the next step (publish answers them); only what the socket
      // did not take at once is waited for here. After a call, listened to until its while is over.
      if (readsWaitForStep(now)) {
        busEvents = static_cast<short>(busEvents & ~POLLIN);
      } else if (stepping_) {
        const auto left = std::chrono::ceil<std::chrono::milliseconds>(listenUntil_ - now).count();
        timeout = timeout < 0 ? static_cast<int>(left) : std::min(timeout, static_cast<int>(left));
      }
      pollfd fds[3] = {{wake_, POLLIN, 0}, {sd_bus_get_fd(bus_), busEvents, 0}, {folderWatch_, POLLIN, 0}};
      if (steppingSeen_ != steppingAsked_) {
        steppingSeen_ = steppingAsked_;
        steppingHeard_.notify_all();
      }
      // The bus is free for other threads' signals while this one waits.
      bus.unlock();
      const int polled = ::poll(fds, folderWatch_ >= 0 ? 3 : 2, timeout);
      bus.lock();
      if (polled < 0 && errno != EINTR) break;
      if (fds[0].revents & POLLIN) {
        std::uint64_t count = 0;
        [[maybe_unused]] auto n = ::read(wake_, &count, sizeof count);
      }
      if (folderWatch_ >= 0 && (fds[2].revents & POLLIN)) iconsRemoved();
    }
    sd_bus_slot_unref(nameLost);
    sd_bus_slot_unref(watcher);
    sd_bus_slot_unref(menu);
    sd_bus_slot_unref(object);
  }

  static int nameRequested(sd_bus_message* m, void*, sd_bus_error*) {
    if (const sd_bus_error* e = sd_bus_message_get_error(m); e && sd_bus_error_is_set(e))
      Logger::app().notice(std::string("tray: cannot own the item's name: ") + (e->message ? e->message : e->name));
    return 0;
  }

  static int lostName(sd_bus_message* m, void* userdata, sd_bus_error*) {
    auto* self = static_cast<StatusNotifierItem*>(userdata);
    const char* name = nullptr;
    if (sd_bus_message_read(m, "s", &name) < 0 || !name || self->serviceName_ != name) return 0;
    Logger::app().notice("tray: the item lost its name on the session bus; asking for it again");
    sd_bus_request_name_async(self->bus_, nullptr, self->serviceName_.c_str(), 0, &StatusNotifierItem::nameRequested,
                              nullptr);
    self->registerWithWatcher();
    return 0;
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

  // Puts the drawing in the folder before the tray hears of the new name. One this item put there is
  // not looked at again while the folders are watched (an animation comes back to the same few icons at
  // every cycle, and a step then costs the tray's signal alone); without a watch it is looked for.
  // Bus mutex held.
  void placeIcon(const std::string& name, const std::string& svg) {
    const auto kept = iconsInFolder_.find(name);
    bool written = kept != iconsInFolder_.end() && kept->second == svg;
    if (written && watches_.empty()) {
      std::error_code ec;
      written = std::filesystem::exists(iconFolder_ / (name + ".svg"), ec);
    }
    if (!written) {
      written = writeIcon(iconFolder_, name, svg);
      if (written) {
        iconsInFolder_[name] = svg;
        watchFolders();
      }
    }
    std::lock_guard l(m_);
    if (!written) Logger::app().notice("tray: cannot write the icon " + name + " into " + iconFolder_.string());
    iconWritten_ = written ? name : std::string();
  }

  // Watches both folders the icons are written to for icons taken away. Bus mutex held.
  void watchFolders() {
    if (folderWatch_ < 0 || !watches_.empty()) return;
    constexpr std::uint32_t kGone = IN_DELETE | IN_MOVED_FROM | IN_DELETE_SELF | IN_MOVE_SELF;
    for (const auto& dir : {iconFolder_, iconFolder_ / "hicolor" / "scalable" / "status"}) {
      const int wd = ::inotify_add_watch(folderWatch_, dir.c_str(), kGone);
      if (wd < 0) {
        forgetWatches();
        return;
      }
      watches_.push_back(wd);
    }
  }

  void forgetWatches() {
    for (int wd : watches_) ::inotify_rm_watch(folderWatch_, wd);
    watches_.clear();
  }

  // Icons were taken out of a folder (or a folder went): they are written again when next shown, and the
  // one shown now at once. Bus mutex held.
  void iconsRemoved() {
    alignas(inotify_event) char buffer[4096];
    bool folderGone = false;
    for (;;) {
      const ssize_t n = ::read(folderWatch_, buffer, sizeof buffer);
      if (n <= 0) break;
      for (ssize_t at = 0; at < n;) {
        const auto* event = reinterpret_cast<const inotify_event*>(buffer + at);
        at += static_cast<ssize_t>(sizeof(inotify_event) + event->len);
        if (event->mask & IN_Q_OVERFLOW) {
          folderGone = true;
          continue;
        }
        if (event->mask & (IN_DELETE_SELF | IN_MOVE_SELF | IN_IGNORED)) {
          // A watch taken away here already is no news.
          folderGone |= std::find(watches_.begin(), watches_.end(), event->wd) != watches_.end();
          continue;
        }
        const std::string_view file = event->len ? std::string_view(event->name) : std::string_view();
        if (file.ends_with(".svg")) iconsInFolder_.erase(std::string(file.substr(0, file.size() - 4)));
      }
    }
    if (folderGone) {
      forgetWatches();
      iconsInFolder_.clear();
    }
    std::string name, svg;
    {
      std::lock_guard l(m_);
      if (!shown_ || iconWritten_.empty() || iconWritten_ != look_.iconName) return;
      name = look_.iconName;
      svg = look_.iconSvg;
    }
    if (!iconsInFolder_.contains(name)) placeIcon(name, svg);
  }

  void emitChanges() {
    bool icon, label, toolTip, title, status, menu;
    std::string labelText;
    std::string statusText;
    std::string iconName, iconSvg;
    std::uint32_t revision = 0;
    {
      std::lock_guard l(m_);
      icon = std::exchange(changedIcon_, false);
      menu = std::exchange(changedMenu_, false);
      revision = menuRevision_;
      iconName = look_.iconName;
      iconSvg = look_.iconSvg;
      label = std::exchange(changedLabel_, false);
      toolTip = std::exchange(changedToolTip_, false);
      title = std::exchange(changedTitle_, false);
      status = std::exchange(changedStatus_, false);
      labelText = look_.label;
      statusText = shown_ ? "Active" : "Passive";
    }
    if (icon && !iconName.empty()) placeIcon(iconName, iconSvg);
    if (icon) sd_bus_emit_signal(bus_, kItemPath, kItemInterface, "NewIcon", "");
    if (menu) sd_bus_emit_signal(bus_, kMenuPath, kMenuInterface, "LayoutUpdated", "ui", revision, 0);
    if (toolTip) sd_bus_emit_signal(bus_, kItemPath, kItemInterface, "NewToolTip", "");
    if (title) sd_bus_emit_signal(bus_, kItemPath, kItemInterface, "NewTitle", "");
    if (label)
      sd_bus_emit_signal(bus_, kItemPath, kItemInterface, "XAyatanaNewLabel", "ss", labelText.c_str(),
                         labelText.c_str());
    if (status) sd_bus_emit_signal(bus_, kItemPath, kItemInterface, "NewStatus", "s", statusText.c_str());
  }

  // A click or a menu's call: a person is at the tray, and what the tray asks next (a menu opening takes
  // a few round trips) is answered at once for a while, also while the look steps. Bus mutex held.
  void heardCall() {
    constexpr auto kListenAfterCall = std::chrono::seconds(2);
    listenUntil_ = std::chrono::steady_clock::now() + kListenAfterCall;
    if (stepping_) poke();
  }

  // Whether incoming calls wait for the look's next step (see setStepping). Bus mutex held.
  bool readsWaitForStep(std::chrono::steady_clock::time_point now) const {
    return stepping_ && now >= listenUntil_;
  }

  // A menu entry chosen in the tray, by its place in the menu (1 is the first).
  void chosen(int index) {
    int id = 0;
    {
      std::lock_guard l(m_);
      if (index < 1 || static_cast<std::size_t>(index) > menu_.size()) return;
      const StatusMenuEntry& e = menu_[static_cast<std::size_t>(index) - 1];
      if (e.label.empty() || !e.enabled) return;
      id = e.id;
    }
    std::weak_ptr<bool> alive = alive_;
    main_.post([this, alive, id] {
      if (auto a = alive.lock(); !a || !*a) return;
      if (onMenuEntry) onMenuEntry(id);
    });
  }

  static int menuMethod(sd_bus_message* m, void* userdata, sd_bus_error* error) {
    auto* self = static_cast<StatusNotifierItem*>(userdata);
    self->heardCall();
    const std::string member = sd_bus_message_get_member(m);
    if (member == "GetLayout") {
      std::int32_t parent = 0, depth = 0;
      if (int r = sd_bus_message_read(m, "ii", &parent, &depth); r < 0) return r;
      sd_bus_message* reply = nullptr;
      int r = sd_bus_message_new_method_return(m, &reply);
      {
        std::lock_guard l(self->m_);
        if (parent < 0 || static_cast<std::size_t>(parent) > self->menu_.size()) {
          sd_bus_message_unref(reply);
          return sd_bus_error_set(error, "com.canonical.dbusmenu.Error.NoSuchItem", "no such menu item");
        }
        if (r >= 0) r = sd_bus_message_append(reply, "u", self->menuRevision_);
        if (r >= 0) r = appendLayout(reply, parent, self->menu_, depth != 0);
      }
      if (r >= 0) r = sd_bus_send(nullptr, reply, nullptr);
      sd_bus_message_unref(reply);
      return r;
    }
    if (member == "GetGroupProperties") {
      // Read as one block and answered for each item of the menu at most once, in the order asked: a
      // call that names an item a million times gets one answer, not a reply the bus would drop the item
      // for.
      const void* block = nullptr;
      std::size_t bytes = 0;
      int r = sd_bus_message_read_array(m, 'i', &block, &bytes);
      if (r < 0) return r;
      const auto* asked = static_cast<const std::int32_t*>(block);
      const std::size_t count = bytes / sizeof(std::int32_t);
      sd_bus_message* reply = nullptr;
      r = sd_bus_message_new_method_return(m, &reply);
      {
        std::lock_guard l(self->m_);
        std::vector<std::int32_t> ids;
        std::vector<bool> seen(self->menu_.size() + 1, false);
        for (std::size_t i = 0; i < count && ids.size() < seen.size(); ++i) {
          const std::int32_t id = asked[i];
          if (id < 0 || static_cast<std::size_t>(id) >= seen.size() || seen[static_cast<std::size_t>(id)]) continue;
          seen[static_cast<std::size_t>(id)] = true;
          ids.push_back(id);
        }
        if (count == 0)
          for (std::size_t i = 0; i < seen.size(); ++i) ids.push_back(static_cast<std::int32_t>(i));
        if (r >= 0) r = sd_bus_message_open_container(reply, 'a', "(ia{sv})");
        for (std::int32_t id : ids) {
          if (r >= 0) r = sd_bus_message_open_container(reply, 'r', "ia{sv}");
          if (r >= 0) r = sd_bus_message_append_basic(reply, 'i', &id);
          if (r >= 0) r = appendItemProperties(reply, id, self->menu_);
          if (r >= 0) r = sd_bus_message_close_container(reply);
        }
        if (r >= 0) r = sd_bus_message_close_container(reply);
      }
      if (r >= 0) r = sd_bus_send(nullptr, reply, nullptr);
      sd_bus_message_unref(reply);
      return r;
    }
    if (member == "GetProperty")
      return sd_bus_error_set(error, "com.canonical.dbusmenu.Error.NotSupported", "ask with GetGroupProperties");
    if (member == "Event") {
      std::int32_t id = 0;
      const char* event = nullptr;
      if (int r = sd_bus_message_read(m, "is", &id, &event); r < 0) return r;
      if (event && std::strcmp(event, "clicked") == 0) self->chosen(id);
      return sd_bus_reply_method_return(m, "");
    }
    if (member == "EventGroup") {
      int r = sd_bus_message_enter_container(m, 'a', "(isvu)");
      while (r >= 0 && (r = sd_bus_message_enter_container(m, 'r', "isvu")) > 0) {
        std::int32_t id = 0;
        const char* event = nullptr;
        if ((r = sd_bus_message_read(m, "is", &id, &event)) < 0) break;
        if ((r = sd_bus_message_skip(m, "vu")) < 0) break;
        if ((r = sd_bus_message_exit_container(m)) < 0) break;
        if (event && std::strcmp(event, "clicked") == 0) self->chosen(id);
      }
      if (r < 0) return r;
      return sd_bus_reply_method_return(m, "ai", 0);
    }
    if (member == "AboutToShow") return sd_bus_reply_method_return(m, "b", 0);
    if (member == "AboutToShowGroup") return sd_bus_reply_method_return(m, "aiai", 0, 0);
    return sd_bus_reply_method_return(m, "");
  }

  static int menuProperty(sd_bus*, const char*, const char*, const char* name, sd_bus_message* reply, void*,
                          sd_bus_error*) {
    const std::string p = name;
    if (p == "Version") return sd_bus_message_append(reply, "u", 3u);
    if (p == "TextDirection") return sd_bus_message_append(reply, "s", "ltr");
    if (p == "Status") return sd_bus_message_append(reply, "s", "normal");
    return sd_bus_message_append(reply, "as", 0);  // IconThemePath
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
    self->heardCall();
    const std::string member = sd_bus_message_get_member(m);
    if (member == "Scroll") return sd_bus_reply_method_return(m, "");
    int x = 0, y = 0;
    sd_bus_message_read(m, "ii", &x, &y);
    self->clicked(member == "Activate" || member == "SecondaryActivate", x, y);
    return sd_bus_reply_method_return(m, "");
  }

  // The icon's pixels in the protocol's byte order, made once per picture: the steps of an animation come
  // back to the same few pictures, and a panel's host reads the item after each. m_ held.
  const IconBytes& bytesOf(const IconSizes& icon) {
    constexpr std::size_t kKeptPictures = 64;
    if (const auto it = pixmapBytes_.find(icon.get()); it != pixmapBytes_.end()) return it->second.second;
    if (pixmapBytes_.size() >= kKeptPictures) pixmapBytes_.clear();
    return pixmapBytes_.emplace(icon.get(), std::pair{icon, iconBytes(*icon)}).first->second.second;
  }

  static int property(sd_bus*, const char*, const char*, const char* name, sd_bus_message* reply, void* userdata,
                      sd_bus_error*) {
    auto* self = static_cast<StatusNotifierItem*>(userdata);
    std::lock_guard l(self->m_);
    const StatusItemLook& look = self->look_;
    const std::string_view p = name;
    if (p == "Category") return sd_bus_message_append(reply, "s", "Hardware");
    if (p == "Id") return sd_bus_message_append(reply, "s", self->id_.c_str());
    if (p == "Title")
      return sd_bus_message_append(reply, "s",
                                   look.accessibleName.empty() ? self->title_.c_str() : look.accessibleName.c_str());
    if (p == "Status") return sd_bus_message_append(reply, "s", self->shown_ ? "Active" : "Passive");
    if (p == "WindowId") return sd_bus_message_append(reply, "u", 0u);
    if (p == "ItemIsMenu") return sd_bus_message_append(reply, "b", 0);
    if (p == "Menu") return sd_bus_message_append(reply, "o", kMenuPath);
    // With our symbolic icon in place the tray draws that in its own colours; the pixels only stand in
    // where it could not be written.
    const bool named = !self->iconWritten_.empty() && self->iconWritten_ == look.iconName;
    if (p == "IconName") return sd_bus_message_append(reply, "s", named ? look.iconName.c_str() : "");
    if (p == "IconThemePath") return sd_bus_message_append(reply, "s", named ? self->iconFolder_.c_str() : "");
    if (p == "IconPixmap") {
      static const IconBytes kNoPixels;
      return appendPixmaps(reply, named || !look.icon ? kNoPixels : self->bytesOf(look.icon));
    }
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
    // OverlayIconName, AttentionIconName, AttentionMovieName: none.
    return sd_bus_message_append(reply, "s", "");
  }

  static const sd_bus_vtable kVtable[];
  static const sd_bus_vtable kMenuVtable[];

  RunLoop& main_;
  std::string id_, title_, address_, serviceName_;
  std::filesystem::path iconFolder_;
  const bool showsLabel_;
  std::shared_ptr<bool> alive_ = std::make_shared<bool>(true);
  // The connection, used by one thread at a time: the item's own, or one that publishes a change while the
  // item's thread waits.
  std::mutex busMutex_;
  sd_bus* bus_ = nullptr;
  // Whether the look steps (see setStepping), and the item's thread's answer to each change of it, by
  // count: the thread listens for reads as asked from the next wait on (bus mutex held).
  bool stepping_ = false;
  std::chrono::steady_clock::time_point listenUntil_{};  // see heardCall
  std::uint64_t steppingAsked_ = 0, steppingSeen_ = 0;
  std::condition_variable steppingHeard_;
  std::map<std::string, std::string> iconsInFolder_;  // the drawings this item wrote, by name (bus mutex held)
  int folderWatch_ = -1;                              // inotify on the icon folders, or -1
  std::vector<int> watches_;                          // its watches while both folders are watched (bus mutex held)
  int wake_ = -1;
  std::atomic<bool> stopping_{false};
  std::thread thread_;

  mutable std::mutex m_;
  StatusItemLook look_;
  std::string iconWritten_;  // the icon name whose drawing is in the folder
  // The pictures read as pixels so far, by drawing (kept alive here, so that an address names one picture).
  std::map<const std::vector<IconPixels>*, std::pair<IconSizes, IconBytes>> pixmapBytes_;
  std::vector<StatusMenuEntry> menu_;
  std::uint32_t menuRevision_ = 1;
  bool shown_ = false;
  bool changedIcon_ = false, changedLabel_ = false, changedToolTip_ = false, changedTitle_ = false,
       changedStatus_ = false, changedMenu_ = false;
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
    SD_BUS_PROPERTY("Menu", "o", &StatusNotifierItem::property, 0, SD_BUS_VTABLE_PROPERTY_CONST),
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

const sd_bus_vtable StatusNotifierItem::kMenuVtable[] = {
    SD_BUS_VTABLE_START(0),
    SD_BUS_PROPERTY("Version", "u", &StatusNotifierItem::menuProperty, 0, SD_BUS_VTABLE_PROPERTY_CONST),
    SD_BUS_PROPERTY("TextDirection", "s", &StatusNotifierItem::menuProperty, 0, SD_BUS_VTABLE_PROPERTY_CONST),
    SD_BUS_PROPERTY("Status", "s", &StatusNotifierItem::menuProperty, 0, SD_BUS_VTABLE_PROPERTY_CONST),
    SD_BUS_PROPERTY("IconThemePath", "as", &StatusNotifierItem::menuProperty, 0, SD_BUS_VTABLE_PROPERTY_CONST),
    SD_BUS_METHOD("GetLayout", "iias", "u(ia{sv}av)", &StatusNotifierItem::menuMethod, SD_BUS_VTABLE_UNPRIVILEGED),
    SD_BUS_METHOD("GetGroupProperties", "aias", "a(ia{sv})", &StatusNotifierItem::menuMethod,
                  SD_BUS_VTABLE_UNPRIVILEGED),
    SD_BUS_METHOD("GetProperty", "is", "v", &StatusNotifierItem::menuMethod, SD_BUS_VTABLE_UNPRIVILEGED),
    SD_BUS_METHOD("Event", "isvu", "", &StatusNotifierItem::menuMethod, SD_BUS_VTABLE_UNPRIVILEGED),
    SD_BUS_METHOD("EventGroup", "a(isvu)", "ai", &StatusNotifierItem::menuMethod, SD_BUS_VTABLE_UNPRIVILEGED),
    SD_BUS_METHOD("AboutToShow", "i", "b", &StatusNotifierItem::menuMethod, SD_BUS_VTABLE_UNPRIVILEGED),
    SD_BUS_METHOD("AboutToShowGroup", "ai", "aiai", &StatusNotifierItem::menuMethod, SD_BUS_VTABLE_UNPRIVILEGED),
    SD_BUS_SIGNAL("ItemsPropertiesUpdated", "a(ia{sv})a(ias)", 0),
    SD_BUS_SIGNAL("LayoutUpdated", "ui", 0),
    SD_BUS_SIGNAL("ItemActivationRequested", "iu", 0),
    SD_BUS_VTABLE_END};

}  // namespace

bool sameIcon(const IconSizes& a, const IconSizes& b) {
  if (a == b) return true;
  const bool aEmpty = !a || a->empty(), bEmpty = !b || b->empty();
  if (aEmpty || bEmpty) return aEmpty && bEmpty;
  return *a == *b;
}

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

std::string statusNotifierHostProgram(double timeoutSeconds) {
  sd_bus* bus = nullptr;
  if (sd_bus_open_user(&bus) < 0) return {};
  sd_bus_set_method_call_timeout(bus, static_cast<std::uint64_t>(timeoutSeconds * 1e6));
  sd_bus_error error = SD_BUS_ERROR_NULL;
  sd_bus_message* reply = nullptr;
  std::uint32_t pid = 0;
  if (sd_bus_call_method(bus, "org.freedesktop.DBus", "/org/freedesktop/DBus", "org.freedesktop.DBus",
                         "GetConnectionUnixProcessID", &error, &reply, "s", kWatcherService) >= 0)
    sd_bus_message_read(reply, "u", &pid);
  sd_bus_message_unref(reply);
  sd_bus_error_free(&error);
  sd_bus_flush_close_unref(bus);
  if (pid == 0) return {};
  std::ifstream comm("/proc/" + std::to_string(pid) + "/comm");
  std::string name;
  std::getline(comm, name);
  return name;
}

bool hostShowsLabels(std::string_view program) {
  // The process names as /proc gives them, cut at 15 characters.
  for (std::string_view host : {"gnome-shell", "indicator-appli", "ayatana-indicat"})
    if (program == host || (host.size() == 15 && program.starts_with(host))) return true;
  return false;
}

std::filesystem::path defaultTrayIconFolder() {
  if (const char* runtime = std::getenv("XDG_RUNTIME_DIR"); runtime && runtime[0] == '/')
    return std::filesystem::path(runtime) / "avrine" / "icons";
  if (const char* cache = std::getenv("XDG_CACHE_HOME"); cache && cache[0] == '/')
    return std::filesystem::path(cache) / "avrine" / "icons";
  if (const char* home = std::getenv("HOME"); home && home[0] == '/')
    return std::filesystem::path(home) / ".cache" / "avrine" / "icons";
  return std::filesystem::temp_directory_path() / ("avrine-icons-" + std::to_string(::getuid()));
}

std::unique_ptr<StatusItem> makeStatusNotifierItem(RunLoop& main, std::string id, std::string title,
                                                   StatusNotifierOptions options) {
  return std::make_unique<StatusNotifierItem>(main, std::move(id), std::move(title), std::move(options));
}

}  // namespace avrine
