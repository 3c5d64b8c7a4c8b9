/*
 * Checks how an update manifest is judged, how versions compare, and how the checker gets from a
 * timer or a user's request to a message, an announcement or a download. The validation and
 * version tests call those functions directly. The flow tests use a clock, a run loop and an HTTP
 * client driven by hand: a test starts a check, answers the pending request, then reads the
 * checker's observable values. Work the checker posts to the loop runs when the test calls
 * runPending() or advance(). Downloads are failed or left unanswered, so nothing gets as far as
 * being installed.
 */
#include "app/integration/update_checker.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include "platform/defaults/memory_defaults.h"
#include "platform/system/kernel_version.h"
#include "shared/core/json_coding.h"
#include "shared/core/manual_run_loop.h"
#include "shared/l10n/l10n.h"
#include "tests/support/test_support.h"

namespace avrine::test_update_checker {
namespace {

using ::testing::Contains;
using ::testing::ElementsAre;
using ::testing::IsEmpty;

// A SHA-256 digest is 32 bytes, so 64 hexadecimal characters; 'a' is a valid one, which lets this
// pass validation without belonging to a real file.
const std::string kDigest(64, 'a');

// A manifest that passes validation as it stands, so a test can spoil one field and know what
// caused the refusal. The address ends in .tar.gz because downloads() recognises a release by that
// ending.
UpdateInfo offer(std::string version) {
  UpdateInfo u;
  u.version = std::move(version);
  u.url = "https://" + UpdateChecker::updateHost() + "/downloads/avrine-" + u.version + ".tar.gz";
  u.sha256 = kDigest;
  return u;
}

TEST(UpdateInfoTest, ManifestValidation) {
  const std::string host = UpdateChecker::updateHost();
  struct Row {
    const char* name;
    // Applied to a fresh good offer, so a row describes its one difference from a valid manifest.
    std::function<void(UpdateInfo&)> change;
    bool valid;
  };
  const Row rows[] = {
      {"a good manifest", [](UpdateInfo&) {}, true},
      {"upper-case digest", [](UpdateInfo& u) { u.sha256 = std::string(64, 'F'); }, true},
      {"63-character digest", [](UpdateInfo& u) { u.sha256 = std::string(63, 'a'); }, false},
      {"65-character digest", [](UpdateInfo& u) { u.sha256 = std::string(65, 'a'); }, false},
      {"no digest", [](UpdateInfo& u) { u.sha256.reset(); }, false},
      {"digest not hexadecimal", [](UpdateInfo& u) { u.sha256 = std::string(63, 'a') + "g"; }, false},
      {"version with a suffix", [](UpdateInfo& u) { u.version = "1.4-beta"; }, false},
      {"empty version", [](UpdateInfo& u) { u.version = ""; }, false},
      {"version of 20 characters", [](UpdateInfo& u) { u.version = "1.2.3.4.5.6.7.8.9.10"; }, true},
      {"version of 21 characters", [](UpdateInfo& u) { u.version = "1.2.3.4.5.6.7.8.9.100"; }, false},
      {"version of dots only", [](UpdateInfo& u) { u.version = "...."; }, false},
      {"version of one dot", [](UpdateInfo& u) { u.version = "."; }, false},
      {"version of 20 digits", [](UpdateInfo& u) { u.version = "12345678901234567890"; }, false},
      {"version of 20 nines", [](UpdateInfo& u) { u.version = "99999999999999999999"; }, false},
      {"version with a piece of 20 digits", [](UpdateInfo& u) { u.version = "1.10000000000000000000"; }, false},
      {"version of 19 digits", [](UpdateInfo& u) { u.version = "9223372036854775807"; }, true},
      {"version with an empty piece", [](UpdateInfo& u) { u.version = "1..2"; }, true},
      {"plain http", [&](UpdateInfo& u) { u.url = "http://" + host + "/a.tar.gz"; }, false},
      {"another host", [](UpdateInfo& u) { u.url = "https://example.org/a.tar.gz"; }, false},
      {"host as a prefix of another", [&](UpdateInfo& u) { u.url = "https://" + host + ".evil.org/a"; }, false},
      {"our host behind credentials", [&](UpdateInfo& u) { u.url = "https://" + host + "@evil.org/a"; }, false},
      {"another host behind a backslash", [&](UpdateInfo& u) { u.url = "https://evil.org\\@" + host + "/a"; }, false},
      {"credentials before our host", [&](UpdateInfo& u) { u.url = "https://evil.org@" + host + "/a"; }, false},
      {"a backslash in the path", [&](UpdateInfo& u) { u.url = "https://" + host + "/a\\b"; }, false},
      {"a space in the host", [&](UpdateInfo& u) { u.url = "https://" + host + " evil.org/a"; }, false},
      {"our host with a port", [&](UpdateInfo& u) { u.url = "https://" + host + ":443/a.tar.gz"; }, true},
      {"our host with an empty port", [&](UpdateInfo& u) { u.url = "https://" + host + ":/a.tar.gz"; }, false},
      {"our host and nothing after it", [&](UpdateInfo& u) { u.url = "https://" + host; }, true},
  };
  for (const auto& row : rows) {
    SCOPED_TRACE(row.name);
    // Built anew for each row, or the changes of earlier rows would pile up.
    UpdateInfo u = offer("1.5");
    row.change(u);
    std::string why;
    EXPECT_EQ(u.validate(host, &why), row.valid);
    // A refusal says what was wrong.
    EXPECT_EQ(why.empty(), row.valid) << why;
  }
}

TEST(UpdateInfoTest, DecodingNeedsVersionAndAnAbsoluteUrl) {
  // The unknown key "other" is ignored, and a missing digest still decodes: it is validate() that
  // refuses an offer without one.
  EXPECT_EQ(json::decode<UpdateInfo>(R"({"version":"1.5","url":"https://h/a","notes":"Faster","other":1})"),
            (UpdateInfo{"1.5", "https://h/a", {}, "Faster", {}, {}}));
  // The third text has 1.5 as a JSON number, which is not converted to a string.
  for (const char* bad : {R"({"url":"https://h/a"})", R"({"version":"1.5"})", R"({"version":1.5,"url":"https://h/a"})",
                          R"({"version":"1.5","url":"not an address"})", "<html>"})
    EXPECT_FALSE(json::decode<UpdateInfo>(bad)) << bad;
}

TEST(UpdateCheckerTest, IsNewer) {
  struct Row {
    const char* a;
    const char* b;
    bool newer;
  };
  // Pieces compare as numbers: 10 is above 9, though as text "1.10" sorts before "1.9". Missing
  // pieces count as zero, so 1.4 and 1.4.0 are equal and neither is newer. A number too large for
  // 64 bits must not pass for newer, not even than 0.
  const Row rows[] = {
      {"1.10", "1.9", true},     {"1.9", "1.10", false},
      {"1.4.0", "1.4", false},   {"1.4", "1.4.0", false},
      {"1.2", "1..2", false},    {"2.0", "2.0b1", false},
      {"2.0.1", "2.0b1", true},  {"1.5", "1.4.2", true},
      {"1.4.2", "1.4.2", false}, {"99999999999999999999999", "0", false},
  };
  for (const auto& row : rows) EXPECT_EQ(UpdateChecker::isNewer(row.a, row.b), row.newer) << row.a << " vs " << row.b;
}

TEST(UpdateCheckerTest, SystemRequirementAgainstTheKernel) {
  UpdateInfo u = offer("1.5");
  // Without a minimum in the manifest the kernel version doesn't matter; with one, an equal
  // version is enough.
  EXPECT_TRUE(u.isSupportedSystem("5.10.0"));
  u.minimumSystemVersion = "6.1";
  EXPECT_TRUE(u.isSupportedSystem("6.1.0"));
  EXPECT_FALSE(u.isSupportedSystem("5.10.0"));
  // A kernel release carries a suffix from its distributor. The leading dotted number is what can
  // be compared with a minimum, and text without one yields "0".
  EXPECT_EQ(kernelVersionOf("6.1.0-18-amd64"), "6.1.0");
  EXPECT_EQ(kernelVersionOf("5.15.153.1-microsoft-standard"), "5.15.153.1");
  EXPECT_EQ(kernelVersionOf("weird"), "0");
}

// Holds the checker together with the fakes it points to. A test changes `enabled` or `kernel` at
// any moment and the checker sees it, since both are read through lambdas when asked for.
class UpdateCheckerFlowTest : public ::testing::Test {
 protected:
  // Any text that isn't empty makes a build that can install; no test here reaches the point where
  // a signature is checked against the key.
  UpdateCheckerFlowTest() { make("a key releases are signed with"); }
  // Called again by a test that wants another key: the new checker replaces the old one but shares
  // its loop, HTTP client and defaults.
  void make(const std::string& publicKey) {
    UpdateChecker::Services s;
    s.main = &loop;
    s.clock = &clock;
    s.http = &http;
    s.systemVersion = [this] { return kernel; };
    s.downloads = folder / "Downloads";
    s.installer.publicKey = publicKey;
    checker =
        std::make_unique<UpdateChecker>([this] { return enabled; }, defaults,
                                        [this](const UpdateInfo& u) { announced.push_back(u.version); }, std::move(s));
  }

  void answer(const std::string& body, long status = 200) { http.respond({status, body, std::nullopt}); }
  void answer(const UpdateInfo& u) { answer(json::encode(u)); }
  // Status 0 with an error text stands for no HTTP answer at all, unlike a 404, where the server
  // did reply.
  void fail() { http.respond({0, {}, std::string("Could not resolve host")}); }

  FakeClock clock;
  // Takes the clock by reference, so the clock has to be declared before it.
  ManualRunLoop loop{clock};
  ScriptedHttpClient http;
  MemoryDefaults defaults;
  bool enabled = true;
  std::string kernel = "6.1.0";
  std::vector<std::string> announced;
  // Downloads asked of the server (a release's address ends in .tar.gz).
  int downloads() const {
    int n = 0;
    // The length test comes first because size() is unsigned: with fewer than 7 characters the
    // subtraction would wrap round and substr() would throw. Requests already answered still
    // count, so this is a running total.
    for (const auto& r : http.requests()) n += r.url.size() > 7 && r.url.substr(r.url.size() - 7) == ".tar.gz";
    return n;
  }
  test::TempDir folder;
  // Declared last and so destroyed first, while the loop, clock and HTTP client it points to still
  // exist.
  std::unique_ptr<UpdateChecker> checker;
};

TEST_F(UpdateCheckerFlowTest, FirstCheckAfter20SecondsThenDaily) {
  checker->start();
  // One second short of the 20, to show that the check doesn't come early.
  loop.advance(19);
  EXPECT_EQ(http.pending(), 0u);
  loop.advance(1);
  ASSERT_EQ(http.pending(), 1u);
  EXPECT_EQ(http.request().url, "https://" + UpdateChecker::updateHost() + "/downloads/avrine.json");
  EXPECT_THAT(http.request().headers, Contains("User-Agent: Avrine"));
  EXPECT_TRUE(checker->checking.value());
  answer(offer(UpdateChecker::currentVersion()));
  EXPECT_FALSE(checker->checking.value());
  EXPECT_EQ(checker->lastChecked.value(), clock.now());
  EXPECT_FALSE(checker->message.value()) << "a background check leaves the message alone";

  // The clock stands at 20 s, so this brings it to 86400 s: the day is counted from start(), not
  // from the first check.
  loop.advance(86400 - 20);
  EXPECT_EQ(http.pending(), 1u) << "the daily check";
  answer(offer(UpdateChecker::currentVersion()));

  // Turned off: neither the timer nor anything else fetches in the background.
  enabled = false;
  loop.advance(86400);
  EXPECT_EQ(http.pending(), 0u);
  // The setting governs background checks; a check with true comes from the user and goes ahead
  // regardless.
  checker->check(true);
  EXPECT_EQ(http.pending(), 1u) << "the user still can";
}

TEST_F(UpdateCheckerFlowTest, FailedFetchesRetryHourlyThreeTimesInARow) {
  checker->check(false);
  // Failures 1 to 3 each arm a retry 3600 s later, which is the next fetch. Failure 4 arms none
  // and the count stays at 3, so fetch 5 needs a check of its own; its failure arms none either,
  // as no success came between.
  for (int i = 1; i <= 5; ++i) {
    ASSERT_EQ(http.pending(), 1u) << "fetch " << i;
    fail();
    EXPECT_EQ(checker->retries(), std::min(i, 3));
    EXPECT_EQ(checker->retryPending(), i <= 3) << "after failure " << i;
    if (i <= 3) {
      loop.advance(3599);
      EXPECT_EQ(http.pending(), 0u);
      loop.advance(1);
    } else if (i < 5) {
      checker->check(false);  // the next day's check
    }
  }
  EXPECT_FALSE(checker->message.value());

  // A successful fetch resets the count, even of a manifest that is then rejected.
  ASSERT_EQ(http.pending(), 0u);
  checker->check(false);
  UpdateInfo bad = offer("1.5");
  bad.sha256.reset();
  answer(bad);
  EXPECT_EQ(checker->retries(), 0);
  EXPECT_FALSE(checker->retryPending());
}

TEST_F(UpdateCheckerFlowTest, UserChecksSayWhatCameOut) {
  // The messages are compared word for word, so the language must not depend on the machine
  // running the test.
  L10n::ScopedOverride english("en");
  const std::string host = UpdateChecker::updateHost();

  checker->check(true);
  fail();
  EXPECT_EQ(checker->message.value(), "Couldn’t reach " + host + " to check for updates. Avrine tries again later.");
  EXPECT_TRUE(checker->retryPending());

  checker->check(true);
  answer("{}", 404);
  EXPECT_EQ(checker->retries(), 2) << "a status other than 200 is a failed fetch";

  checker->check(true);
  // 9.0 is above the current version, so it would be offered if its address were not plain http.
  UpdateInfo rejected = offer("9.0");
  rejected.url = "http://" + host + "/a.tar.gz";
  answer(rejected);
  EXPECT_EQ(checker->message.value(), "The update information on " + host + " doesn’t look right. Try again later.");
  EXPECT_FALSE(checker->retryPending()) << "no retry after a rejected manifest";
  EXPECT_FALSE(checker->available.value());

  checker->check(true);
  answer(offer(UpdateChecker::currentVersion()));
  EXPECT_EQ(checker->message.value(), "Avrine " + UpdateChecker::currentVersion() + " is the latest version.");

  UpdateInfo tooNew = offer("9.0");
  // The fixture's kernel is 6.1.0, below this minimum. The user hears the same as when there is no
  // newer version.
  tooNew.minimumSystemVersion = "7.0";
  checker->check(true);
  answer(tooNew);
  EXPECT_FALSE(checker->available.value()) << "this kernel cannot run it";
  EXPECT_EQ(checker->message.value(), "Avrine " + UpdateChecker::currentVersion() + " is the latest version.");

  // A second check while one runs changes nothing.
  checker->check(true);
  // Emptied while the request is still open, so that a message set by the second check would show.
  checker->message.set(std::nullopt);
  checker->check(true);
  EXPECT_EQ(http.pending(), 1u);
  EXPECT_FALSE(checker->message.value());
}

TEST_F(UpdateCheckerFlowTest, ANewVersionIsAnnouncedOnceOrInstalledByABackgroundCheck) {
  checker->message.set("old");
  checker->check(false);
  answer(offer("9.0"));
  EXPECT_EQ(checker->available.value(), offer("9.0"));
  EXPECT_FALSE(checker->message.value()) << "cleared, also by a background check";
  EXPECT_THAT(announced, ElementsAre("9.0"));
  // The announced version is kept in the defaults.
  EXPECT_EQ(defaults.string(UpdateChecker::kNotifiedVersionKey), "9.0");

  checker->check(true);
  answer(offer("9.0"));
  EXPECT_THAT(announced, ElementsAre("9.0")) << "not again, even for the user";

  checker->autoInstall = [] { return true; };
  checker->check(false);
  answer(offer("9.1"));
  EXPECT_EQ(downloads(), 0) << "started as a job of its own";
  // The install was posted to the loop by the check, so it starts here and not inside answer().
  loop.runPending();
  EXPECT_EQ(downloads(), 1);
  EXPECT_TRUE(checker->downloading.value());
  fail();  // the download
  EXPECT_FALSE(checker->downloading.value());
  EXPECT_THAT(announced, ElementsAre("9.0")) << "nothing announced when installing by itself";
  EXPECT_EQ(defaults.string(UpdateChecker::kNotifiedVersionKey), "9.0");

  checker->check(true);
  answer(offer("9.2"));
  loop.runPending();
  EXPECT_THAT(announced, ElementsAre("9.0", "9.2")) << "a user's check announces instead";
  // Still the one download of 9.1: with autoInstall on, a user's check downloads nothing by
  // itself.
  EXPECT_EQ(downloads(), 1);
}

TEST_F(UpdateCheckerFlowTest, InstallingWithNothingKnownChecksFirst) {
  checker->downloadAndInstall(false);
  ASSERT_EQ(http.pending(), 1u);
  EXPECT_EQ(http.request().url, UpdateChecker::manifestURL());
  answer(offer("9.0"));
  // No runPending() is needed here: the download follows directly from the manifest's answer.
  EXPECT_EQ(downloads(), 1) << "the offer found is downloaded";
  EXPECT_EQ(checker->message.value(), "Downloading Avrine 9.0…");
}

// A build that names no key could never install what it downloads: its check says so and offers nothing
// to download, by any way of asking.
TEST_F(UpdateCheckerFlowTest, ABuildWithoutAKeySaysItCannotInstallAndDownloadsNothing) {
  L10n::ScopedOverride english("en");
  make("");
  EXPECT_FALSE(checker->canInstall());
  // Turned on to show that a missing key outweighs it.
  checker->autoInstall = [] { return true; };
  const std::string cannot = "Avrine 9.0 is available, but this build can’t install updates.";

  checker->check(false);
  answer(offer("9.0"));
  loop.runPending();
  EXPECT_EQ(checker->message.value(), cannot) << "also after a background check";
  EXPECT_FALSE(checker->available.value()) << "no banner with a download button";

  checker->check(true);
  answer(offer("9.0"));
  EXPECT_EQ(checker->message.value(), cannot);

  // Nothing is available, so this fetches the manifest first, and the answer below is for that
  // request.
  checker->downloadAndInstall(false);
  answer(offer("9.0"));
  loop.runPending();
  EXPECT_EQ(checker->message.value(), cannot);
  EXPECT_FALSE(checker->downloading.value());
  EXPECT_EQ(downloads(), 0);
  EXPECT_THAT(announced, IsEmpty()) << "no notification that a version is ready to install";

  // The latest version is still said as such.
  checker->check(true);
  answer(offer(UpdateChecker::currentVersion()));
  EXPECT_EQ(checker->message.value(), "Avrine " + UpdateChecker::currentVersion() + " is the latest version.");
}

TEST_F(UpdateCheckerFlowTest, AnAnswerAfterTheCheckerHasGoneIsDropped) {
  checker->check(true);
  // The request is still open when the checker is destroyed. There is nothing to expect
  // afterwards: a callback that touched the destroyed object could crash the test or be caught by
  // a memory checker.
  checker.reset();
  fail();
  loop.runPending();
}

}  // namespace
}  // namespace avrine::test_update_checker
