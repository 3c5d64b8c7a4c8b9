#include "platform/defaults/json_file_defaults.h"

#include <fcntl.h>
#include <gtest/gtest.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cmath>
#include <functional>
#include <limits>
#include <mutex>

#include "platform/defaults/memory_defaults.h"
#include "shared/core/logger.h"
#include "tests/support/test_support.h"

namespace avrine::test_json_file_defaults {
namespace {

namespace fs = std::filesystem;

// Keeps the log lines written while it is installed.
class LogLines final : public LogSink {
 public:
  void write(LogLevel, std::string_view, std::string_view, std::string_view message) override {
    std::lock_guard l(m_);
    lines_.emplace_back(message);
  }
  std::vector<std::string> lines() {
    std::lock_guard l(m_);
    return lines_;
  }

 private:
  std::mutex m_;
  std::vector<std::string> lines_;
};

struct JsonFileDefaultsTest : ::testing::Test {
  void SetUp() override { Logger::setSink(log); }
  void TearDown() override { Logger::setSink(nullptr); }

  std::vector<fs::path> asideFiles() const {
    std::vector<fs::path> out;
    for (const auto& e : fs::directory_iterator(dir.path()))
      if (e.path().filename().string().find(".corrupt-") != std::string::npos) out.push_back(e.path());
    return out;
  }

  test::TempDir dir;
  fs::path file = dir / "domain.json";
  std::shared_ptr<LogLines> log = std::make_shared<LogLines>();
};

Data allBytes() {
  Data d;
  for (int i = 0; i < 256; ++i) d.push_back(static_cast<std::uint8_t>(i));
  return d;
}

TEST_F(JsonFileDefaultsTest, EveryTypeRoundTripsThroughTheFile) {
  const std::vector<std::pair<std::string, DefaultsValue>> values = {
      {"true", true},
      {"false", false},
      {"int", std::int64_t{42}},
      {"intMin", std::numeric_limits<std::int64_t>::min()},
      {"intMax", std::numeric_limits<std::int64_t>::max()},
      {"wholeDouble", 3.0},  // must stay a double, not turn into an integer
      {"double", 0.1},
      {"negativeZero", -0.0},
      {"tiny", 5e-324},
      {"infinity", std::numeric_limits<double>::infinity()},
      {"minusInfinity", -std::numeric_limits<double>::infinity()},
      {"text", std::string("Grüße \"quoted\"\n\ttab")},
      {"emptyText", std::string()},
      {"dataAll", allBytes()},
      {"data1", Data{0xff}},
      {"data2", Data{0x00, 0x10}},
      {"data3", Data{0xfb, 0xff, 0xbf}},
      {"data5", Data{'h', 'e', 'l', 'l', 'o'}},
      {"emptyData", Data{}},
      {"array", StringArray{"a", "", "ü"}},
      {"emptyArray", StringArray{}},
      {"key with / and \"quotes\"", std::string("v")},
  };
  {
    JsonFileDefaults writer(file);
    for (const auto& [k, v] : values) writer.set(k, v);
    for (const auto& [k, v] : values) EXPECT_EQ(writer.value(k), v) << k;
  }
  JsonFileDefaults reader(file);
  for (const auto& [k, v] : values) {
    auto got = reader.value(k);
    ASSERT_TRUE(got) << k;
    EXPECT_EQ(got->index(), v.index()) << k;
    EXPECT_EQ(*got, v) << k;
  }
  // Data is stored as standard base64 (others read the file too).
  const std::string text = test::readFile(file);
  EXPECT_NE(text.find(R"("data3": {
    "$data": "+/+/"
  })"),
            std::string::npos)
      << text;
  EXPECT_NE(text.find(R"("$data": "aGVsbG8=")"), std::string::npos);
  EXPECT_NE(text.find(R"("$data": "ABA=")"), std::string::npos);
  EXPECT_TRUE(std::signbit(*reader.doubleValue("negativeZero")));
  EXPECT_EQ(reader.integer("wholeDouble"), std::nullopt);
  EXPECT_EQ(reader.doubleValue("int"), 42.0);  // integers read as doubles too

