/*
 * Writes made-up sys and proc trees and checks the network path derived from them: default routes
 * name the interfaces, and the files of each interface tell its kind and whether it is up. A last
 * test reads signal levels from a wireless table in the same manner.
 */
#include "platform/net/network_path.h"

#include <gtest/gtest.h>

#include "tests/support/test_support.h"

namespace avrine::test_network_path {
namespace {

namespace fs = std::filesystem;

class PathFromRoutesTest : public ::testing::Test {
 protected:
  // The device and wireless folders matter by being there; nothing is put in them.
  void interface(const std::string& name, const std::string& type, bool device, bool wireless,
                 const std::string& state) {
    const auto dir = root / "sys/class/net" / name;
    test::writeFile(dir / "type", type + "\n");
    test::writeFile(dir / "operstate", state + "\n");
    if (device) fs::create_directories(dir / "device");
    if (wireless) fs::create_directories(dir / "wireless");
  }
  // Both tables are rewritten on each call, so routes from an earlier call do not linger, and
  // leaving out v6 empties the IPv6 table. The IPv4 table gets its heading line, as the kernel's
  // has one.
  void routes(const std::string& v4, const std::string& v6 = "") {
    test::writeFile(root / "proc/net/route",
                    "Iface\tDestination\tGateway \tFlags\tRefCnt\tUse\tMetric\tMask\t\tMTU\tWindow\tIRTT\n" + v4);
    test::writeFile(root / "proc/net/ipv6_route", v6);
  }
  NetworkPath path() { return pathFromRoutes(root / "sys", root / "proc"); }

  test::TempDir root;
};

TEST_F(PathFromRoutesTest, InterfacesOfTheDefaultRoutesByMetric) {
  interface("wlp2s0", "1", true, true, "up");
  interface("enp0s31f6", "1", true, false, "up");
  interface("tun0", "65534", false, false, "unknown");
  interface("lo", "772", false, false, "unknown");
  // The first two rows have destination and mask zero, which makes them default routes; the third
  // is for a local subnet. Wired comes first in the result because its metric of 100 is lower than
  // 600, although its row comes second.
  routes(
      "wlp2s0\t00000000\t0100A8C0\t0003\t0\t0\t600\t00000000\t0\t0\t0\n"
      "enp0s31f6\t00000000\t0101A8C0\t0003\t0\t0\t100\t00000000\t0\t0\t0\n"
      "wlp2s0\t0000A8C0\t00000000\t0001\t0\t0\t600\t00FFFFFF\t0\t0\t0\n");
  EXPECT_EQ(path(), (NetworkPath{true, {PathInterfaceType::wiredEthernet, PathInterfaceType::wifi}, false}));

  // The IPv6 table has no heading and is in hexadecimal, so metric 00000032 is 50. The tunnel, of
  // type 65534, counts as other, and the default route on lo adds nothing to the path.
  routes("",
         "00000000000000000000000000000000 00 00000000000000000000000000000000 00 "
         "fe800000000000000000000000000001 00000032 00000001 00000000 00000003 tun0\n"
         "00000000000000000000000000000000 00 00000000000000000000000000000000 00 "
         "00000000000000000000000000000000 ffffffff 00000001 00000000 00200200 lo\n");
  EXPECT_EQ(path(), (NetworkPath{true, {PathInterfaceType::other}, false}));
}

TEST_F(PathFromRoutesTest, NoDefaultRouteOrALinkThatIsDownIsNoPath) {
  interface("wlp2s0", "1", true, true, "down");
  // The default route itself is valid here; the interface being down is what leaves no path.
  routes("wlp2s0\t00000000\t0100A8C0\t0003\t0\t0\t600\t00000000\t0\t0\t0\n");
  EXPECT_EQ(path(), NetworkPath{});
  routes("");
  EXPECT_EQ(path(), NetworkPath{});
}

TEST(WirelessLevelTest, SignalOfTheInterfaceInProcNetWireless) {
  test::TempDir proc;
  // The level is the third value after the colon, written with a trailing dot, and a name may have
  // spaces before it.
  test::writeFile(proc / "net/wireless",
                  "Inter-| sta-|   Quality        |   Discarded packets               | Missed | WE\n"
                  " face | tus | link level noise |  nwid  crypt   frag  retry   misc | beacon | 22\n"
                  "wlp2s0: 0000   58.  -52.  -256        0      0      0      0     13        0\n"
                  " wlan1: 0000   20.  -90.  -256        0      0      0      0      0        0\n");
  EXPECT_EQ(wirelessLevel(proc.path(), "wlan1"), -90);
  // An empty name picks the first interface in this table, and a name that is not listed gives no
  // value.
  EXPECT_EQ(wirelessLevel(proc.path(), ""), -52);
  EXPECT_EQ(wirelessLevel(proc.path(), "eth0"), std::nullopt);
}

}  // namespace
}  // namespace avrine::test_network_path
