/*
 * Runs AppInstaller on real folders and archives made for each test. An Installation holds an old
 * tree with the archive's place beside it; release() writes a tarball and signs its bytes, and
 * install() then either swaps the whole tree or throws an Error whose failure gives the reason.
 * After a refusal the old tree must still stand with no staging folder left. The remaining tests
 * check which folders may be replaced, and run the relaunch command for real.
 */
#include "app/integration/app_installer.h"

#include <gtest/gtest.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include "platform/process/child_process.h"
#include "tests/support/release_fixture.h"
#include "tests/support/test_support.h"

namespace avrine::test_app_installer {
namespace {

namespace fs = std::filesystem;
using test::TarEntry;
using Failure = AppInstaller::Failure;

const std::string kId = AVRINE_APP_ID;

// An installed tree of version 1.4 under a folder of its own, and a signed release beside it.
struct Installation {
  // folder comes first because prefix and archive are initialised from it; members are destroyed
  // in reverse order, so it also goes last.
  test::TempDir folder;
  fs::path prefix = folder / "avrine";
  fs::path archive = folder / "Avrine-1.5.tar.gz";
  test::SigningKey key;
  AppInstaller::Settings settings;

  Installation() {
    settings.appIdentifier = kId;
    settings.publicKey = key.publicKeyBase64();
    fs::create_directories(prefix / "bin");
    fs::create_directories(prefix / "share/avrine");
    test::writeFile(prefix / "bin/avrine", "old");
    test::writeFile(prefix / "share/avrine/release.json", R"({"identifier": ")" + kId + R"(", "version": "1.4"})");
    // Only the old tree has this file, so its absence later shows a replacement and not an
    // unpacking over the old files.
    test::writeFile(prefix / "only-in-1.4", "old");
  }
  // One refusal row takes the owner's write permission from prefix, and without it the entries
  // inside could not be deleted. This body runs before folder is destroyed.
  ~Installation() { fs::permissions(prefix, fs::perms::owner_all, fs::perm_options::add); }

  // Writes the release and returns its signature.
  std::string release(const std::vector<TarEntry>& entries) {
    const std::string bytes = test::makeTarball(entries);
    test::writeFile(archive, bytes);
    return key.sign(bytes);
  }

