#include <gtest/gtest.h>
#include <poll.h>
#include <signal.h>
#include <spawn.h>
#include <sys/wait.h>
#include <systemd/sd-bus.h>
#include <unistd.h>

#include <chrono>
#include <string>

#include "platform/tray/status_item.h"
#include "tests/support/patience.h"
#include "tests/support/waitable_run_loop.h"

extern char** environ;

namespace avrine {
namespace {

// A private session bus of our own on a Unix socket, ended with the test.
class PrivateBus {
 public:
  PrivateBus() {
    int fds[2];
    if (::pipe(fds) != 0) return;
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    posix_spawn_file_actions_adddup2(&actions, fds[1], 1);
    posix_spawn_file_actions_addclose(&actions, fds[0]);
    char a0[] = "dbus-daemon", a1[] = "--session", a2[] = "--nofork", a3[] = "--print-address=1";
    char* argv[] = {a0, a1, a2, a3, nullptr};
    if (posix_spawnp(&pid_, "dbus-daemon", &actions, nullptr, argv, environ) != 0) pid_ = -1;
    posix_spawn_file_actions_destroy(&actions);
    ::close(fds[1]);
    // The daemon prints its address once it listens.
    pollfd p{fds[0], POLLIN, 0};
    char buf[512];
    while (pid_ > 0 && address_.find('\n') == std::string::npos &&
           ::poll(&p, 1, static_cast<int>(test::kPatienceSeconds * 1000)) > 0) {
      const auto n = ::read(fds[0], buf, sizeof buf);
      if (n <= 0) break;
      address_.append(buf, static_cast<std::size_t>(n));
    }
    ::close(fds[0]);
    if (auto nl = address_.find('\n'); nl != std::string::npos) address_.resize(nl);
  }
  ~PrivateBus() {
    if (pid_ > 0) {
      ::kill(pid_, SIGTERM);
      ::waitpid(pid_, nullptr, 0);
    }
  }
  const std::string& address() const { return address_; }

 private:
  pid_t pid_ = -1;
  std::string address_;
};

// The tray's side: a StatusNotifierWatcher that records who registers.
struct Watcher {
  sd_bus* bus = nullptr;
  sd_bus_slot* slot = nullptr;
  std::string registered;

  static int registerItem(sd_bus_message* m, void* userdata, sd_bus_error*) {
    const char* name = nullptr;
    if (sd_bus_message_read(m, "s", &name) >= 0 && name) static_cast<Watcher*>(userdata)->registered = name;
    return sd_bus_reply_method_return(m, "");
  }
  static constexpr sd_bus_vtable kVtable[] = {
      SD_BUS_VTABLE_START(0),
      SD_BUS_METHOD("RegisterStatusNotifierItem", "s", "", &Watcher::registerItem, SD_BUS_VTABLE_UNPRIVILEGED),
      SD_BUS_VTABLE_END};

  explicit Watcher(const std::string& address) {
    sd_bus_new(&bus);
    sd_bus_set_address(bus, address.c_str());
    sd_bus_set_bus_client(bus, 1);
    sd_bus_start(bus);
    sd_bus_add_object_vtable(bus, &slot, "/StatusNotifierWatcher", "org.kde.StatusNotifierWatcher", kVtable, this);
    sd_bus_request_name(bus, "org.kde.StatusNotifierWatcher", 0);
  }
  ~Watcher() {
    sd_bus_slot_unref(slot);
    sd_bus_flush_close_unref(bus);
  }

