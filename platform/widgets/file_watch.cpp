/*
 * Watches the file's folder through a non-blocking inotify descriptor, with a QSocketNotifier that
 * calls read() when events wait. read() empties the descriptor, compares the name in each event
 * with the file's own, and runs the callback at most once per call.
 */
#include "platform/widgets/file_watch.h"

#include <sys/inotify.h>
#include <unistd.h>

#include <QSocketNotifier>
#include <cstring>
#include <stdexcept>
#include <system_error>

namespace avrine {

FileWatch::FileWatch(std::filesystem::path file, std::function<void()> onChange)
    : file_(std::move(file)), onChange_(std::move(onChange)) {
  fd_ = ::inotify_init1(IN_NONBLOCK | IN_CLOEXEC);
  if (fd_ < 0) throw std::runtime_error("inotify: " + std::system_category().message(errno));
  std::error_code ec;
  std::filesystem::create_directories(file_.parent_path(), ec);
  if (::inotify_add_watch(fd_, file_.parent_path().c_str(), IN_CLOSE_WRITE | IN_MOVED_TO | IN_CREATE | IN_DELETE) < 0) {
    // Saved first, because close() may overwrite errno.
    const int error = errno;
    ::close(fd_);
    throw std::runtime_error("watch " + file_.parent_path().string() + ": " + std::system_category().message(error));
  }
  notifier_ = std::make_unique<QSocketNotifier>(fd_, QSocketNotifier::Read);
  QObject::connect(notifier_.get(), &QSocketNotifier::activated, [this] { read(); });
}

FileWatch::~FileWatch() {
  // The notifier goes before the descriptor is closed, so that it does not watch a number the
  // system may hand out again.
  notifier_.reset();
  if (fd_ >= 0) ::close(fd_);
}

void FileWatch::read() {
  alignas(inotify_event) char buffer[16 * 1024];
  bool changed = false;
  for (;;) {
    const ssize_t n = ::read(fd_, buffer, sizeof buffer);
    // An empty queue gives -1 here, which ends the loop.
    if (n <= 0) break;
    for (ssize_t at = 0; at + static_cast<ssize_t>(sizeof(inotify_event)) <= n;) {
      const auto* event = reinterpret_cast<const inotify_event*>(buffer + at);
      // The name is padded with null bytes up to len, so its real length is measured.
      if (event->len > 0 && file_.filename() == std::string(event->name, ::strnlen(event->name, event->len)))
        changed = true;
      at += static_cast<ssize_t>(sizeof(inotify_event) + event->len);
    }
  }
  if (changed && onChange_) onChange_();
}

}  // namespace avrine