  void expectOldTreeAndNoStaging() {
    EXPECT_EQ(test::readFile(prefix / "bin/avrine"), "old");
    EXPECT_TRUE(fs::exists(prefix / "only-in-1.4"));
    // rfind with position 0 can match only at the start, so a result of 0 means the name begins
    // with .avrine-.
    for (const auto& entry : fs::directory_iterator(folder.path()))
      EXPECT_NE(entry.path().filename().string().rfind(".avrine-", 0), 0u) << entry.path();
  }
};

struct InstallerTest : ::testing::Test, Installation {};

TEST_F(InstallerTest, AGoodReleaseTakesThePlaceOfTheTreeInOneRename) {
  const std::string signature = release(test::releaseTree(kId, "1.5"));
  EXPECT_EQ(AppInstaller::install(archive, signature, "1.5", prefix, settings), prefix);
  EXPECT_EQ(test::readFile(prefix / "bin/avrine"), "#!/bin/sh\necho avrine 1.5\n");
  EXPECT_FALSE(fs::exists(prefix / "only-in-1.4")) << "the old tree went whole";
  EXPECT_TRUE(fs::is_symlink(prefix / "lib/avrine/libexample.so"));
  std::vector<std::string> left;
  for (const auto& entry : fs::directory_iterator(folder.path())) left.push_back(entry.path().filename());
  // directory_iterator gives no fixed order. After sorting, the capital A (65) puts the archive
  // before avrine (a is 97).
  std::sort(left.begin(), left.end());
  EXPECT_EQ(left, (std::vector<std::string>{"Avrine-1.5.tar.gz", "avrine"})) << "no staging folder is left";
}

TEST_F(InstallerTest, EveryRefusalLeavesTheInstalledTreeAsItWas) {
  struct Row {
    const char* what;
    Failure failure;
    std::function<std::string(Installation&)> prepare;  // returns the signature
  };
  const auto good = [](Installation& t) { return t.release(test::releaseTree(kId, "1.5")); };
  const std::vector<Row> rows = {
      {"no key in the build", Failure::signature,
       [&](Installation& t) {
         // The release is still signed with the matching key, so the empty public key alone has to
         // cause the refusal.
         t.settings.publicKey.clear();
         return good(t);
       }},
      {"no signature on the server", Failure::signature,
       [&](Installation& t) {
         good(t);
         return std::string();
       }},
      {"signed by another key", Failure::signature,
       [](Installation& t) {
         const std::string bytes = test::makeTarball(test::releaseTree(kId, "1.5"));
         test::writeFile(t.archive, bytes);
         return test::SigningKey().sign(bytes);
       }},
      {"a signature of other bytes", Failure::signature,
       [](Installation& t) {
         t.release(test::releaseTree(kId, "1.5"));
         return t.key.sign("something else");
       }},
      {"an entry climbing out", Failure::unpack,
       [](Installation& t) {
         auto entries = test::releaseTree(kId, "1.5");
         entries.push_back({"../../escaped", TarEntry::Kind::file, "x"});
         return t.release(entries);
       }},
      {"not an archive", Failure::unpack,
       [](Installation& t) {
         // The signature below matches these bytes, so the signature check passes and the refusal
         // has to come from unpacking.
         test::writeFile(t.archive, "plain text");
         return t.key.sign("plain text");
       }},
      {"another app", Failure::notAvrine,
       [](Installation& t) { return t.release(test::releaseTree("org.example.Other", "1.5")); }},
      {"another version", Failure::notAvrine,
       [](Installation& t) { return t.release(test::releaseTree(kId, "1.5.1")); }},
      {"no program", Failure::notAvrine,
       [](Installation& t) {
         auto entries = test::releaseTree(kId, "1.5");
         // Relies on the order of releaseTree: its third entry has to be the program.
         entries.erase(entries.begin() + 2);
         return t.release(entries);
       }},
      {"a prefix the user made read-only", Failure::notWritable,
       [&](Installation& t) {
         fs::permissions(t.prefix, fs::perms::owner_write, fs::perm_options::remove);
         return good(t);
       }},
  };
  for (const auto& row : rows) {
    SCOPED_TRACE(row.what);
    // A new Installation for each row keeps a cleared key or a removed permission from reaching
    // the next one.
    Installation t;
    const std::string signature = row.prepare(t);
    try {
      AppInstaller::install(t.archive, signature, "1.5", t.prefix, t.settings);
      ADD_FAILURE() << "installed";
    } catch (const AppInstaller::Error& e) {
      EXPECT_EQ(e.failure, row.failure) << e.what();
    }
    t.expectOldTreeAndNoStaging();
    // From a staging folder directly inside folder, ../../escaped leads to the parent of folder.
    EXPECT_FALSE(fs::exists(t.folder.path().parent_path() / "escaped"));
  }
}

TEST(AppInstallerTest, OnlyAFolderOfItsOwnThatTheUserCanWriteIsReplaced) {
  test::TempDir folder;
  struct Row {
    const char* name;
    bool replaceable;
  };
  for (const Row row : {Row{"avrine", true}, Row{"Avrine-1.4", true}, Row{"usr", false}, Row{"local", false}}) {
    SCOPED_TRACE(row.name);
    // The four folders are made alike, so the name alone decides the answer.
    fs::create_directories(folder / row.name / "bin");
    EXPECT_EQ(AppInstaller::canReplace(folder / row.name), row.replaceable);
  }
  EXPECT_FALSE(AppInstaller::canReplace(folder / "avrine-missing"));
  EXPECT_EQ(AppInstaller::prefixOf("/home/u/avrine/bin/avrine"), fs::path("/home/u/avrine"));
}

TEST(AppInstallerTest, TheRelaunchWaitsForTheOldProcessAndStartsTheInstalledProgramByItsPath) {
  test::TempDir folder;
  // A path the shell must not read as anything but a path.
  const fs::path program = folder / "dir with $(touch pwned) 'quotes'" / "avrine";
  fs::create_directories(program.parent_path());
  // The script writes its marker beside itself, found through $0, so a path split or expanded on
  // the way would leave no marker there.
  test::writeFile(program, "#!/bin/sh\necho started > \"$(dirname \"$0\")/started\"\n");
  fs::permissions(program, fs::perms::owner_all);

  // The old process: one that has already ended and been reaped.
  const pid_t gone = ::fork();
  if (gone == 0) ::_exit(0);
  ::waitpid(gone, nullptr, 0);
  const auto command = AppInstaller::relaunchCommand(gone, program);
  PosixSpawnRunner runner;
  const auto outcome = runner.run(command.front(), std::vector<std::string>(command.begin() + 1, command.end()), 120);
  EXPECT_EQ(outcome.status, 0) << outcome.launchError;
  // Read as soon as run returns, with no waiting, so the command has to last until the program has
  // written its marker.
  EXPECT_EQ(test::readFile(program.parent_path() / "started"), "started\n");
  // A shell that expanded the path would run touch in the working directory, which is checked
  // along with the test folder.
  EXPECT_FALSE(fs::exists("pwned"));
  EXPECT_FALSE(fs::exists(folder / "pwned"));
}

}  // namespace
}  // namespace avrine::test_app_installer