  // NaN never equals itself, so it is checked apart.
  JsonFileDefaults(file).setDouble("nan", std::nan(""));
  EXPECT_TRUE(std::isnan(*JsonFileDefaults(file).doubleValue("nan")));
  EXPECT_TRUE(log->lines().empty());
}

TEST_F(JsonFileDefaultsTest, RemoveContainsAndReplace) {
  JsonFileDefaults d(file);
  EXPECT_FALSE(d.contains("k"));
  d.remove("k");  // removing what is not there is fine, and makes the file
  d.setInteger("k", 1);
  d.setString("k", "now a text");
  EXPECT_EQ(d.string("k"), "now a text");
  EXPECT_EQ(d.integer("k"), std::nullopt);
  d.setBool("other", true);
  d.remove("k");
  EXPECT_FALSE(d.contains("k"));
  d.flush();
  JsonFileDefaults again(file);
  EXPECT_FALSE(again.contains("k"));
  EXPECT_EQ(again.boolValue("other"), true);
}

TEST_F(JsonFileDefaultsTest, FileIsPrivateAndReplacedWhole) {
  JsonFileDefaults d(dir / "new" / "folder" / "domain.json");
  d.setString("secret", "x");
  d.flush();
  struct stat st {};
  ASSERT_EQ(::stat(d.path().c_str(), &st), 0);
  EXPECT_EQ(st.st_mode & 0777, 0600u);
  ASSERT_EQ(::stat(d.path().parent_path().c_str(), &st), 0);
  EXPECT_EQ(st.st_mode & 0777, 0700u);
  // A file someone loosened is private again after the next write.
  ::chmod(d.path().c_str(), 0644);
  d.setString("secret", "y");
  d.flush();
  ASSERT_EQ(::stat(d.path().c_str(), &st), 0);
  EXPECT_EQ(st.st_mode & 0777, 0600u);
  EXPECT_FALSE(fs::exists(d.path().string() + ".tmp"));
  auto parsed = nlohmann::json::parse(test::readFile(d.path()));
  EXPECT_EQ(parsed, nlohmann::json({{"secret", "y"}}));
}

// The folder is made when a write finds it missing, also when it went away after the first write; whatever
// was left at the temporary file's name (a link to another file, a file of a write that died) is replaced,
// never written through.
TEST_F(JsonFileDefaultsTest, AWriteMakesItsFolderAgainAndReplacesWhatIsLeftAtTheTemporaryName) {
  const fs::path folder = dir / "config" / "avrine";
  JsonFileDefaults d(folder / "domain.json");
  d.setString("a", "1");
  d.flush();
  fs::remove_all(dir / "config");
  d.setString("b", "2");
  d.flush();
  ASSERT_TRUE(fs::exists(d.path()));
  struct stat st {};
  ASSERT_EQ(::stat(folder.c_str(), &st), 0);
  EXPECT_EQ(st.st_mode & 0777, 0700u);
  // What went with the folder is gone: the file holds what was written since.
  EXPECT_EQ(nlohmann::json::parse(test::readFile(d.path())), nlohmann::json({{"b", "2"}}));

  const fs::path elsewhere = dir / "elsewhere.txt";
  test::writeFile(elsewhere, "not to be touched");
  fs::create_symlink(elsewhere, d.path().string() + ".tmp");
  d.setString("c", "3");
  d.flush();
  EXPECT_EQ(test::readFile(elsewhere), "not to be touched");
  EXPECT_FALSE(fs::exists(fs::symlink_status(d.path().string() + ".tmp")));
  EXPECT_EQ(nlohmann::json::parse(test::readFile(d.path())), nlohmann::json({{"b", "2"}, {"c", "3"}}));
  EXPECT_TRUE(log->lines().empty());
  // Read back by another instance: the stamp kept by the writer is the file's.
  EXPECT_EQ(JsonFileDefaults(d.path()).string("c"), "3");
}

TEST_F(JsonFileDefaultsTest, ReadsSeeOtherWritersChanges) {
  JsonFileDefaults app(file), widget(file);
  EXPECT_FALSE(widget.contains("snapshot.v1"));
  app.setString("snapshot.v1", "{}");
  app.flush();  // what another process sees is what has reached the file
  EXPECT_EQ(widget.string("snapshot.v1"), "{}");
  widget.setBool("chargeControlOn", true);
  widget.flush();
  app.setString("snapshot.v1", "{\"a\":1}");
  app.flush();
  EXPECT_EQ(app.boolValue("chargeControlOn"), true);
  EXPECT_EQ(widget.string("snapshot.v1"), "{\"a\":1}");
  // Edited or deleted by hand.
  test::writeFile(file, R"({"edited": 5})");
  EXPECT_EQ(app.integer("edited"), 5);
  EXPECT_FALSE(app.contains("snapshot.v1"));
  fs::remove(file);
  EXPECT_FALSE(app.contains("edited"));
}

// A write does not read back the file this process wrote last, unless the file is no longer as it left it:
// here another program rewrote it in place (the same inode, another size), with no read in between.
TEST_F(JsonFileDefaultsTest, AWriteKeepsWhatAnotherProgramWroteInPlaceSinceTheLastWrite) {
  JsonFileDefaults app(file);
  app.setString("snapshot.v1", "{}");
  app.flush();
  struct stat before {};
  ASSERT_EQ(::stat(file.c_str(), &before), 0);
  test::writeFile(file, R"({"snapshot.v1": "{}", "edited": 5})");
  struct stat after {};
  ASSERT_EQ(::stat(file.c_str(), &after), 0);
  ASSERT_EQ(after.st_ino, before.st_ino);
  app.setString("snapshot.v1", "{\"a\":1}");
  app.flush();
  JsonFileDefaults reader(file);
  EXPECT_EQ(reader.integer("edited"), 5);
  EXPECT_EQ(reader.string("snapshot.v1"), "{\"a\":1}");
}

TEST_F(JsonFileDefaultsTest, InvalidFileIsMovedAsideAndTheDomainStartsEmpty) {
  const std::string contents[] = {
      "{ \"truncated\": ",
      "",
      "[1, 2]",
      "42",
      "\"text\"",
      "null",
      std::string("{\"k\": \"\xff\xfe\"}"),  // not UTF-8
      std::string(200000, '['),
      "{\"a\":1} trailing",
      // Valid, but larger than any domain of ours grows: a file that would be read and rewritten whole
      // at every change.
      "{\"big\": \"" + std::string(JsonFileDefaults::kMaxFileSize, 'x') + "\"}",
  };
  for (const auto& content : contents) {
    SCOPED_TRACE(content.substr(0, 20));
    test::TempDir folder;
    const fs::path f = folder / "domain.json";
    test::writeFile(f, content);
    JsonFileDefaults d(f);
    EXPECT_FALSE(d.contains("a"));
    EXPECT_FALSE(fs::exists(f));
    int aside = 0;
    for (const auto& e : fs::directory_iterator(folder.path())) {
      if (e.path().filename().string().rfind("domain.json.corrupt-", 0) == 0) {
        ++aside;
        EXPECT_EQ(test::readFile(e.path()), content);  // kept as it was, for the user to look at
      }
    }
    EXPECT_EQ(aside, 1);
    d.setInteger("a", 1);
    d.flush();
    EXPECT_EQ(JsonFileDefaults(f).integer("a"), 1);
  }
  ASSERT_EQ(log->lines().size(), std::size(contents));
  EXPECT_EQ(log->lines()[0].rfind("defaults file corrupt, moved aside: ", 0), 0u) << log->lines()[0];
}

TEST_F(JsonFileDefaultsTest, CorruptFileFoundByAWriteIsMovedAsideToo) {
  test::writeFile(file, "{oops");
  JsonFileDefaults(file).setBool("b", true);
  EXPECT_EQ(asideFiles().size(), 1u);
  test::writeFile(file, "{oops again");
  JsonFileDefaults(file).setBool("b", true);
  EXPECT_EQ(asideFiles().size(), 2u);  // a second one in the same second gets a name of its own
  EXPECT_EQ(JsonFileDefaults(file).boolValue("b"), true);
}

TEST_F(JsonFileDefaultsTest, EntriesOfOtherShapesReadAsAbsentAndSurviveWrites) {
  std::string deep = "{\"deep\": " + std::string(5000, '[') + std::string(5000, ']') + ", \"ok\": \"yes\"}";
  test::writeFile(file, R"({"null": null, "numbers": [1, 2], "object": {"x": 1}, "badData": {"$data": "!!!!"},
                           "shortData": {"$data": "QQ"}, "badDouble": {"$double": "big"}, "huge": 18446744073709551615,
                           "ok": "yes"})");
  JsonFileDefaults d(file);
  for (const char* key : {"null", "numbers", "object", "badData", "shortData", "badDouble"})
    EXPECT_FALSE(d.value(key)) << key;
  EXPECT_EQ(d.value("huge")->index(), DefaultsValue(1.0).index());
  EXPECT_EQ(d.string("ok"), "yes");
  d.setBool("mine", true);
  d.flush();
  auto kept = nlohmann::json::parse(test::readFile(file));
  EXPECT_EQ(kept["object"], nlohmann::json({{"x", 1}}));
  EXPECT_EQ(kept["mine"], true);

