/*
 * Opens files that may turn out to be anything, without waiting on a FIFO, and reads them without
 * unbounded memory. openRegularFile opens first and then examines the descriptor it got,
 * readBounded reads a descriptor up to a cap, and readRegularFile chains the two. The reason for a
 * refusal goes through an optional FileRefusal pointer, and UniqueFd closes a refused descriptor
 * on the way out.
 */
#include "platform/files/regular_file.h"

#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>

namespace avrine {

namespace {

void tell(FileRefusal* why, FileRefusal refusal) {
  if (why) *why = refusal;
}

FileRefusal refusalOfOpen(int error, bool followSymlinks) {
  if (error == ENOENT || error == ENOTDIR) return FileRefusal::missing;
  // O_NOFOLLOW on a link gives ELOOP.
  if (error == ELOOP && !followSymlinks) return FileRefusal::symlink;
  // A non-blocking open for writing of a FIFO without a reader.
  if (error == ENXIO) return FileRefusal::notRegular;
  return FileRefusal::failed;
}

}  // namespace

void UniqueFd::reset(int fd) {
  // 0 is a valid descriptor; only negative values mean that nothing is owned.
  if (fd_ >= 0) ::close(fd_);
  fd_ = fd;
}

const char* describe(FileRefusal refusal) {
  switch (refusal) {
    case FileRefusal::none: return "no error";
    case FileRefusal::missing: return "no such file";
    case FileRefusal::symlink: return "a symbolic link";
    case FileRefusal::notRegular: return "not a regular file";
    case FileRefusal::wrongOwner: return "owned by another user";
    case FileRefusal::tooLarge: return "too large";
    // Shares the words below with any value outside the enum.
    case FileRefusal::failed: break;
  }
  return "cannot be read";
}

UniqueFd openRegularFile(const std::filesystem::path& path, int flags, const RegularFileOptions& options,
                         FileRefusal* why, mode_t mode) {
  tell(why, FileRefusal::none);
  // Non-blocking: opening a FIFO for reading returns at once instead of waiting for a writer.
  int all = flags | O_CLOEXEC | O_NONBLOCK | O_NOCTTY;
  if (!options.followSymlinks) all |= O_NOFOLLOW;
  UniqueFd fd(::openat(options.dirFd, path.c_str(), all, mode));
  if (!fd) {
    tell(why, refusalOfOpen(errno, options.followSymlinks));
    return {};
  }
  // Asks the open descriptor, not the path: the path may name another file by now, while the
  // descriptor stays on the one that will be read.
  struct stat st {};
  if (::fstat(fd.get(), &st) != 0) {
    tell(why, FileRefusal::failed);
    return {};
  }
  if (!S_ISREG(st.st_mode)) {
    tell(why, FileRefusal::notRegular);
    errno = EINVAL;
    return {};
  }
  if (options.owner && st.st_uid != *options.owner) {
    tell(why, FileRefusal::wrongOwner);
    errno = EPERM;
    return {};
  }
  return fd;
}

std::optional<std::string> readBounded(int fd, std::size_t maxBytes, FileRefusal* why) {
  tell(why, FileRefusal::none);
  std::string text;
  // Sizes from fstat mean nothing for sysfs and /proc (4096 and 0), so read until the end or one past the cap.
  char buffer[8192];
  for (;;) {
    // One byte beyond the cap tells a full file from a larger one. With a cap of 10, a 10-byte
    // file gives 10, then room is 1 and the read returns 0; a 12-byte file gives 11 and is
    // refused.
    const std::size_t room = maxBytes + 1 - text.size();
    const ssize_t n = ::read(fd, buffer, room < sizeof buffer ? room : sizeof buffer);
    if (n < 0) {
      if (errno == EINTR) continue;
      tell(why, FileRefusal::failed);
      return std::nullopt;
    }
    if (n == 0) return text;
    text.append(buffer, static_cast<std::size_t>(n));
    if (text.size() > maxBytes) {
      tell(why, FileRefusal::tooLarge);
      return std::nullopt;
    }
  }
}

std::optional<std::string> readRegularFile(const std::filesystem::path& path, const RegularFileOptions& options,
                                           FileRefusal* why) {
  UniqueFd fd = openRegularFile(path, O_RDONLY, options, why);
  if (!fd) return std::nullopt;
  return readBounded(fd.get(), options.maxBytes, why);
}

}  // namespace avrine
