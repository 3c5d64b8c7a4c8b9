#pragma once

#include <filesystem>
#include <functional>
#include <memory>

class QSocketNotifier;

namespace avrine {

// Tells when a file is written or replaced (renamed into place), through inotify on its folder, so
// that a file replaced atomically is still seen and one that does not exist yet is seen once it comes.
// Callbacks come on the Qt main thread, one per burst of events read together.
class FileWatch {
 public:
  // Throws std::runtime_error when the folder cannot be watched.
  FileWatch(std::filesystem::path file, std::function<void()> onChange);
  ~FileWatch();
  FileWatch(const FileWatch&) = delete;
  FileWatch& operator=(const FileWatch&) = delete;

  const std::filesystem::path& file() const { return file_; }

 private:
  void read();

  std::filesystem::path file_;
  std::function<void()> onChange_;
  int fd_ = -1;
  std::unique_ptr<QSocketNotifier> notifier_;
};

}  // namespace avrine