  // Serves the bus until `done` holds.
  template <class F>
  bool serveUntil(F done) {
    const auto deadline = std::chrono::steady_clock::now() + test::kPatience;
    while (!done()) {
      if (std::chrono::steady_clock::now() > deadline) return false;
      while (sd_bus_process(bus, nullptr) > 0) {
      }
      if (done()) break;
      sd_bus_wait(bus, 100'000);
    }
    return true;
  }

  std::string stringProperty(const char* name) {
    sd_bus_error e = SD_BUS_ERROR_NULL;
    char* value = nullptr;
    sd_bus_get_property_string(bus, registered.c_str(), "/StatusNotifierItem", "org.kde.StatusNotifierItem", name, &e,
                               &value);
    sd_bus_error_free(&e);
    std::string out = value ? value : "";
    free(value);
    return out;
  }
};

TEST(StatusNotifierItemTest, RegistersWithTheWatcherShowsItsLabelAndIconAndReportsClicks) {
  PrivateBus bus;
  if (bus.address().empty()) GTEST_SKIP() << "no dbus-daemon to run a private bus";
  Watcher watcher(bus.address());
  FakeClock clock;
  test::WaitableLoop loop(clock);
  auto item = makeStatusNotifierItem(loop, "avrine", "Avrine", bus.address());
  EXPECT_EQ(item->kind(), StatusItem::Kind::statusNotifierItem);
  EXPECT_TRUE(item->showsLabel());
  std::optional<ScreenPoint> clicked;
  bool menu = false;
  item->onActivate = [&](std::optional<ScreenPoint> at) { clicked = at; };
  item->onContextMenu = [&](std::optional<ScreenPoint>) { menu = true; };

  StatusItemLook look;
  look.label = "74% · 2:05";
  look.toolTipTitle = "Avrine";
  look.toolTipBody = "2 h 5 min left";
  look.accessibleName = "Avrine, Battery 74 percent";
  look.icon = {IconPixels{2, 1, {0xff102030u, 0x00000000u}}};
  item->show(look);
  ASSERT_TRUE(watcher.serveUntil([&] { return !watcher.registered.empty(); }));
  EXPECT_TRUE(watcher.registered.starts_with("org.kde.StatusNotifierItem-"));

  EXPECT_EQ(watcher.stringProperty("XAyatanaLabel"), "74% · 2:05");
  EXPECT_EQ(watcher.stringProperty("Status"), "Active");
  EXPECT_EQ(watcher.stringProperty("Title"), "Avrine, Battery 74 percent");
  EXPECT_EQ(watcher.stringProperty("Id"), "avrine");

  // The icon travels as ARGB in network byte order.
  sd_bus_error e = SD_BUS_ERROR_NULL;
  sd_bus_message* reply = nullptr;
  ASSERT_GE(sd_bus_get_property(watcher.bus, watcher.registered.c_str(), "/StatusNotifierItem",
                                "org.kde.StatusNotifierItem", "IconPixmap", &e, &reply, "a(iiay)"),
            0);
  int w = 0, h = 0;
  const void* bytes = nullptr;
  std::size_t size = 0;
  ASSERT_GE(sd_bus_message_enter_container(reply, 'a', "(iiay)"), 0);
  ASSERT_GE(sd_bus_message_enter_container(reply, 'r', "iiay"), 0);
  ASSERT_GE(sd_bus_message_read(reply, "ii", &w, &h), 0);
  ASSERT_GE(sd_bus_message_read_array(reply, 'y', &bytes, &size), 0);
  EXPECT_EQ(w, 2);
  EXPECT_EQ(h, 1);
  ASSERT_EQ(size, 8u);
  const auto* b = static_cast<const unsigned char*>(bytes);
  EXPECT_EQ(b[0], 0xff);
  EXPECT_EQ(b[1], 0x10);
  EXPECT_EQ(b[3], 0x30);
  sd_bus_message_unref(reply);
  sd_bus_error_free(&e);

  // A click from the tray reaches the main loop with its point.
  sd_bus_call_method(watcher.bus, watcher.registered.c_str(), "/StatusNotifierItem", "org.kde.StatusNotifierItem",
                     "Activate", nullptr, nullptr, "ii", 640, 12);
  sd_bus_call_method(watcher.bus, watcher.registered.c_str(), "/StatusNotifierItem", "org.kde.StatusNotifierItem",
                     "ContextMenu", nullptr, nullptr, "ii", 0, 0);
  ASSERT_TRUE(loop.runUntil([&] { return clicked.has_value() && menu; }));
  ASSERT_TRUE(clicked.has_value());
  EXPECT_EQ(*clicked, (ScreenPoint{640, 12}));
  EXPECT_TRUE(menu);

  item->hide();
  EXPECT_FALSE(item->isShown());
  ASSERT_TRUE(watcher.serveUntil([&] { return watcher.stringProperty("Status") == "Passive"; }));
}

TEST(StatusItemTest, KindsHaveStableNames) {
  EXPECT_STREQ(kindName(StatusItem::Kind::statusNotifierItem), "statusNotifierItem");
  EXPECT_STREQ(kindName(StatusItem::Kind::systemTray), "systemTray");
}

}  // namespace
}  // namespace avrine
