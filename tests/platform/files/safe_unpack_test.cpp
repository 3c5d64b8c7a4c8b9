/*
 * Checks that unpackTarball() turns an archive into a folder tree without letting an entry land
 * outside it. The archives are built in memory from lists of TarEntry by makeTarball() and mostly
 * unpacked through Unpacked, which gives its archive a fresh temporary folder and keeps the
 * outcome. The first test reads back the files, links and modes of a good tree, the second feeds
 * entries that must end as unsafe, and the third sets limits, a deadline, a repeated name and
 * broken bytes against the Problem each must give.
 */
#include "platform/files/safe_unpack.h"

#include <gtest/gtest.h>
#include <sys/stat.h>

#include "tests/support/release_fixture.h"
#include "tests/support/test_support.h"

namespace avrine::test_safe_unpack {
namespace {

namespace fs = std::filesystem;
using test::TarEntry;
using Kind = TarEntry::Kind;
using Problem = UnpackOutcome::Problem;

// The tree lies one level below the temporary folder, so an entry that climbs one step out lands
// in folder / "escaped", where a test can look for it. folder must stay declared before tree, as
// members are initialised in that order and tree is built from it.
struct Unpacked {
  test::TempDir folder;
  fs::path tree = folder / "tree";
  UnpackOutcome outcome;