  test::writeFile(file, deep);
  EXPECT_EQ(d.string("ok"), "yes");
  EXPECT_FALSE(d.value("deep"));
  d.setBool("mine", false);  // writing back what was read stays within bounds
  d.flush();
  EXPECT_EQ(JsonFileDefaults(file).boolValue("mine"), false);
  EXPECT_TRUE(asideFiles().empty());
}

TEST_F(JsonFileDefaultsTest, WriteFailureKeepsTheValueForThisProcess) {
  test::writeFile(dir / "blocker", "a file where the folder should be");
  JsonFileDefaults d(dir / "blocker" / "domain.json");
  d.setInteger("k", 7);
  d.flush();
  EXPECT_EQ(d.integer("k"), 7);
  d.remove("k");
  d.flush();
  EXPECT_FALSE(d.contains("k"));
  ASSERT_EQ(log->lines().size(), 2u);
  EXPECT_EQ(log->lines()[0].rfind("defaults write failed: ", 0), 0u) << log->lines()[0];
}

TEST_F(JsonFileDefaultsTest, TwoProcessesWritingAtOnceLoseNothing) {
  constexpr int kKeys = 60;
  JsonFileDefaults before(file);
  EXPECT_FALSE(before.contains("a0"));
  auto writer = [&](char prefix) {
    const pid_t pid = ::fork();
    if (pid != 0) return pid;
    // The child writes its keys, each a read-modify-write of the whole file, and checks its own.
    JsonFileDefaults d(file);
    bool ok = true;
    for (int i = 0; i < kKeys; ++i) {
      const std::string key = std::string(1, prefix) + std::to_string(i);
      d.setInteger(key, i);
      d.setStringArray(key + "list", {key});
      d.flush();  // each change on its own, to interleave with the other writer's
      ok = ok && d.integer(key) == i;
    }
    ::_exit(ok ? 0 : 1);
  };
  const pid_t a = writer('a');
  const pid_t b = writer('b');
  ASSERT_GT(a, 0);
  ASSERT_GT(b, 0);
  for (pid_t pid : {a, b}) {
    int status = 0;
    ASSERT_EQ(::waitpid(pid, &status, 0), pid);
    EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0) << status;
  }
  JsonFileDefaults after(file);
  for (auto* d : {&before, &after}) {
    for (int i = 0; i < kKeys; ++i) {
      for (char prefix : {'a', 'b'}) {
        const std::string key = std::string(1, prefix) + std::to_string(i);
        EXPECT_EQ(d->integer(key), i) << key;
        EXPECT_EQ(d->stringArray(key + "list"), StringArray{key}) << key;
      }
    }
  }
  EXPECT_EQ(nlohmann::json::parse(test::readFile(file)).size(), 4u * kKeys);
}

