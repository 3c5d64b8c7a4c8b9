/*
 * Takes an update from download to relaunch with a real HTTPS client, a loopback server and real
 * files in a temporary folder. offer() puts a signed release on the server and sets it as the
 * available update, so no manifest is fetched. run() starts the install and turns the loop until
 * `downloading` is false again. The tests then compare the installed tree, the Downloads folder,
 * the message and what the callbacks recorded. Revealing a folder and relaunching the app are
 * recorded, not carried out.
 */
#include <gmock/gmock.h>
#include <gtest/gtest.h>
#include <sys/stat.h>

#include "app/integration/update_checker.h"
#include "platform/crypto/signature.h"
#include "platform/defaults/memory_defaults.h"
#include "platform/net/http_client.h"
#include "shared/core/clock.h"
#include "tests/support/https_test_server.h"
#include "tests/support/release_fixture.h"
#include "tests/support/test_support.h"
#include "tests/support/waitable_run_loop.h"

namespace avrine::test_update_install {
namespace {

namespace fs = std::filesystem;
using Mode = test::HttpsTestServer::Mode;
using ::testing::ElementsAre;
using ::testing::IsEmpty;

// Both texts say the download was deleted, so the rows that expect them also expect an empty
// Downloads folder.
const std::string kChecksFailed = "The update didn’t pass Avrine’s checks, so Avrine deleted it. Try again later.";
const std::string kChecksumFailed = "The download didn’t match its checksum, so Avrine deleted it. Try again later.";

// An installed 1.4 in a folder of its own, an HTTPS server on loopback that offers 1.5, and the checker
// downloading into a Downloads folder of the test's.
struct UpdateWorld {
  test::TempDir folder;
  test::HttpsTestServer server;
  FakeClock clock;
  test::WaitableLoop loop{clock};
  // Needs the loop and the server's certificate file, so both are declared above it.
  CurlHttpClient http{loop, server.caFile()};
  MemoryDefaults defaults;
  test::SigningKey key;
  fs::path prefix = folder / "avrine";
  fs::path downloads = folder / "Downloads";
  std::vector<fs::path> revealed, relaunched;
  std::vector<std::string> announced;
  std::vector<std::optional<double>> progress;
  std::unique_ptr<UpdateChecker> checker;
  // Declared after the checker, so the subscription ends before the checker it listens to is
  // destroyed.
  Subscription progressSub;

  UpdateWorld() {
    fs::create_directories(prefix / "bin");
    // A marker for the installed version: a test that still reads "old" knows the tree was not
    // replaced.
    test::writeFile(prefix / "bin/avrine", "old");
    UpdateChecker::Services s;
    s.main = &loop;
    s.clock = &clock;
    s.http = &http;
    s.systemVersion = [] { return "6.1.0"; };
    s.downloads = downloads;
    s.installPrefix = prefix;
    // The same identifier that release() builds its tree with, and below it the public half of the
    // key that offer() signs with; a good release has to match both.
    s.installer.appIdentifier = AVRINE_APP_ID;
    s.installer.publicKey = key.publicKeyBase64();
    // Kept short so that the row with a stalled server ends soon.
    s.stallTimeout = 1;
    s.reveal = [this](const fs::path& f) { revealed.push_back(f); };
    s.relaunch = [this](const fs::path& p) { relaunched.push_back(p); };
    checker = std::make_unique<UpdateChecker>(
        [] { return true; }, defaults, [this](const UpdateInfo& u) { announced.push_back(u.version); }, std::move(s));
    progressSub = checker->progress.subscribe([this](const auto& p) { progress.push_back(p); });
  }
  // One row takes the write permission from the prefix. It is given back here, before the members
  // are destroyed, because the temporary folder can't delete what lies in a folder it may not
  // write to.
  ~UpdateWorld() { fs::permissions(prefix, fs::perms::owner_all, fs::perm_options::add); }

  // sha256Hex() reads a file, so the bytes are written out first, outside both the prefix and
  // Downloads, where they can't disturb what the tests compare.
  std::string digest(const std::string& bytes) {
    test::writeFile(folder / "digest", bytes);
    return *crypto::sha256Hex(folder / "digest");
  }