  Unpacked(const std::vector<TarEntry>& entries, UnpackLimits limits = {}) {
    fs::create_directory(tree);
    outcome = unpackTarball(test::makeTarball(entries), tree, limits);
  }
};

TEST(SafeUnpackTest, AnInstalledTreeUnpacksWithItsLinksAndSafeModes) {
  auto entries = test::releaseTree("org.avrine.Avrine", "1.5");
  entries.push_back({"share/doc/", Kind::folder, "", "", 0777});
  entries.push_back({"bin/setuid-tool", Kind::file, "x", "", 04777});
  entries.push_back({"empty", Kind::file, "", "", 0600});
  // A link to a link, and one whose way climbs through real folders only.
  entries.push_back({"lib/avrine/libexample-again.so", Kind::symlink, "", "libexample.so", 0777});
  entries.push_back({"share/avrine-lib", Kind::symlink, "", "../lib/avrine/../avrine/libexample.so", 0777});
  const Unpacked u(entries);
  ASSERT_TRUE(u.outcome) << u.outcome.detail;
  EXPECT_EQ(test::readFile(u.tree / "lib/avrine/libexample.so"), std::string(3000, 'x'));
  EXPECT_TRUE(fs::is_symlink(u.tree / "lib/avrine/libexample.so"));
  EXPECT_EQ(test::readFile(u.tree / "lib/avrine/libexample-again.so"), std::string(3000, 'x'));
  EXPECT_EQ(test::readFile(u.tree / "share/avrine-lib"), std::string(3000, 'x'));
  EXPECT_EQ(test::readFile(u.tree / "empty"), "");
  struct stat st {};
  ASSERT_EQ(::stat((u.tree / "bin/avrine").c_str(), &st), 0);
  EXPECT_EQ(st.st_mode & 07777, 0755u);
  // Of 04777 the set-user-id bit (04000) and the write bits of group and others (0022) must go,
  // which leaves 0755. The mask 07777 keeps the set-id bits in the comparison; 0777 would hide
  // them.
  ASSERT_EQ(::stat((u.tree / "bin/setuid-tool").c_str(), &st), 0);
  EXPECT_EQ(st.st_mode & 07777, 0755u) << "no set-id bit, no write for others";
  ASSERT_EQ(::stat((u.tree / "share/doc").c_str(), &st), 0);
  EXPECT_EQ(st.st_mode & 07777, 0755u);
}

TEST(SafeUnpackTest, HostileEntriesAreRefusedAndNothingLeavesTheTree) {
  struct Row {
    const char* what;
    std::vector<TarEntry> entries;
  };
  // Some rows look harmless when read as text. With a/x pointing to .., the target a/x/../.. reads
  // as the tree itself, but on disk a/x is already the tree, and the two steps after it lead above
  // the temporary folder. That pair stands in both orders, since a later link can turn an earlier
  // one into a way out. In the row with up and deep, up is the tree, so up/../escaped lies beside
  // it.
  const std::vector<Row> rows = {
      {"a path with ..", {{"../escaped", Kind::file, "x"}}},
      {".. in the middle", {{"bin/../../escaped", Kind::file, "x"}}},
      {"an absolute path", {{"/tmp/escaped", Kind::file, "x"}}},
      {"a link to an absolute path", {{"bin/link", Kind::symlink, "", "/etc/passwd"}}},
      {"a link climbing out", {{"bin/link", Kind::symlink, "", "../../escaped"}}},
      {"a link climbing out after going in", {{"bin/link", Kind::symlink, "", "a/../../../escaped"}}},
      {"a file written through a link",
       {{"bin/", Kind::folder}, {"out", Kind::symlink, "", "bin"}, {"out/file", Kind::file, "x"}}},
      {"a link climbing out through an earlier link",
       {{"a/", Kind::folder}, {"a/x", Kind::symlink, "", ".."}, {"y", Kind::symlink, "", "a/x/../.."}}},
      {"a link made where an earlier link's way passes",
       {{"a/", Kind::folder}, {"y", Kind::symlink, "", "a/x/../.."}, {"a/x", Kind::symlink, "", ".."}}},
      {"a link into a link's folder and back out",
       {{"bin/", Kind::folder}, {"up", Kind::symlink, "", "bin/.."}, {"deep", Kind::symlink, "", "up/../escaped"}}},
      {"a hard link", {{"a", Kind::file, "x"}, {"b", Kind::hardlink, "", "a"}}},
      {"a FIFO", {{"pipe", Kind::fifo}}},
      {"a device", {{"zero", Kind::device}}},
  };
  for (const auto& row : rows) {
    SCOPED_TRACE(row.what);
    const Unpacked u(row.entries);
    EXPECT_EQ(u.outcome.problem, Problem::unsafe) << u.outcome.detail;
    EXPECT_FALSE(fs::exists(u.folder / "escaped"));
    EXPECT_FALSE(fs::exists(u.tree / "y")) << "the link that would leave is not made";
    EXPECT_FALSE(fs::exists(u.tree / "pipe"));
    EXPECT_FALSE(fs::exists(u.tree / "zero"));
  }
}

TEST(SafeUnpackTest, LimitsTimeAndDamageStopTheUnpacking) {
  const std::vector<TarEntry> three = {{"a", Kind::file, std::string(100, 'a')},
                                       {"b", Kind::file, std::string(100, 'b')},
                                       {"c", Kind::file, std::string(100, 'c')}};
  // Sizes add up over the archive: two files make 200 bytes, and the third would make 300, past
  // the 250 allowed.
  UnpackLimits bytes;
  bytes.maxBytes = 250;
  EXPECT_EQ(Unpacked(three, bytes).outcome.problem, Problem::tooLarge);
  UnpackLimits entries;
  entries.maxEntries = 2;
  EXPECT_EQ(Unpacked(three, entries).outcome.problem, Problem::tooLarge);
  // Both limits include their own value: exactly 300 bytes in 3 entries still unpack.
  UnpackLimits enough;
  enough.maxBytes = 300;
  enough.maxEntries = 3;
  EXPECT_TRUE(Unpacked(three, enough).outcome);

  int asked = 0;
  UnpackLimits slow;
  // The first two calls return false and the third true, so timedOut also shows that the unpacker
  // asks more than once.
  slow.expired = [&] { return ++asked > 2; };
  EXPECT_EQ(Unpacked(three, slow).outcome.problem, Problem::timedOut);

  const std::vector<TarEntry> twice = {{"a", Kind::file, "one"}, {"a", Kind::file, "two"}};
  EXPECT_EQ(Unpacked(twice).outcome.problem, Problem::writeFailed) << "no entry replaces another";

  test::TempDir folder;
  std::string damaged = test::makeTarball(three);
  damaged.resize(damaged.size() / 2);
  for (const std::string& bytes : {std::string("not an archive at all"), damaged}) {
    // The size in the name keeps the two runs apart: the 21-byte text gets t21, the cut archive a
    // folder of its own.
    const fs::path tree = folder / ("t" + std::to_string(bytes.size()));
    fs::create_directory(tree);
    EXPECT_EQ(unpackTarball(bytes, tree, {}).problem, Problem::unreadable);
  }
}

}  // namespace
}  // namespace avrine::test_safe_unpack
