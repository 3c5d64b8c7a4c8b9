/*
 * Exercises readRegularFile and openRegularFile on real files, links, FIFOs and folders made in a
 * temporary folder. Each refusal is checked twice over: by the empty result and by the FileRefusal
 * written through the optional last pointer.
 */
#include "platform/files/regular_file.h"

#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <functional>
#include <string>

#include "tests/support/test_support.h"

namespace avrine::test_regular_file {
namespace {

namespace fs = std::filesystem;
using test::TempDir;
using test::writeFile;

// Every kind of thing that can sit where a small file is expected. Each case must answer at once: a
// blocking open of the FIFO would hang the test for good.
TEST(RegularFile, ReadsOnlyRegularFilesWithinTheCap) {
  TempDir dir;
  writeFile(dir / "plain", "Discharging\n");
  // Sits exactly on the 16-byte cap set below and must still be read; "large", one byte longer,
  // must be refused whole, not cut to 16.
  writeFile(dir / "exact", std::string(16, 'x'));
  writeFile(dir / "large", std::string(17, 'x'));
  ASSERT_EQ(::mkfifo((dir / "fifo").c_str(), 0600), 0);
  fs::create_symlink(dir / "fifo", dir / "link-to-fifo");
  fs::create_symlink("/dev/zero", dir / "link-to-zero");
  fs::create_symlink(dir / "plain", dir / "link-to-plain");
  fs::create_directory(dir / "folder");

  struct Case {
    const char* name;
    bool follow;
    std::optional<std::string> text;
    FileRefusal why;
  };
  // With links followed, the target decides the answer; without, the link itself is refused as
  // symlink, whatever it points to.
  const Case cases[] = {
      {"plain", true, "Discharging\n", FileRefusal::none},
      {"exact", true, std::string(16, 'x'), FileRefusal::none},
      {"large", true, std::nullopt, FileRefusal::tooLarge},
      {"missing", true, std::nullopt, FileRefusal::missing},
      {"fifo", true, std::nullopt, FileRefusal::notRegular},
      {"link-to-fifo", true, std::nullopt, FileRefusal::notRegular},
      {"link-to-zero", true, std::nullopt, FileRefusal::notRegular},
      {"folder", true, std::nullopt, FileRefusal::notRegular},
      {"link-to-plain", true, "Discharging\n", FileRefusal::none},
      {"link-to-plain", false, std::nullopt, FileRefusal::symlink},
      {"link-to-fifo", false, std::nullopt, FileRefusal::symlink},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(std::string(c.name) + (c.follow ? "" : " (no-follow)"));
    RegularFileOptions options;
    options.maxBytes = 16;
    options.followSymlinks = c.follow;
    // Starts at a value no row expects, so a successful read must write none itself to pass.
    FileRefusal why = FileRefusal::failed;
    EXPECT_EQ(readRegularFile(dir / c.name, options, &why), c.text);
    EXPECT_EQ(why, c.why);
  }
}

TEST(RegularFile, ChecksTheOwnerAndResolvesAgainstAFolder) {
  TempDir dir;
  writeFile(dir / "state.json", "{}");
  UniqueFd folder(::open(dir.path().c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC));
  ASSERT_TRUE(folder);

  RegularFileOptions options;
  // The descriptor is only lent here, so folder has to stay open through both reads below. The
  // bare name "state.json" is looked up in it, not in the working directory.
  options.dirFd = folder.get();
  options.owner = ::getuid();
  EXPECT_EQ(readRegularFile("state.json", options), "{}");

  // Asking for a different owner than the one who made the file gives a mismatch without needing
  // the rights to chown it.
  options.owner = ::getuid() + 1;
  FileRefusal why = FileRefusal::none;
  EXPECT_EQ(readRegularFile("state.json", options, &why), std::nullopt);
  EXPECT_EQ(why, FileRefusal::wrongOwner);
}

TEST(RegularFile, OpensForWritingWithoutWaitingForAReader) {
  TempDir dir;
  ASSERT_EQ(::mkfifo((dir / "fifo").c_str(), 0600), 0);
  FileRefusal why = FileRefusal::none;
  // A plain write-only open of a FIFO waits until a reader appears, and none ever does here.
  EXPECT_FALSE(openRegularFile(dir / "fifo", O_WRONLY | O_TRUNC, {}, &why));
  EXPECT_EQ(why, FileRefusal::notRegular);

  UniqueFd created = openRegularFile(dir / "new", O_WRONLY | O_CREAT | O_EXCL, {}, &why, 0600);
  ASSERT_TRUE(created);
  struct stat st {};
  ASSERT_EQ(::fstat(created.get(), &st), 0);
  // The exact comparison holds under the usual umasks, 022 and 077, since neither clears an owner
  // bit.
  EXPECT_EQ(st.st_mode & 0777, 0600u);
  // The file made above still exists, so O_EXCL has to fail this second creation.
  EXPECT_FALSE(openRegularFile(dir / "new", O_WRONLY | O_CREAT | O_EXCL, {}, &why));
}

}  // namespace
}  // namespace avrine::test_regular_file
