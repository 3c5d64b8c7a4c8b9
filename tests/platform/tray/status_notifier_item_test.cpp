#include <gtest/gtest.h>
#include <poll.h>
#include <signal.h>
#include <spawn.h>
#include <sys/wait.h>
#include <systemd/sd-bus.h>
#include <unistd.h>

#include <algorithm>
#include <array>
#include <chrono>
#include <cstdint>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <map>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "platform/tray/status_item.h"
#include "tests/support/patience.h"
#include "tests/support/test_support.h"
#include "tests/support/waitable_run_loop.h"

extern char** environ;

namespace avrine::test_status_notifier_item {
namespace {

// A private session bus of our own on a Unix socket, ended with the test; at `socket` when given, so that
// another can take its place at the same address.
class PrivateBus {
 public:
  explicit PrivateBus(const std::filesystem::path& socket = {}) {
    int fds[2];
    if (::pipe(fds) != 0) return;
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    posix_spawn_file_actions_adddup2(&actions, fds[1], 1);
    posix_spawn_file_actions_addclose(&actions, fds[0]);
    char a0[] = "dbus-daemon", a1[] = "--session", a2[] = "--nofork", a3[] = "--print-address=1";
    std::string at = "--address=unix:path=" + socket.string();
    char* argv[] = {a0, a1, a2, a3, socket.empty() ? nullptr : at.data(), nullptr};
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

// An item on the bus at `address` that writes its icons under `dir`.
StatusNotifierOptions itemOptions(const std::string& address, const test::TempDir& dir, bool label = false) {
  StatusNotifierOptions options;
  options.busAddress = address;
  options.iconFolder = dir / "icons";
  options.showsLabel = label;
  return options;
}

// An item on a private bus beside a watcher, its icons in a folder of the test's own.
struct ItemOnBus {
  PrivateBus bus;
  std::optional<Watcher> watcher;
  FakeClock clock;
  test::WaitableLoop loop{clock};
  test::TempDir icons;
  std::unique_ptr<StatusItem> item;

  // False without a dbus-daemon.
  bool start() {
    if (bus.address().empty()) return false;
    watcher.emplace(bus.address());
    StatusNotifierOptions options;
    options.busAddress = bus.address();
    options.iconFolder = icons.path();
    item = makeStatusNotifierItem(loop, "avrine", "Avrine", options);
    return true;
  }
};

// The first size of the item's IconPixmap as the watcher reads it.
struct PixmapSeen {
  int width = 0, height = 0;
  std::vector<std::uint8_t> bytes;
  bool operator==(const PixmapSeen&) const = default;
};
PixmapSeen iconPixmapOf(Watcher& watcher) {
  PixmapSeen seen;
  sd_bus_error e = SD_BUS_ERROR_NULL;
  sd_bus_message* reply = nullptr;
  const void* bytes = nullptr;
  std::size_t size = 0;
  if (sd_bus_get_property(watcher.bus, watcher.registered.c_str(), "/StatusNotifierItem", "org.kde.StatusNotifierItem",
                          "IconPixmap", &e, &reply, "a(iiay)") >= 0 &&
      sd_bus_message_enter_container(reply, 'a', "(iiay)") > 0 &&
      sd_bus_message_enter_container(reply, 'r', "iiay") > 0 &&
      sd_bus_message_read(reply, "ii", &seen.width, &seen.height) >= 0 &&
      sd_bus_message_read_array(reply, 'y', &bytes, &size) >= 0 && bytes)
    seen.bytes.assign(static_cast<const std::uint8_t*>(bytes), static_cast<const std::uint8_t*>(bytes) + size);
  sd_bus_message_unref(reply);
  sd_bus_error_free(&e);
  return seen;
}

TEST(StatusNotifierItemTest, RegistersWithTheWatcherShowsItsLabelAndIconAndReportsClicks) {
  PrivateBus bus;
  if (bus.address().empty()) GTEST_SKIP() << "no dbus-daemon to run a private bus";
  Watcher watcher(bus.address());
  FakeClock clock;
  test::WaitableLoop loop(clock);
  StatusNotifierOptions options;
  options.busAddress = bus.address();
  options.showsLabel = true;
  auto item = makeStatusNotifierItem(loop, "avrine", "Avrine", options);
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
  look.icon = std::make_shared<const std::vector<IconPixels>>(
      std::vector<IconPixels>{IconPixels{2, 1, {0xff102030u, 0x00000000u}}});
  item->show(look);
  ASSERT_TRUE(watcher.serveUntil([&] { return !watcher.registered.empty(); }));
  EXPECT_TRUE(watcher.registered.starts_with("org.kde.StatusNotifierItem-"));

  EXPECT_EQ(watcher.stringProperty("XAyatanaLabel"), "74% · 2:05");
  EXPECT_EQ(watcher.stringProperty("Status"), "Active");
  EXPECT_EQ(watcher.stringProperty("Title"), "Avrine, Battery 74 percent");
  EXPECT_EQ(watcher.stringProperty("Id"), "avrine");

  // The icon travels as ARGB in network byte order; a picture shown again is read as it was, after another.
  const std::vector<std::uint8_t> first = {0xff, 0x10, 0x20, 0x30, 0, 0, 0, 0};
  EXPECT_EQ(iconPixmapOf(watcher), (PixmapSeen{2, 1, first}));
  StatusItemLook other = look;
  other.icon = std::make_shared<const std::vector<IconPixels>>(std::vector<IconPixels>{IconPixels{1, 1, {0x80ff0001u}}});
  item->show(other);
  EXPECT_EQ(iconPixmapOf(watcher), (PixmapSeen{1, 1, {0x80, 0xff, 0x00, 0x01}}));
  item->show(look);
  EXPECT_EQ(iconPixmapOf(watcher), (PixmapSeen{2, 1, first}));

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

// One item of a dbusmenu layout as the tray reads it.
struct MenuItemSeen {
  int id = 0;
  std::map<std::string, std::string> properties;  // every value as text
};

// Reads the children of the root from a GetLayout reply.
std::vector<MenuItemSeen> readLayout(sd_bus_message* m) {
  std::vector<MenuItemSeen> items;
  std::uint32_t revision = 0;
  int root = -1;
  if (sd_bus_message_read(m, "u", &revision) < 0 || sd_bus_message_enter_container(m, 'r', "ia{sv}av") < 0 ||
      sd_bus_message_read(m, "i", &root) < 0 || sd_bus_message_skip(m, "a{sv}") < 0 ||
      sd_bus_message_enter_container(m, 'a', "v") < 0)
    return items;
  while (sd_bus_message_enter_container(m, 'v', "(ia{sv}av)") > 0) {
    MenuItemSeen item;
    sd_bus_message_enter_container(m, 'r', "ia{sv}av");
    sd_bus_message_read(m, "i", &item.id);
    sd_bus_message_enter_container(m, 'a', "{sv}");
    while (sd_bus_message_enter_container(m, 'e', "sv") > 0) {
      const char* key = nullptr;
      sd_bus_message_read(m, "s", &key);
      char type = 0;
      const char* contents = nullptr;
      sd_bus_message_peek_type(m, &type, &contents);
      sd_bus_message_enter_container(m, 'v', contents);
      std::string value;
      if (contents[0] == 's') {
        const char* text = nullptr;
        sd_bus_message_read_basic(m, 's', &text);
        value = text;
      } else if (contents[0] == 'b') {
        int b = 0;
        sd_bus_message_read_basic(m, 'b', &b);
        value = b ? "true" : "false";
      } else if (contents[0] == 'i') {
        std::int32_t i = 0;
        sd_bus_message_read_basic(m, 'i', &i);
        value = std::to_string(i);
      }
      sd_bus_message_exit_container(m);
      sd_bus_message_exit_container(m);
      item.properties[key] = value;
    }
    sd_bus_message_exit_container(m);
    sd_bus_message_skip(m, "av");
    sd_bus_message_exit_container(m);
    sd_bus_message_exit_container(m);
    items.push_back(item);
  }
  return items;
}

TEST(StatusNotifierItemTest, NamesItsSymbolicIconAndExportsItsMenuWhoseEntriesReachTheApp) {
  ItemOnBus on;
  if (!on.start()) GTEST_SKIP() << "no dbus-daemon to run a private bus";
  Watcher& watcher = *on.watcher;
  const auto& icons = on.icons;
  auto& loop = on.loop;
  auto& item = on.item;
  EXPECT_FALSE(item->showsLabel()) << "a host not known to show labels";
  std::vector<int> chosen;
  item->onMenuEntry = [&](int id) { chosen.push_back(id); };

  const std::vector<StatusMenuEntry> menu = {{7, "Open_Avrine", true, std::nullopt},
                                             {0, "", true, std::nullopt},
                                             {9, "Charge Control", true, true},
                                             {11, "Top Up", false, false}};
  EXPECT_TRUE(item->setMenu(menu)) << "the tray shows this menu itself";
  StatusItemLook look;
  look.icon = std::make_shared<const std::vector<IconPixels>>(std::vector<IconPixels>{IconPixels{1, 1, {0xff000000u}}});
  look.iconName = "avrine-battery-75-symbolic";
  look.iconSvg = "<svg xmlns=\"http://www.w3.org/2000/svg\"/>";
  item->show(look);
  ASSERT_TRUE(watcher.serveUntil([&] { return !watcher.registered.empty(); }));
  ASSERT_TRUE(watcher.serveUntil([&] { return watcher.stringProperty("IconName") == look.iconName; }));
  EXPECT_EQ(watcher.stringProperty("IconThemePath"), icons.path().string());
  for (const auto& file : {icons / "avrine-battery-75-symbolic.svg",
                           icons.path() / "hicolor" / "scalable" / "status" / "avrine-battery-75-symbolic.svg"}) {
    std::ifstream in(file);
    EXPECT_EQ(std::string(std::istreambuf_iterator<char>(in), {}), look.iconSvg) << file;
  }
  // With the icon named, no pixels stand in for it.
  sd_bus_error e = SD_BUS_ERROR_NULL;
  sd_bus_message* reply = nullptr;
  ASSERT_GE(sd_bus_get_property(watcher.bus, watcher.registered.c_str(), "/StatusNotifierItem",
                                "org.kde.StatusNotifierItem", "IconPixmap", &e, &reply, "a(iiay)"),
            0);
  ASSERT_GE(sd_bus_message_enter_container(reply, 'a', "(iiay)"), 0);
  EXPECT_EQ(sd_bus_message_enter_container(reply, 'r', "iiay"), 0);
  reply = sd_bus_message_unref(reply);
  sd_bus_error_free(&e);

  // The menu, as a tray reads it.
  ASSERT_GE(sd_bus_get_property(watcher.bus, watcher.registered.c_str(), "/StatusNotifierItem",
                                "org.kde.StatusNotifierItem", "Menu", &e, &reply, "o"),
            0);
  const char* path = nullptr;
  ASSERT_GE(sd_bus_message_read(reply, "o", &path), 0);
  const std::string menuPath = path;
  reply = sd_bus_message_unref(reply);
  sd_bus_error_free(&e);
  ASSERT_GE(sd_bus_call_method(watcher.bus, watcher.registered.c_str(), menuPath.c_str(), "com.canonical.dbusmenu",
                               "GetLayout", &e, &reply, "iias", 0, -1, 0),
            0)
      << (e.message ? e.message : "");
  const auto items = readLayout(reply);
  reply = sd_bus_message_unref(reply);
  ASSERT_EQ(items.size(), 4u);
  EXPECT_EQ(items[0].properties.at("label"), "Open__Avrine") << "an underscore is no mnemonic";
  EXPECT_EQ(items[1].properties.at("type"), "separator");
  EXPECT_EQ(items[2].properties.at("label"), "Charge Control");
  EXPECT_EQ(items[2].properties.at("toggle-type"), "checkmark");
  EXPECT_EQ(items[2].properties.at("toggle-state"), "1");
  EXPECT_EQ(items[3].properties.at("toggle-state"), "0");
  EXPECT_EQ(items[3].properties.at("enabled"), "false");

  // A click on an entry reaches the app by the entry's own id; a disabled one and a separator do not.
  for (const auto& seen : {items[3], items[1], items[2]})
    ASSERT_GE(sd_bus_call_method(watcher.bus, watcher.registered.c_str(), menuPath.c_str(), "com.canonical.dbusmenu",
                                 "Event", &e, nullptr, "isvu", seen.id, "clicked", "i", 0, 0u),
              0);
  ASSERT_TRUE(loop.runUntil([&] { return !chosen.empty(); }));
  EXPECT_EQ(chosen, std::vector<int>{9});
  sd_bus_error_free(&e);
}

// The steps of an animation come back to the same few icons: each change sends one signal, a look that did
// not change sends none, and an icon taken out of the folder meanwhile is written there again (at once
// when it is the one shown).
TEST(StatusNotifierItemTest, EachChangeSendsItsSignalOnceAndAnUnchangedLookNone) {
  PrivateBus bus;
  if (bus.address().empty()) GTEST_SKIP() << "no dbus-daemon to run a private bus";
  Watcher watcher(bus.address());
  std::vector<std::string> signals;
  sd_bus_slot* match = nullptr;
  ASSERT_GE(sd_bus_add_match(
                watcher.bus, &match, "type='signal',interface='org.kde.StatusNotifierItem',path='/StatusNotifierItem'",
                [](sd_bus_message* m, void* userdata, sd_bus_error*) {
                  static_cast<std::vector<std::string>*>(userdata)->push_back(sd_bus_message_get_member(m));
                  return 0;
                },
                &signals),
            0);
  FakeClock clock;
  test::WaitableLoop loop(clock);
  test::TempDir icons;
  StatusNotifierOptions options;
  options.busAddress = bus.address();
  options.iconFolder = icons.path();
  auto item = makeStatusNotifierItem(loop, "avrine", "Avrine", options);
  const auto lookOf = [](int level, const std::string& toolTip) {
    StatusItemLook look;
    look.iconName = "avrine-battery-" + std::to_string(level) + "-charging-symbolic";
    look.iconSvg = "<svg xmlns=\"http://www.w3.org/2000/svg\"><!-- " + std::to_string(level) + " --></svg>";
    look.toolTipTitle = toolTip;
    return look;
  };
  item->show(lookOf(50, "Charging"));
  ASSERT_TRUE(watcher.serveUntil([&] { return !watcher.registered.empty(); }));
  ASSERT_TRUE(watcher.serveUntil([&] { return watcher.stringProperty("IconName") == lookOf(50, "").iconName; }));
  // The first look's signals end with its status.
  ASSERT_TRUE(watcher.serveUntil([&] { return !signals.empty() && signals.back() == "NewStatus"; }));
  signals.clear();

  // Each step waited for: changes that come faster than they are sent may go out as one.
  item->show(lookOf(60, "Charging"));
  ASSERT_TRUE(watcher.serveUntil([&] { return watcher.stringProperty("IconName") == lookOf(60, "").iconName; }));
  std::filesystem::remove(icons / (lookOf(50, "").iconName + ".svg"));
  item->show(lookOf(50, "Charging"));
  ASSERT_TRUE(watcher.serveUntil([&] { return watcher.stringProperty("IconName") == lookOf(50, "").iconName; }));
  item->show(lookOf(50, "Charging"));
  item->show(lookOf(50, "Charged"));
  ASSERT_TRUE(watcher.serveUntil([&] { return signals.size() >= 3; }));
  EXPECT_EQ(signals, (std::vector<std::string>{"NewIcon", "NewIcon", "NewToolTip"}));
  // The folder is watched: the removed icon is written again as soon as the item hears of it.
  const auto drawn = [&](int level) {
    std::ifstream in(icons / (lookOf(level, "").iconName + ".svg"));
    return std::string(std::istreambuf_iterator<char>(in), {}) == lookOf(level, "").iconSvg;
  };
  EXPECT_TRUE(watcher.serveUntil([&] { return drawn(50); }));
  EXPECT_TRUE(drawn(60));
  // The icon shown now, taken away, is put back without a new look: the tray may ask for it any time.
  std::filesystem::remove(icons / (lookOf(50, "").iconName + ".svg"));
  EXPECT_TRUE(watcher.serveUntil([&] { return drawn(50); }));
  sd_bus_slot_unref(match);
}

// While the look steps (an animation), a read of the item waits for the next change and gets that change's
// look, so that the item's thread does not wake for each of a panel host's reads; once stepping ends the
// item answers at once again.
TEST(StatusNotifierItemTest, WhileSteppingAReadIsAnsweredAtTheNextChangeWithItsLook) {
  ItemOnBus on;
  if (!on.start()) GTEST_SKIP() << "no dbus-daemon to run a private bus";
  Watcher& watcher = *on.watcher;
  auto& item = on.item;
  const auto nameOf = [](int level) { return "avrine-battery-" + std::to_string(level) + "-charging-symbolic"; };
  const auto lookOf = [&](int level) {
    StatusItemLook look;
    look.iconName = nameOf(level);
    look.iconSvg = "<svg xmlns=\"http://www.w3.org/2000/svg\"><!-- " + std::to_string(level) + " --></svg>";
    return look;
  };
  item->show(lookOf(0));
  ASSERT_TRUE(watcher.serveUntil([&] { return !watcher.registered.empty(); }));
  ASSERT_TRUE(watcher.serveUntil([&] { return watcher.stringProperty("IconName") == nameOf(0); }));

  struct Read {
    bool answered = false;
    std::string iconName;
  };
  const auto askIconName = [&](Read& read) {
    return sd_bus_call_method_async(
        watcher.bus, nullptr, watcher.registered.c_str(), "/StatusNotifierItem", "org.freedesktop.DBus.Properties",
        "Get",
        [](sd_bus_message* m, void* userdata, sd_bus_error*) {
          auto* r = static_cast<Read*>(userdata);
          const char* value = nullptr;
          if (!sd_bus_message_is_method_error(m, nullptr) && sd_bus_message_read(m, "v", "s", &value) >= 0 && value)
            r->iconName = value;
          r->answered = true;
          return 0;
        },
        &read, "ss", "org.kde.StatusNotifierItem", "IconName");
  };

  item->setStepping(true);
  Read during;
  ASSERT_GE(askIconName(during), 0);
  // A call to the bus itself, answered after the read went out to the item.
  sd_bus_error e = SD_BUS_ERROR_NULL;
  sd_bus_message* owner = nullptr;
  ASSERT_GE(sd_bus_call_method(watcher.bus, "org.freedesktop.DBus", "/org/freedesktop/DBus", "org.freedesktop.DBus",
                               "GetNameOwner", &e, &owner, "s", watcher.registered.c_str()),
            0);
  sd_bus_message_unref(owner);
  sd_bus_error_free(&e);
  // The steps go on until the read is answered; each answer tells the look of a step after the read.
  std::vector<std::string> shown;
  const auto stepUntil = [&](const bool& answered) {
    const auto deadline = std::chrono::steady_clock::now() + test::kPatience;
    while (!answered && std::chrono::steady_clock::now() < deadline) {
      const int level = static_cast<int>(shown.size() % 10) * 10 + 10;
      item->show(lookOf(level));
      shown.push_back(nameOf(level));
      while (sd_bus_process(watcher.bus, nullptr) > 0) {
      }
      if (!answered) sd_bus_wait(watcher.bus, 100'000);
    }
    return answered;
  };
  ASSERT_TRUE(stepUntil(during.answered));
  EXPECT_NE(during.iconName, nameOf(0)) << "not answered with the look before the read";
  EXPECT_NE(std::find(shown.begin(), shown.end(), during.iconName), shown.end()) << during.iconName;

  // A click reaches the app by the next step.
  std::optional<ScreenPoint> clicked;
  item->onActivate = [&](std::optional<ScreenPoint> at) { clicked = at; };
  bool activated = false;
  ASSERT_GE(sd_bus_call_method_async(
                watcher.bus, nullptr, watcher.registered.c_str(), "/StatusNotifierItem", "org.kde.StatusNotifierItem",
                "Activate",
                [](sd_bus_message*, void* userdata, sd_bus_error*) {
                  *static_cast<bool*>(userdata) = true;
                  return 0;
                },
                &activated, "ii", 640, 12),
            0);
  ASSERT_TRUE(stepUntil(activated));
  ASSERT_TRUE(on.loop.runUntil([&] { return clicked.has_value(); }));
  EXPECT_EQ(*clicked, (ScreenPoint{640, 12}));

  // Stepping over: a read is answered with no change to wait for.
  item->setStepping(false);
  Read after;
  ASSERT_GE(askIconName(after), 0);
  ASSERT_TRUE(watcher.serveUntil([&] { return after.answered; }));
  EXPECT_EQ(after.iconName, shown.back());
}

// One call that asks for the menu's items a million times gets each item once (and nothing it does not
// have), and leaves the item on the bus.
TEST(StatusNotifierItemTest, AFloodOfIdsIsAnsweredOnceEach) {
  test::TempDir dir;
  PrivateBus bus;
  if (bus.address().empty()) GTEST_SKIP() << "no dbus-daemon to run a private bus";
  auto watcher = std::make_unique<Watcher>(bus.address());
  FakeClock clock;
  test::WaitableLoop loop(clock);
  auto item = makeStatusNotifierItem(loop, "avrine", "Avrine", itemOptions(bus.address(), dir));
  item->setMenu({{7, "Open Avrine", true, std::nullopt}, {9, "Charge Control", true, true}});
  ASSERT_TRUE(watcher->serveUntil([&] { return !watcher->registered.empty(); }));

  std::vector<std::int32_t> ids(1'000'000);
  for (std::size_t i = 0; i < ids.size(); ++i) ids[i] = std::array{2, 0, 2, 99, -1, 1}[i % 6];
  sd_bus_message* call = nullptr;
  ASSERT_GE(sd_bus_message_new_method_call(watcher->bus, &call, watcher->registered.c_str(), "/MenuBar",
                                           "com.canonical.dbusmenu", "GetGroupProperties"),
            0);
  ASSERT_GE(sd_bus_message_append_array(call, 'i', ids.data(), ids.size() * sizeof(std::int32_t)), 0);
  ASSERT_GE(sd_bus_message_append(call, "as", 0), 0);
  sd_bus_error e = SD_BUS_ERROR_NULL;
  sd_bus_message* reply = nullptr;
  ASSERT_GE(sd_bus_call(watcher->bus, call, static_cast<std::uint64_t>(test::kPatienceSeconds * 1e6), &e, &reply), 0)
      << (e.message ? e.message : "");
  std::vector<std::int32_t> answered;
  ASSERT_GE(sd_bus_message_enter_container(reply, 'a', "(ia{sv})"), 0);
  while (sd_bus_message_enter_container(reply, 'r', "ia{sv}") > 0) {
    std::int32_t id = 0;
    ASSERT_GE(sd_bus_message_read(reply, "i", &id), 0);
    ASSERT_GE(sd_bus_message_skip(reply, "a{sv}"), 0);
    ASSERT_GE(sd_bus_message_exit_container(reply), 0);
    answered.push_back(id);
  }
  EXPECT_EQ(answered, (std::vector<std::int32_t>{2, 0, 1}));
  sd_bus_message_unref(reply);
  sd_bus_message_unref(call);
  sd_bus_error_free(&e);
  ASSERT_GE(sd_bus_call_method(watcher->bus, watcher->registered.c_str(), "/MenuBar", "com.canonical.dbusmenu",
                               "GetLayout", &e, &reply, "iias", 0, -1, 0),
            0)
      << "still on the bus";
  reply = sd_bus_message_unref(reply);
  sd_bus_error_free(&e);

}

// A tray that restarts (the panel reloads) brings a new watcher, with which the item registers. The session
// bus that goes away and comes back at its address (it restarted, or it dropped the item): the item connects
// again, registers with the watcher there, and shows its newest look and answers its clicks as before.
TEST(StatusNotifierItemTest, RegistersAgainWithANewWatcherAndAfterItsBusConnectionIsLost) {
  test::TempDir dir;
  const std::filesystem::path socket = dir / "bus";
  auto bus = std::make_unique<PrivateBus>(socket);
  if (bus->address().empty()) GTEST_SKIP() << "no dbus-daemon to run a private bus";
  // The address without the bus's id, as a session names its bus: the bus that comes back has another.
  const std::string address = "unix:path=" + socket.string();
  auto watcher = std::make_unique<Watcher>(address);
  FakeClock clock;
  test::WaitableLoop loop(clock);
  auto item = makeStatusNotifierItem(loop, "avrine", "Avrine", itemOptions(address, dir, true));
  bool clicked = false;
  item->onActivate = [&](std::optional<ScreenPoint>) { clicked = true; };
  StatusItemLook look;
  look.label = "74%";
  item->show(look);
  ASSERT_TRUE(watcher->serveUntil([&] { return !watcher->registered.empty(); }));
  watcher.reset();
  watcher = std::make_unique<Watcher>(address);
  ASSERT_TRUE(watcher->serveUntil([&] { return !watcher->registered.empty(); })) << "registered with the new watcher";
  EXPECT_EQ(watcher->stringProperty("XAyatanaLabel"), "74%");

  watcher.reset();
  bus.reset();
  look.label = "73%";
  item->show(look);  // while the bus is away
  bus = std::make_unique<PrivateBus>(socket);
  ASSERT_FALSE(bus->address().empty());
  watcher = std::make_unique<Watcher>(address);
  ASSERT_TRUE(watcher->serveUntil([&] { return !watcher->registered.empty(); })) << "registered again";
  EXPECT_TRUE(watcher->registered.starts_with("org.kde.StatusNotifierItem-"));
  EXPECT_EQ(watcher->stringProperty("XAyatanaLabel"), "73%");
  EXPECT_EQ(watcher->stringProperty("Status"), "Active");
  sd_bus_call_method(watcher->bus, watcher->registered.c_str(), "/StatusNotifierItem", "org.kde.StatusNotifierItem",
                     "Activate", nullptr, nullptr, "ii", 0, 0);
  EXPECT_TRUE(loop.runUntil([&] { return clicked; }));
}

TEST(StatusItemTest, OnlyHostsKnownToShowLabelsGetTheLabel) {
  for (const auto& [program, shows] : std::vector<std::pair<std::string, bool>>{{"gnome-shell", true},
                                                                                {"indicator-appli", true},
                                                                                {"ayatana-indicator-application", true},
                                                                                {"plasmashell", false},
                                                                                {"xfce4-panel", false},
                                                                                {"panel-6-systray", false},
                                                                                {"lxqt-panel", false},
                                                                                {"", false}})
    EXPECT_EQ(hostShowsLabels(program), shows) << program;
}

}  // namespace
}  // namespace avrine::test_status_notifier_item
