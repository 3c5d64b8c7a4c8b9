/*
 * Tests how traffic per process is put together from the byte counts of sockets, and that the
 * simulated source agrees with itself. A fake process folder checks the join of sockets to
 * processes, and a real loopback connection checks what the socket diagnostics leave out. For
 * SimTrafficTool, the apps' listing, the link's counters and the traffic between two moments come
 * from separate calls but describe the same traffic, so the tests hold them against each other.
 */
#include <arpa/inet.h>
#include <gtest/gtest.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

#include <map>
#include <sstream>
#include <string>

#include "platform/tools/process_traffic.h"
#include "tests/support/test_support.h"

namespace avrine::test_sock_diag_traffic {
namespace {

namespace fs = std::filesystem;

TEST(TrafficListingTest, JoinsSocketsToProcessesThroughTheirDescriptors) {
  test::TempDir proc;
  // Lays out an open descriptor as /proc does: a symlink PID/fd/N whose target text names the
  // socket's inode. No such target exists, so only the link's text can be read, not what it points
  // to.
  auto socketLink = [&](int pid, int fd, const std::string& target) {
    fs::create_directories(proc / std::to_string(pid) / "fd");
    fs::create_symlink(target, proc / std::to_string(pid) / "fd" / std::to_string(fd));
  };
  test::writeFile(proc / "10" / "comm", "firefox\n");
  socketLink(10, 3, "socket:[111]");
  socketLink(10, 4, "socket:[222]");
  socketLink(10, 5, "/dev/null");
  test::writeFile(proc / "12" / "comm", "odd\nname\n");
  socketLink(12, 7, "socket:[111]");  // shared with 10: counted once, for 10
  socketLink(12, 8, "socket:[333]");
  socketLink(14, 3, "socket:[444]");    // no comm
  fs::create_directories(proc / "15");  // another user's process: no fd folder to read
  // Each row is inode, bytes in, bytes out. Process 10 adds up 111 and 222: 1000 + 5 = 1005 in and
  // 10 + 5 = 15 out. Process 12 is left with 333 alone, and 555, which no descriptor points to, is
  // dropped.
  const std::vector<SocketBytes> sockets = {{111, 1000, 10}, {222, 5, 5}, {333, 7, 70}, {444, 1, 0}, {555, 9, 9}};
  // A name is cut at its first newline, since a row is one line, and a process without a comm is
  // listed as "?".
  EXPECT_EQ(trafficListing(proc.path(), sockets),
            ",bytes_in,bytes_out,\n"
            "firefox.10,1005,15,\n"
            "odd.12,7,70,\n"
            "?.14,1,0,\n");
}

// The real diagnostics: a connection over loopback moves no network data, so this process, whose only
// connection it is, is not listed however much it sent.
TEST(SockDiagTrafficToolTest, LeavesLoopbackConnectionsOut) {
  const int server = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
  ASSERT_GE(server, 0);
  sockaddr_in addr{};
  addr.sin_family = AF_INET;
  addr.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  ASSERT_EQ(::bind(server, reinterpret_cast<sockaddr*>(&addr), sizeof(addr)), 0);
  socklen_t len = sizeof(addr);
  // The port was left at zero, so bind picked a free one; this writes it into addr, where
  // connect() needs it.
  ASSERT_EQ(::getsockname(server, reinterpret_cast<sockaddr*>(&addr), &len), 0);
  ASSERT_EQ(::listen(server, 1), 0);
  const int client = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
  // The kernel completes the connection into the listen backlog, so this returns before accept()
  // is called and one thread can play both ends.
  ASSERT_EQ(::connect(client, reinterpret_cast<sockaddr*>(&addr), sizeof(addr)), 0);
  const int accepted = ::accept(server, nullptr, nullptr);
  ASSERT_GE(accepted, 0);
  const std::string payload(100000, 'x');
  std::size_t sent = 0;
  while (sent < payload.size()) {
    // A send may take only part of the data, hence the loop. Nothing is read until all is sent, so
    // the payload has to fit into the sockets' buffers; a much larger one would block here.
    const auto n = ::send(client, payload.data() + sent, payload.size() - sent, 0);
    ASSERT_GT(n, 0);
    sent += static_cast<std::size_t>(n);
  }
  std::string got(payload.size(), '\0');
  std::size_t received = 0;
  while (received < got.size()) {
    const auto n = ::recv(accepted, got.data() + received, got.size() - received, 0);
    ASSERT_GT(n, 0);
    received += static_cast<std::size_t>(n);
  }

  SockDiagTrafficTool tool;
  // Runs while the connection is still open: after the closes there might be nothing left to leave
  // out, and the test would pass without proving anything.
  const auto listing = tool.run(5);
  ::close(accepted);
  ::close(client);
  ::close(server);
  if (!listing) GTEST_SKIP() << "socket diagnostics are not available here";
  // The dot and the comma enclose the whole number, so ".12," matches neither process 112 nor 123.
  const std::string self = "." + std::to_string(::getpid()) + ",";
  EXPECT_EQ(listing->find(self), std::string::npos) << *listing;
}

TEST(SockDiagTrafficToolTest, LoopbackEndsAreRecognisedInBothFamilies) {
  struct Row {
    int family;
    const char* source;
    const char* destination;
    bool loopback;
  };
  for (const Row& row : {
           Row{AF_INET, "127.0.0.1", "127.0.0.1", true},
           Row{AF_INET, "127.1.2.3", "192.168.1.5", true},
           Row{AF_INET, "192.168.1.5", "93.184.216.34", false},
           Row{AF_INET, "0.0.0.0", "0.0.0.0", false},
           Row{AF_INET6, "::1", "::1", true},
           Row{AF_INET6, "::ffff:127.0.0.1", "::ffff:127.0.0.1", true},
           Row{AF_INET6, "::ffff:192.168.1.5", "::ffff:93.184.216.34", false},
           Row{AF_INET6, "2001:db8::1", "2001:db8::2", false},
           Row{AF_INET6, "fe80::1", "::", false},
       }) {
    // Four words hold an IPv6 address; an IPv4 one fills the first and leaves the rest zero.
    // inet_pton writes network byte order, so the words are not plain numbers on a little-endian
    // machine.
    std::uint32_t source[4]{}, destination[4]{};
    ASSERT_EQ(::inet_pton(row.family, row.source, source), 1) << row.source;
    ASSERT_EQ(::inet_pton(row.family, row.destination, destination), 1) << row.destination;
    EXPECT_EQ(isLoopbackConnection(row.family, source, destination), row.loopback)
        << row.source << " to " << row.destination;
  }
}

TEST(SimTrafficToolTest, CountersGrowWithTime) {
  const auto early = SimTrafficTool::listingAt(100), later = SimTrafficTool::listingAt(200);
  // Searching backwards from position 0 can match only at the very start, so the listing must
  // begin with the header.
  EXPECT_EQ(early.rfind(",bytes_in,bytes_out,\n", 0), 0u);
  EXPECT_NE(early, later);
  EXPECT_NE(early.find("firefox.1404,"), std::string::npos);
}

struct SimListedBytes {
  std::uint64_t in = 0, out = 0;
};

// "NAME.PID,IN,OUT," rows by their label.
std::map<std::string, SimListedBytes> simListedRows(const std::string& listing) {
  std::map<std::string, SimListedBytes> rows;
  std::istringstream lines(listing);
  std::string line;
  while (std::getline(lines, line)) {
    if (line.empty() || line.front() == ',') continue;
    // Split from the right, so a comma inside a process name stays in the label. Starting at size
    // - 2 skips the comma that ends the row: "firefox.10,1005,15," gives firefox.10, 1005 and 15.
    const auto second = line.rfind(',', line.size() - 2), first = line.rfind(',', second - 1);
    rows[line.substr(0, first)] = {std::stoull(line.substr(first + 1, second - first - 1)),
                                   std::stoull(line.substr(second + 1))};
  }
  return rows;
}

// Between any two moments each app moves no more than the link beside it carries, and all of them
// together no more either: a link reading "0 KB/s" never sits beside an app growing by gigabytes.
TEST(SimTrafficToolTest, TheLinkCarriesEveryAppsTraffic) {
  const double moments[] = {0, 30, 60, 299, 301, 599, 600, 601, 1800, 3600, 3900, 86400};
  for (std::size_t i = 0; i + 1 < std::size(moments); ++i) {
    const double from = moments[i], to = moments[i + 1];
    SCOPED_TRACE(std::to_string(from) + " s to " + std::to_string(to) + " s");
    const auto before = simListedRows(SimTrafficTool::listingAt(from));
    const auto after = simListedRows(SimTrafficTool::listingAt(to));
    const InterfaceBytes linkBefore = SimTrafficTool::linkAt(from), linkAfter = SimTrafficTool::linkAt(to);
    // The counters are unsigned: if the link ran backwards, the differences below would wrap to
    // huge numbers and the upper bounds would pass for nothing. Hence the assertion before the
    // subtraction.
    ASSERT_GE(linkAfter.bytesIn, linkBefore.bytesIn);
    ASSERT_GE(linkAfter.bytesOut, linkBefore.bytesOut);
    const std::uint64_t linkIn = linkAfter.bytesIn - linkBefore.bytesIn;
    const std::uint64_t linkOut = linkAfter.bytesOut - linkBefore.bytesOut;
    std::uint64_t appsIn = 0, appsOut = 0;
    for (const auto& [label, now] : after) {
      // A process new since `from`, or one whose counters started again, counts from zero.
      const auto was = before.find(label);
      // The bytes in decide for both directions: 500 before and 200 now means a restart, which
      // adds 200 and takes the bytes out from zero too.
      const SimListedBytes base = was != before.end() && was->second.in <= now.in ? was->second : SimListedBytes{};
      appsIn += now.in - base.in;
      appsOut += now.out - base.out;
    }
    EXPECT_LE(appsIn, linkIn);
    EXPECT_LE(appsOut, linkOut);
    EXPECT_GT(linkIn, appsIn) << "the system's own traffic beside the apps'";
  }
}

// The traffic between two moments of the past is that of the same minutes an hour after the start, so
// a seeded past moves what a live run does; the link's of any stretch is its apps' and the system's own.
TEST(SimTrafficToolTest, ThePastMovesWhatTheSameMinutesOfALiveHourDo) {
  // Negative moments lie before the start. Each stretch is paired with the one a whole number of
  // hours later: -120 to 0 moves by 3600 to 3480 to 3600, and -7850 to -7190 moves by 10800 to
  // 2950 to 3610, across the turn of an hour.
  const struct {
    double from, to, liveFrom, liveTo;
  } stretches[] = {{-3600, 0, 0, 3600},
                   {-120, 0, 3480, 3600},
                   {-7200 - 650, -7200 + 10, 3600 - 650, 3600 + 10},
                   {-86400 * 7.0, -86400 * 7.0 + 300, 0, 300}};
  for (const auto& s : stretches) {
    SCOPED_TRACE(std::to_string(s.from) + " s to " + std::to_string(s.to) + " s");
    EXPECT_EQ(SimTrafficTool::linkBetween(s.from, s.to), SimTrafficTool::linkBetween(s.liveFrom, s.liveTo));
    EXPECT_EQ(SimTrafficTool::appsBetween(s.from, s.to), SimTrafficTool::appsBetween(s.liveFrom, s.liveTo));
    const InterfaceBytes link = SimTrafficTool::linkBetween(s.from, s.to);
    std::uint64_t in = 0, out = 0;
    for (const auto& a : SimTrafficTool::appsBetween(s.from, s.to)) {
      in += a.bytesIn;
      out += a.bytesOut;
    }
    EXPECT_GT(in, 0u);
    EXPECT_LT(in, link.bytesIn) << "the system's own traffic beside the apps'";
    EXPECT_LT(out, link.bytesOut);
  }
  // A live hour counted from the start, as the link reader counts it.
  const InterfaceBytes hour = SimTrafficTool::linkAt(3600), start = SimTrafficTool::linkAt(0);
  EXPECT_EQ(SimTrafficTool::linkBetween(0, 3600).bytesIn, hour.bytesIn - start.bytesIn);
  // An empty or reversed stretch is no error; it just holds no traffic.
  EXPECT_EQ(SimTrafficTool::linkBetween(10, 10).bytesIn, 0u) << "no time, no traffic";
  EXPECT_TRUE(SimTrafficTool::appsBetween(20, 10).empty());
}

// A laptop on Wi-Fi: hundreds of kilobytes a second, not gigabytes a minute.
TEST(SimTrafficToolTest, TheLinkMovesWhatALaptopOnWiFiDoes) {
  const InterfaceBytes hour = SimTrafficTool::linkAt(3600);
  EXPECT_EQ(hour.name, "wlan0");
  const double perSecond = static_cast<double>(hour.bytesIn + hour.bytesOut) / 3600;
  EXPECT_GT(perSecond, 10e3);
  EXPECT_LT(perSecond, 5e6);

  FakeClock clock(Date(0));
  auto traffic = std::make_shared<SimTrafficTool>(clock);
  SimLinkReader reader(traffic);
  const auto first = reader.interfaces();
  ASSERT_TRUE(first && first->size() == 1);
  EXPECT_EQ(first->front().link, NetworkLink::wifi);
  EXPECT_EQ(first->front().bytesIn, 0u) << "counted from the first reading";
  clock.advance(60);
  // Comes between the two readings: if run() began a count of its own, the second reading would no
  // longer equal linkAt(60).
  ASSERT_TRUE(traffic->run(5));
  EXPECT_EQ(reader.interfaces()->front().bytesIn, SimTrafficTool::linkAt(60).bytesIn)
      << "the listing and the link share one start";
}

}  // namespace
}  // namespace avrine::test_sock_diag_traffic