// What sits at the file's path may be anything: only a regular file is read, without blocking, and
// the rest is left where it is. (A FIFO there used to hang the app in open(), for good.)
TEST_F(JsonFileDefaultsTest, WhatIsNoRegularFileReadsAsUnreadableWithoutBlocking) {
  struct Row {
    const char* name;
    std::function<void(const fs::path&)> make;
  };
  const Row rows[] = {
      {"a FIFO", [](const fs::path& p) { ASSERT_EQ(::mkfifo(p.c_str(), 0600), 0); }},
      {"a link to an endless device", [](const fs::path& p) { fs::create_symlink("/dev/zero", p); }},
      {"a folder", [](const fs::path& p) { fs::create_directory(p); }},
  };
  for (const auto& row : rows) {
    SCOPED_TRACE(row.name);
    test::TempDir folder;
    const fs::path f = folder / "domain.json";
    row.make(f);
    JsonFileDefaults d(f);
    EXPECT_FALSE(d.contains("a"));
    d.setInteger("a", 1);
    EXPECT_EQ(d.integer("a"), 1);
    d.flush();
    EXPECT_EQ(d.integer("a"), 1);
    EXPECT_TRUE(fs::exists(fs::symlink_status(f)));
    for (const auto& e : fs::directory_iterator(folder.path()))
      EXPECT_EQ(e.path().filename().string().find(".corrupt-"), std::string::npos) << e.path();
  }
}

