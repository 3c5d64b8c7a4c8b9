#pragma once

#include <cstddef>
#include <filesystem>
#include <optional>
#include <string>
#include <string_view>

namespace avrine {

// A regular file mapped read-only, for reading a large download whole without a copy of it in memory.
class MappedFile {
 public:
  // None when the path is not a regular file that reads, or holds more than `maxBytes`; why in `error`.
  static std::optional<MappedFile> open(const std::filesystem::path& path, std::size_t maxBytes,
                                        std::string* error = nullptr);
  ~MappedFile();
  MappedFile(MappedFile&& other) noexcept;
  MappedFile& operator=(MappedFile&&) = delete;
  MappedFile(const MappedFile&) = delete;
  MappedFile& operator=(const MappedFile&) = delete;

  std::string_view bytes() const { return {static_cast<const char*>(data_), size_}; }

 private:
  MappedFile(void* data, std::size_t size) : data_(data), size_(size) {}
  void* data_ = nullptr;
  std::size_t size_ = 0;
};

// Swaps what two paths name in one step, so that either both moved or neither did. Both must exist and
// live on one file system.
bool exchangePaths(const std::filesystem::path& a, const std::filesystem::path& b, std::string* error = nullptr);

// Writes `bytes` into a new file beside `path` with `mode` and renames it over `path` (making the
// folders on the way): a reader sees the old file or the whole new one, and a program running from the
// old file keeps it. False (why in `error`) when it could not.
bool replaceFileContents(const std::filesystem::path& path, std::string_view bytes, unsigned mode,
                         std::string* error = nullptr);

// The user's Downloads folder: XDG_DOWNLOAD_DIR of the user's user-dirs.dirs, else ~/Downloads; empty
// without a home.
std::filesystem::path userDownloadsFolder();

// Whether this user may create and remove entries in `folder`.
bool canWriteFolder(const std::filesystem::path& folder);

}  // namespace avrine
