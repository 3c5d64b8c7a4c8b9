/*
 * Reads large files through a mapping and replaces files by rename, so that no reader meets a
 * half-written one; beside that it finds the user's Downloads folder and tests whether a folder
 * can be written. The functions share no state. Failures come back as false, an empty path or no
 * value, with the reason in the caller's error string where the function takes one.
 */
#include "platform/files/replace.h"

#include <fcntl.h>
#include <stdio.h>
#include <sys/mman.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <sstream>

#include "platform/files/regular_file.h"

namespace avrine {

std::optional<MappedFile> MappedFile::open(const std::filesystem::path& path, std::size_t maxBytes,
                                           std::string* error) {
  const auto fail = [&](const std::string& why) {
    if (error) *error = path.string() + ": " + why;
    return std::nullopt;
  };
  FileRefusal why = FileRefusal::none;
  UniqueFd fd = openRegularFile(path, O_RDONLY, {}, &why);
  if (!fd) return fail(describe(why));
  struct stat st {};
  if (::fstat(fd.get(), &st) != 0) return fail(std::strerror(errno));
  const auto size = static_cast<std::size_t>(st.st_size);
  if (size > maxBytes) return fail("more than " + std::to_string(maxBytes) + " bytes");
  // mmap refuses a length of 0, so an empty file becomes a null pointer with size 0, which bytes()
  // returns as an empty view and the destructor skips.
  if (size == 0) return MappedFile(nullptr, 0);
  void* data = ::mmap(nullptr, size, PROT_READ, MAP_PRIVATE, fd.get(), 0);
  if (data == MAP_FAILED) return fail(std::strerror(errno));
  return MappedFile(data, size);
}

MappedFile::~MappedFile() {
  if (data_) ::munmap(data_, size_);
}

MappedFile::MappedFile(MappedFile&& other) noexcept : data_(other.data_), size_(other.size_) {
  // Leaves the source empty, or both destructors would unmap the same range.
  other.data_ = nullptr;
  other.size_ = 0;
}

bool exchangePaths(const std::filesystem::path& a, const std::filesystem::path& b, std::string* error) {
  if (::renameat2(AT_FDCWD, a.c_str(), AT_FDCWD, b.c_str(), RENAME_EXCHANGE) == 0) return true;
  if (error) *error = std::strerror(errno);
  return false;
}

std::filesystem::path userDownloadsFolder() {
  const char* home = std::getenv("HOME");
  if (!home || !*home) return {};
  const char* config = std::getenv("XDG_CONFIG_HOME");
  const std::filesystem::path dirs =
      (config && *config ? std::filesystem::path(config) : std::filesystem::path(home) / ".config") / "user-dirs.dirs";
  if (const auto text = readRegularFile(dirs)) {
    std::istringstream lines(*text);
    for (std::string line; std::getline(lines, line);) {
      const std::string key = "XDG_DOWNLOAD_DIR=\"";
      if (line.rfind(key, 0) != 0 || line.back() != '"') continue;
      std::string value = line.substr(key.size(), line.size() - key.size() - 1);
      // With HOME=/home/u, the line XDG_DOWNLOAD_DIR="$HOME/Files" gives $HOME/Files and then
      // /home/u/Files. A value that is still relative is passed over and the search goes on.
      if (value.rfind("$HOME", 0) == 0) value = home + value.substr(5);
      if (!value.empty() && value.front() == '/') return value;
    }
  }
  return std::filesystem::path(home) / "Downloads";
}

bool canWriteFolder(const std::filesystem::path& folder) {
  struct stat st {};
  // A folder its owner made read-only counts as not writable, also for root.
  return ::stat(folder.c_str(), &st) == 0 && S_ISDIR(st.st_mode) && (st.st_mode & S_IWUSR) &&
         ::access(folder.c_str(), W_OK | X_OK) == 0;
}

bool replaceFileContents(const std::filesystem::path& path, std::string_view bytes, unsigned mode,
                         std::string* error) {
  auto fail = [&](const std::string& what, int err) {
    if (error) *error = what + ": " + std::strerror(err);
    return false;
  };
  std::error_code ec;
  std::filesystem::create_directories(path.parent_path(), ec);
  if (ec) return fail("cannot make " + path.parent_path().string(), ec.value());
  // In the target's own folder, because rename cannot cross file systems. For /a/app the template
  // is /a/.app.XXXXXX, whose X's mkstemp replaces to get an unused name.
  std::string temp = (path.parent_path() / ("." + path.filename().string() + ".XXXXXX")).string();
  const int fd = ::mkstemp(temp.data());
  if (fd < 0) return fail("cannot write into " + path.parent_path().string(), errno);
  // mkstemp creates the file with 0600; fchmod sets the exact mode, which the umask does not
  // narrow.
  bool ok = ::fchmod(fd, mode) == 0;
  // write may take fewer bytes than offered, so the next round goes on from done.
  for (std::size_t done = 0; ok && done < bytes.size();) {
    const ssize_t n = ::write(fd, bytes.data() + done, bytes.size() - done);
    if (n < 0 && errno == EINTR) continue;
    ok = n > 0;
    if (ok) done += static_cast<std::size_t>(n);
  }
  // The data is flushed before the rename, so that the new name does not come to stand for
  // unwritten data after a crash.
  ok = ok && ::fsync(fd) == 0;
  // Kept before close and unlink can overwrite errno.
  const int err = errno;
  ::close(fd);
  if (!ok || ::rename(temp.c_str(), path.c_str()) != 0) {
    const int e = ok ? errno : err;
    ::unlink(temp.c_str());
    return fail("cannot write " + path.string(), e);
  }
  return true;
}

}  // namespace avrine
