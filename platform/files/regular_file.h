#pragma once

#include <fcntl.h>
#include <sys/types.h>

#include <cstddef>
#include <filesystem>
#include <optional>
#include <string>

namespace avrine {

// Files that come from outside the program (sysfs, /proc, hwmon, the simulated machine's state, a user's
// config) can be anything at all: a FIFO that blocks open() for good, a link to /dev/zero that never ends,
// a file of someone else's. These open them without ever waiting and read at most a bounded amount.

// An owned file descriptor, closed when it goes.
class UniqueFd {
 public:
  UniqueFd() = default;
  explicit UniqueFd(int fd) : fd_(fd) {}
  ~UniqueFd() { reset(); }
  UniqueFd(UniqueFd&& other) noexcept : fd_(other.release()) {}
  UniqueFd& operator=(UniqueFd&& other) noexcept {
    if (this != &other) reset(other.release());
    return *this;
  }
  UniqueFd(const UniqueFd&) = delete;
  UniqueFd& operator=(const UniqueFd&) = delete;

  int get() const { return fd_; }
  explicit operator bool() const { return fd_ >= 0; }
  int release() {
    const int fd = fd_;
    fd_ = -1;
    return fd;
  }
  void reset(int fd = -1);

 private:
  int fd_ = -1;
};

// Why a file was not opened or read.
enum class FileRefusal {
  none,
  missing,     // no such file (or a folder on the way is missing)
  symlink,     // a symbolic link where links are not followed
  notRegular,  // a FIFO, device, socket or folder
  wrongOwner,  // not owned by the expected user
  tooLarge,    // more than the cap
  failed,      // any other error of open() or read()
};

// The words for a refusal, for log lines: "not a regular file" and the like.
const char* describe(FileRefusal refusal);

struct RegularFileOptions {
  // Read no more than this many bytes; a file that holds more is refused as too large.
  std::size_t maxBytes = 64 * 1024;
  // False: a symbolic link at the last component is refused (links on the way are still followed).
  bool followSymlinks = true;
  // When set, the file must belong to this user.
  std::optional<uid_t> owner;
  // A relative path resolves against this folder (a descriptor from opening it), else the working folder.
  int dirFd = AT_FDCWD;
};

// Opens `path` with `flags` (O_RDONLY, O_WRONLY, O_RDWR, optionally O_CREAT | O_EXCL and the like; close-on-
// exec and non-blocking are always added) and checks that what was opened is a regular file (and the
// owner's). The descriptor stays non-blocking, which changes nothing for regular files. `why` tells the
// reason of a failure; errno is left as open() or fstat() set it.
UniqueFd openRegularFile(const std::filesystem::path& path, int flags, const RegularFileOptions& options = {},
                         FileRefusal* why = nullptr, mode_t mode = 0600);

// The whole content of a regular file of at most `maxBytes`; none with the reason in `why` otherwise.
std::optional<std::string> readRegularFile(const std::filesystem::path& path, const RegularFileOptions& options = {},
                                           FileRefusal* why = nullptr);

// The content of an already opened file from its current position, at most `maxBytes`; none when there
// is more, or a read fails.
std::optional<std::string> readBounded(int fd, std::size_t maxBytes, FileRefusal* why = nullptr);

}  // namespace avrine