  // Serves `bytes` as release 1.5 and offers it.
  void offer(const std::string& bytes, Mode mode = Mode::whole) {
    // The mode applies to the release alone; the signature is served whole.
    server.serve("/avrine-1.5.tar.gz", {200, bytes, mode});
    server.serve("/avrine-1.5.tar.gz.sig", {200, key.sign(bytes)});
    UpdateInfo info;
    info.version = "1.5";
    info.url = server.url("/avrine-1.5.tar.gz");
    // Taken from the complete bytes even when the server is going to cut them short.
    info.sha256 = digest(bytes);
    checker->available.set(info);
  }
  std::string release() { return test::makeTarball(test::releaseTree(AVRINE_APP_ID, "1.5")); }

  void run(bool automatic = false) {
    checker->downloadAndInstall(automatic);
    // Relies on `downloading` being set by the time downloadAndInstall() returns, or the wait
    // would end at once. A failed ASSERT leaves run() but not the test that called it.
    ASSERT_TRUE(loop.runUntil([&] { return !checker->downloading.value(); }));
  }
  std::vector<std::string> downloaded() const {
    std::vector<std::string> names;
    // The fixture doesn't create Downloads, so a missing folder counts as empty.
    if (fs::exists(downloads))
      for (const auto& e : fs::directory_iterator(downloads)) names.push_back(e.path().filename());
    return names;
  }
};

// Inherits the world so that tests name its members directly; the table of failures builds
// separate worlds of its own.
struct UpdateInstallTest : ::testing::Test, UpdateWorld {};

TEST_F(UpdateInstallTest, AGoodReleaseIsDownloadedCheckedInstalledAndRelaunched) {
  offer(release());
  checker->downloadAndInstall(false);
  EXPECT_EQ(checker->message.value(), "Downloading Avrine 1.5…");
  checker->downloadAndInstall(false);  // a second press while it runs
  EXPECT_EQ(checker->message.value(), "Downloading Avrine 1.5…");
  ASSERT_TRUE(loop.runUntil([&] { return !checker->downloading.value(); }));

  EXPECT_EQ(test::readFile(prefix / "bin/avrine"), "#!/bin/sh\necho avrine 1.5\n");
  EXPECT_THAT(relaunched, ElementsAre(prefix));
  EXPECT_EQ(checker->message.value(), "Installing Avrine 1.5…") << "until the app quits";
  EXPECT_THAT(downloaded(), IsEmpty()) << "the installed release is not kept";
  EXPECT_EQ(server.requests("/avrine-1.5.tar.gz"), 1);
  EXPECT_EQ(server.requests("/avrine-1.5.tar.gz.sig"), 1);
  // Guards the index below, which looks at the entry before the last.
  ASSERT_GE(progress.size(), 2u);
  EXPECT_EQ(progress[progress.size() - 2], 1.0) << "the whole download was shown";
  EXPECT_EQ(progress.back(), std::nullopt);
  EXPECT_THAT(revealed, IsEmpty());
  EXPECT_THAT(announced, IsEmpty());
}

TEST_F(UpdateInstallTest, AnUpperCaseChecksumMatches) {
  offer(release());
  auto info = *checker->available.value();
  // Digits stay as they are and a to f become capitals: the same digest in another spelling.
  std::transform(info.sha256->begin(), info.sha256->end(), info.sha256->begin(), ::toupper);
  checker->available.set(info);
  run();
  EXPECT_THAT(relaunched, ElementsAre(prefix));
}

TEST_F(UpdateInstallTest, EveryFailureLeavesTheTreeAndSaysWhy) {
  struct Row {
    const char* what;
    std::function<void(UpdateWorld&)> arrange;
    // Compared as a beginning, since some messages go on with a path or the reason for the
    // failure.
    std::string message;  // the start of it
    bool kept;            // the download stays in Downloads
  };
  const std::vector<Row> rows = {
      {"a bad signature",
       [](UpdateWorld& t) {
         t.offer(t.release());
         // Made with the right key but over other bytes, so it is well formed and still doesn't
         // fit this release.
         t.server.serve("/avrine-1.5.tar.gz.sig", {200, t.key.sign("other bytes")});
       },
       kChecksFailed, false},
      {"no signature on the server",
       [](UpdateWorld& t) {
         t.offer(t.release());
         t.server.serve("/avrine-1.5.tar.gz.sig", {404, "not here"});
       },
       kChecksFailed, false},
      {"a wrong checksum",
       [](UpdateWorld& t) {
         t.offer(t.release());
         auto info = *t.checker->available.value();
         // The signature still fits the release here, so the checksum alone causes the refusal,
         // and it has a message of its own.
         info.sha256 = t.digest("other bytes");
         t.checker->available.set(info);
       },
       kChecksumFailed, false},
      {"a truncated download", [](UpdateWorld& t) { t.offer(t.release(), Mode::truncated); },
       "Couldn’t download the update: ", false},
      {"a server that stalls", [](UpdateWorld& t) { t.offer(t.release(), Mode::stalled); },
       "Couldn’t download the update: ", false},
      {"no release on the server",
       [](UpdateWorld& t) {
         t.offer(t.release());
         t.server.serve("/avrine-1.5.tar.gz", {404, "not here"});
       },
       "Couldn’t download the update: the server answered 404", false},
      {"a path with ../ in the release",
       [](UpdateWorld& t) {
         auto entries = test::releaseTree(AVRINE_APP_ID, "1.5");
         // offer() signs and digests whatever it is given, so this archive passes both of those
         // checks and is refused for its contents.
         entries.push_back({"../../escaped", test::TarEntry::Kind::file, "x"});
         t.offer(test::makeTarball(entries));
       },
       kChecksFailed, false},
      {"a read-only prefix",
       [](UpdateWorld& t) {
         t.offer(t.release());
         // The release itself is good and it is the replacing that fails, so the download is kept
         // and its folder revealed.
         fs::permissions(t.prefix, fs::perms::owner_write, fs::perm_options::remove);
       },
       "Avrine can’t replace itself in ", true},
  };
  for (const auto& row : rows) {
    SCOPED_TRACE(row.what);
    // A new world for each row, so that no served file, permission or message carries over.
    UpdateWorld t;
    row.arrange(t);
    t.run();
    ASSERT_TRUE(t.checker->message.value().has_value());
    EXPECT_EQ(t.checker->message.value()->rfind(row.message, 0), 0u) << *t.checker->message.value();
    EXPECT_EQ(test::readFile(t.prefix / "bin/avrine"), "old");
    EXPECT_THAT(t.relaunched, IsEmpty());
    EXPECT_EQ(t.downloaded(), row.kept ? std::vector<std::string>{"Avrine-1.5.tar.gz"} : std::vector<std::string>{});
    EXPECT_EQ(t.revealed, row.kept ? std::vector<fs::path>{t.downloads} : std::vector<fs::path>{});
    // From a folder directly inside the test's folder, "../../escaped" would land here, next to
    // the test's folder.
    EXPECT_FALSE(fs::exists(t.folder.path().parent_path() / "escaped"));
    EXPECT_EQ(t.progress.back(), std::nullopt);
  }
}

TEST_F(UpdateInstallTest, AnAutomaticInstallThatFailsAnnouncesTheVersionOnce) {
  offer(release());
  // Replaces the good signature that offer() has just put there.
  server.serve("/avrine-1.5.tar.gz.sig", {200, key.sign("other bytes")});
  run(true);
  // An automatic install wasn't asked for by the user, so its failure shows no message; the
  // version is announced instead.
  EXPECT_EQ(checker->message.value(), std::nullopt);
  EXPECT_THAT(announced, ElementsAre("1.5"));
  run(true);
  EXPECT_THAT(announced, ElementsAre("1.5")) << "announced once";
  EXPECT_THAT(revealed, IsEmpty());
  EXPECT_EQ(test::readFile(prefix / "bin/avrine"), "old");
}

}  // namespace
}  // namespace avrine::test_update_install