// Changes are written by the store's own thread: a caller goes on at once even while another process
// holds the file's lock for as long as it likes, and reads its change back from memory meanwhile.
TEST_F(JsonFileDefaultsTest, ChangesReachTheFileOffTheCallersThreadAndFlushWaitsForThem) {
  JsonFileDefaults d(file);
  d.setInteger("before", 1);
  d.flush();

  const int other = ::open((file.string() + ".lock").c_str(), O_RDWR | O_CLOEXEC);
  ASSERT_GE(other, 0);
  ASSERT_EQ(::flock(other, LOCK_EX), 0);
  for (int i = 0; i < 100; ++i) d.setInteger("n", i);  // would block at the first one, were it written here
  d.remove("before");
  EXPECT_EQ(d.integer("n"), 99);
  EXPECT_FALSE(d.contains("before"));
  EXPECT_EQ(nlohmann::json::parse(test::readFile(file)), nlohmann::json({{"before", 1}}));

  ::close(other);  // releases the lock
  d.flush();
  EXPECT_EQ(nlohmann::json::parse(test::readFile(file)), nlohmann::json({{"n", 99}}));
  EXPECT_EQ(JsonFileDefaults(file).integer("n"), 99);
  EXPECT_TRUE(log->lines().empty());
}

TEST(DefaultsFolderTest, DomainsLiveInTheUsersConfigFolder) {
  const char* savedXdg = std::getenv("XDG_CONFIG_HOME");
  const std::string saved = savedXdg ? savedXdg : "";
  const char* home = std::getenv("HOME");
  ASSERT_TRUE(home);
  setenv("XDG_CONFIG_HOME", "/somewhere/config", 1);
  EXPECT_EQ(userDefaultsFolder(), "/somewhere/config/avrine");
  setenv("XDG_CONFIG_HOME", "relative/config", 1);  // not absolute: ignored
  EXPECT_EQ(userDefaultsFolder(), fs::path(home) / ".config" / "avrine");
  unsetenv("XDG_CONFIG_HOME");
  EXPECT_EQ(userDefaultsFolder(), fs::path(home) / ".config" / "avrine");
  if (savedXdg) setenv("XDG_CONFIG_HOME", saved.c_str(), 1);

  test::TempDir folder;
  auto standard = makeStandardDefaults(folder.path());
  auto group = makeAppGroupDefaults(folder.path());
  EXPECT_EQ(standard->path(), folder / (std::string(AVRINE_APP_ID) + ".json"));
  EXPECT_EQ(group->path(), folder / (std::string(AVRINE_APP_GROUP) + ".json"));
  standard->setBool("showInMenuBar", true);
  standard->flush();
  EXPECT_FALSE(group->contains("showInMenuBar"));
  EXPECT_EQ(defaultsFile("../escape", "/f"), "/f/.._escape.json");
}

TEST(MemoryDefaultsTest, TypedReadsAndLenientBoolean) {
  MemoryDefaults d;
  d.setInteger("n", 0);
  d.setDouble("x", 0.5);
  d.setString("yes", "YES");
  d.setString("no", "nope");
  EXPECT_FALSE(d.boolOrFalse("n"));
  EXPECT_TRUE(d.boolOrFalse("x"));
  EXPECT_TRUE(d.boolOrFalse("yes"));
  EXPECT_FALSE(d.boolOrFalse("no"));
  EXPECT_FALSE(d.boolOrFalse("absent"));
  EXPECT_EQ(d.string("n"), std::nullopt);
  d.remove("n");
  EXPECT_FALSE(d.contains("n"));
}

}  // namespace
}  // namespace avrine::test_json_file_defaults
