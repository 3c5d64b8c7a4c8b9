/*
 * Builds a small copy of the class/net tree in a temporary folder and compares what
 * LinuxInterfaceReader makes of it. The reader takes the root folder as an argument, so the tests
 * need no real network devices and can include counters that are malformed or would block.
 */
#include <gtest/gtest.h>
#include <sys/stat.h>

#include <algorithm>

#include "platform/net/interface_reader.h"
#include "tests/support/test_support.h"

namespace avrine::test_linux_interface_reader {
namespace {

// The counters and the state are the raw text of their files, line break included, so that a row
// can also hold a counter that is not a number.
struct Interface {
  std::string name;
  std::string kind;  // "wifi", "ethernet", "loopback", "virtual"
  std::string rx, tx, state;
};

TEST(LinuxInterfaceReader, ClassifiesAndReadsEveryInterfaceWithCounters) {
  test::TempDir dir;
  const auto net = dir.path() / "class/net";
  const Interface tree[] = {
      {"wlp2s0", "wifi", "1000\n", "200\n", "up\n"},
      {"enp0s31f6", "ethernet", "50\n", "60\n", "down\n"},
      {"lo", "loopback", "999\n", "999\n", "unknown\n"},
      {"veth1", "virtual", "7\n", "8\n", "up\n"},
      {"broken", "ethernet", "not a number\n", "1\n", "up\n"},
      {"negative", "ethernet", "-5\n", "1\n", "up\n"},  // no counter, rather than one wrapped around
  };
  for (const auto& i : tree) {
    const auto d = net / i.name;
    test::writeFile(d / "statistics/rx_bytes", i.rx);
    test::writeFile(d / "statistics/tx_bytes", i.tx);
    test::writeFile(d / "operstate", i.state);
    // Type 772 is loopback and 1 is Ethernet. Wi-Fi has type 1 too, so the wireless folder is what
    // sets it apart.
    test::writeFile(d / "type", i.kind == "loopback" ? "772\n" : "1\n");
    if (i.kind == "wifi") std::filesystem::create_directories(d / "wireless");
    if (i.kind == "wifi" || i.kind == "ethernet") std::filesystem::create_directories(d / "device");
  }
  LinuxInterfaceReader reader(dir.path());
  auto list = reader.interfaces();
  ASSERT_TRUE(list);
  // A directory is listed in no fixed order, so the list is sorted by name before it is compared.
  std::sort(list->begin(), list->end(), [](const auto& a, const auto& b) { return a.name < b.name; });
  // The rows "broken" and "negative" are missing altogether, although their tx counters are fine.
  // Of the states, "up" gives true, while "down" and "unknown" give false.
  const std::vector<NetInterface> want = {
      {"enp0s31f6", NetworkLink::ethernet, 50, 60, false},
      {"lo", std::nullopt, 999, 999, false},
      {"veth1", std::nullopt, 7, 8, true},  // no device behind it: not a physical link
      {"wlp2s0", NetworkLink::wifi, 1000, 200, true},
  };
  EXPECT_EQ(*list, want);

  // Without a class/net folder the result is an empty optional, which is distinct from an empty
  // list.
  EXPECT_FALSE(LinuxInterfaceReader(dir.path() / "nowhere").interfaces());
}

// Something that blocks where a counter should be (a FIFO no one writes to) neither hangs the read nor
// costs the other interfaces their counters.
TEST(LinuxInterfaceReader, AFifoInPlaceOfACounterIsSkippedWithoutBlocking) {
  test::TempDir dir;
  const auto net = dir.path() / "class/net";
  for (const char* name : {"eth0", "eth1"}) {
    test::writeFile(net / name / "statistics/tx_bytes", "1\n");
    test::writeFile(net / name / "operstate", "up\n");
  }
  test::writeFile(net / "eth0/statistics/rx_bytes", "5\n");
  ASSERT_EQ(::mkfifo((net / "eth1/statistics/rx_bytes").c_str(), 0600), 0);

  const auto list = LinuxInterfaceReader(dir.path()).interfaces();
  ASSERT_TRUE(list);
  // The FIFO costs eth1 its whole entry, even though its tx_bytes could be read.
  ASSERT_EQ(list->size(), 1u);
  EXPECT_EQ(list->front().name, "eth0");
  EXPECT_EQ(list->front().bytesIn, 5u);
}

}  // namespace
}  // namespace avrine::test_linux_interface_reader
