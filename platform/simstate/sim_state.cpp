#include "platform/simstate/sim_state.h"

#include <fcntl.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <chrono>
#include <cstdlib>
#include <mutex>
#include <string>
#include <thread>
#include <tuple>
#include <utility>

#include "shared/core/json_coding.h"

namespace avrine {

namespace {

// Closes the descriptor it holds.
class Fd {
 public:
  Fd() = default;
  explicit Fd(int fd) : fd_(fd) {}
  Fd(Fd&& o) noexcept : fd_(std::exchange(o.fd_, -1)) {}
  Fd& operator=(Fd&& o) noexcept {
    std::swap(fd_, o.fd_);
    return *this;
  }
  Fd(const Fd&) = delete;
  Fd& operator=(const Fd&) = delete;
  ~Fd() {
    if (fd_ >= 0) ::close(fd_);
  }
  int get() const { return fd_; }
  explicit operator bool() const { return fd_ >= 0; }

 private:
  int fd_ = -1;
};

// What tells one version of the file from another without reading it.
struct Identity {
  dev_t dev = 0;
  ino_t ino = 0;
  off_t size = 0;
  timespec mtime{};
  timespec ctime{};

  static Identity of(const struct stat& st) { return {st.st_dev, st.st_ino, st.st_size, st.st_mtim, st.st_ctim}; }
  bool operator==(const Identity& o) const {
    return std::tie(dev, ino, size, mtime.tv_sec, mtime.tv_nsec, ctime.tv_sec, ctime.tv_nsec) ==
           std::tie(o.dev, o.ino, o.size, o.mtime.tv_sec, o.mtime.tv_nsec, o.ctime.tv_sec, o.ctime.tv_nsec);
  }
};

constexpr int kNoFollow = O_NOFOLLOW | O_NONBLOCK | O_CLOEXEC;

bool acceptable(const struct stat& st, uid_t owner) {
  return S_ISREG(st.st_mode) && st.st_uid == owner && st.st_size >= 0 &&
         static_cast<std::size_t>(st.st_size) <= SimStateFile::maxFileSize;
}

// Gives a file or folder this process just made in the user's folder to that user (only root makes
// files for someone else).
void giveTo(int fd, uid_t owner) {
  if (::geteuid() == 0 && owner != 0) (void)::fchown(fd, owner, static_cast<gid_t>(-1));
}

// The folder, opened without following a link at its own name; none when it is missing (and not to be
// made), not a folder, or not the owner's.
Fd openFolder(const std::filesystem::path& folder, uid_t owner, bool create) {
  const std::string name = folder.empty() ? std::string(".") : folder.string();
  Fd fd(::open(name.c_str(), O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC));
  if (!fd && errno == ENOENT && create) {
    std::error_code ec;
    if (folder.has_parent_path()) std::filesystem::create_directories(folder.parent_path(), ec);
    const bool made = ::mkdir(name.c_str(), 0777) == 0;
    fd = Fd(::open(name.c_str(), O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC));
    if (fd && made) giveTo(fd.get(), owner);
  }
  struct stat st {};
  if (!fd || ::fstat(fd.get(), &st) != 0 || st.st_uid != owner) return Fd();
  return fd;
}

// Everything the descriptor yields, up to one byte past the limit.
std::optional<std::string> readCapped(int fd) {
  std::string text;
  char buffer[8192];
  while (text.size() <= SimStateFile::maxFileSize) {
    const ssize_t n = ::read(fd, buffer, sizeof buffer);
    if (n == 0) return text;
    if (n < 0) {
      if (errno == EINTR) continue;
      return std::nullopt;
    }
    text.append(buffer, static_cast<std::size_t>(n));
  }
  return std::nullopt;
}

bool writeAll(int fd, const std::string& text) {
  std::size_t done = 0;
  while (done < text.size()) {
    const ssize_t n = ::write(fd, text.data() + done, text.size() - done);
    if (n < 0 && errno == EINTR) continue;
    if (n <= 0) return false;
    done += static_cast<std::size_t>(n);
  }
  return true;
}

// Holds an exclusive lock on the lock file for its lifetime; the user may hold it too, so the wait is
// bounded.
class FileLock {
 public:
  FileLock(int folder, const std::string& name, uid_t owner) {
    // Read-only is enough for flock, and lets the app and the helper (root) share the lock file.
    Fd fd(::openat(folder, name.c_str(), O_RDONLY | O_CREAT | O_EXCL | kNoFollow, 0644));
    if (fd) {
      giveTo(fd.get(), owner);
    } else if (errno == EEXIST) {
      fd = Fd(::openat(folder, name.c_str(), O_RDONLY | kNoFollow));
    }
    struct stat st {};
    if (!fd || ::fstat(fd.get(), &st) != 0 || !S_ISREG(st.st_mode) || st.st_uid != owner) return;
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::duration<double>(SimStateFile::lockPatience);
    while (::flock(fd.get(), LOCK_EX | LOCK_NB) != 0) {
      if (errno != EWOULDBLOCK && errno != EINTR) return;
      if (std::chrono::steady_clock::now() >= deadline) return;
      std::this_thread::sleep_for(std::chrono::milliseconds(2));
    }
    fd_ = std::move(fd);
  }
  ~FileLock() {
    if (fd_) ::flock(fd_.get(), LOCK_UN);
  }
  bool ok() const { return static_cast<bool>(fd_); }

 private:
  Fd fd_;
};

// Puts the written temporary file in place of `name`. A version there is swapped out and removed instead
// of renamed over: renaming over a file makes ext4 start writing the new one's data at once (its guard
// for replacing without fsync), and the last close of the old version then waits for that write, which
// takes milliseconds on a busy disk. The state normally lives in the runtime folder, in memory, and a
// process that dies loses nothing either way; only a machine crash right after a change could now find
// the file empty, which reads as a fresh state.
bool putInPlace(int folder, const std::string& tmp, const std::string& name, bool replacing) {
  if (replacing && ::renameat2(folder, tmp.c_str(), folder, name.c_str(), RENAME_EXCHANGE) == 0) {
    // The old version, now at the temporary name; one left there is removed by the next change.
    ::unlinkat(folder, tmp.c_str(), 0);
    return true;
  }
  return ::renameat(folder, tmp.c_str(), folder, name.c_str()) == 0;
}

std::string smcKey(const nlohmann::json& state, const std::string& key) {
  auto smc = state.find("smc");
  if (smc == state.end() || !smc->is_object()) return {};
  auto v = smc->find(key);
  return v != smc->end() && v->is_string() ? v->get<std::string>() : std::string();
}

}  // namespace

// A unity build includes this file into the batch's own, so GCC takes it for a header and would warn
// that this class has members of the file's private types; they are private to this file on purpose.
// (Clang has no such warning.)
#ifndef __clang__
#pragma GCC diagnostic push
#pragma GCC diagnostic ignored "-Wsubobject-linkage"
#endif
struct SimStateFile::Cache {
  std::mutex m;
  std::optional<Identity> identity;
  // The file the identity belongs to, kept open so that its inode cannot be freed and reused by a later
  // version of the file (which could then look the same within one tick of the file times).
  Fd held;
  // The version the last change replaced, until releaseReplaced or the next change: its last close
  // frees it, which can wait on the file system's journal.
  Fd replaced;
  nlohmann::json state = nlohmann::json::object();

  void keep(Fd fd, const struct stat& st, nlohmann::json value) {
    identity = Identity::of(st);
    held = std::move(fd);
    state = std::move(value);
  }

  // The kept object when `path` still names the file it was parsed from or written as: one stat, nothing
  // opened. That file is held open, so a path showing its identity leads to that very file, which passed
  // the checks when it was read.
  const nlohmann::json* unchanged(const std::filesystem::path& path) const {
    struct stat st {};
    if (!identity || ::lstat(path.c_str(), &st) != 0 || !(*identity == Identity::of(st))) return nullptr;
    return &state;
  }

  // Brings `state` up to the file in `folder` as it is now; parsed only when its identity changed.
  const nlohmann::json& current(int folder, const std::string& name, uid_t owner) {
    struct stat st {};
    if (::fstatat(folder, name.c_str(), &st, AT_SYMLINK_NOFOLLOW) != 0 || !acceptable(st, owner)) return forget();
    if (identity && *identity == Identity::of(st)) return state;
    Fd fd(::openat(folder, name.c_str(), O_RDONLY | kNoFollow));
    if (!fd || ::fstat(fd.get(), &st) != 0 || !acceptable(st, owner)) return forget();
    const auto text = readCapped(fd.get());
    // Nested deeper than the state ever is, the file is corrupt: a tree that deep would cost the copy,
    // the comparison and the write of every change (or the stack).
    const bool readable = text && !json::nestsDeeperThan(*text, SimStateFile::maxDepth);
    auto parsed = readable ? nlohmann::json::parse(*text, nullptr, false) : nlohmann::json();
    if (!parsed.is_object()) parsed = nlohmann::json::object();
    keep(std::move(fd), st, std::move(parsed));
    return state;
  }
  const nlohmann::json& forget() {
    identity.reset();
    held = Fd();
    state = nlohmann::json::object();
    return state;
  }
};
#ifndef __clang__
#pragma GCC diagnostic pop
#endif

SimStateFile::SimStateFile(std::filesystem::path path, std::optional<uid_t> owner)
    : path_(std::move(path)), owner_(owner.value_or(::geteuid())), cache_(std::make_shared<Cache>()) {}

std::filesystem::path SimStateFile::defaultPath() {
  if (const char* p = std::getenv("AVRINE_SIM_STATE"); p && *p) return p;
  if (const char* r = std::getenv("XDG_RUNTIME_DIR"); r && *r)
    return std::filesystem::path(r) / "avrine-sim" / "state.json";
  return std::filesystem::path("/tmp") / ("avrine-sim-" + std::to_string(::getuid())) / "state.json";
}

nlohmann::json SimStateFile::read() const {
  nlohmann::json state;
  look([&state](const nlohmann::json& s) { state = s; });
  return state;
}

std::string SimStateFile::smcValue(const std::string& key) const {
  std::string value;
  look([&](const nlohmann::json& s) { value = smcKey(s, key); });
  return value;
}

void SimStateFile::look(const std::function<void(const nlohmann::json&)>& at) const {
  {
    std::lock_guard l(cache_->m);
    if (const auto* kept = cache_->unchanged(path_)) return at(*kept);
  }
  const Fd folder = openFolder(path_.parent_path(), owner_, false);
  if (!folder) return at(nlohmann::json::object());
  std::lock_guard l(cache_->m);
  at(cache_->current(folder.get(), path_.filename().string(), owner_));
}

bool SimStateFile::update(const std::function<void(nlohmann::json&)>& edit) {
  const Fd folder = openFolder(path_.parent_path(), owner_, true);
  if (!folder) return false;
  const std::string name = path_.filename().string();
  const FileLock lock(folder.get(), name + ".lock", owner_);
  if (!lock.ok()) return false;

  std::lock_guard l(cache_->m);
  const nlohmann::json& before = cache_->current(folder.get(), name, owner_);
  nlohmann::json state = before;
  edit(state);
  // A file that passed the checks: a version to replace (else nothing, or something to rename over).
  const bool replacing = cache_->identity.has_value();
  // Nothing changed: the file already says it, so it is left as it is.
  if (replacing && state == before) return true;

  // Anything already at the temporary name is left over from a crash or put there by someone else:
  // never written through, only removed.
  const std::string tmp = name + ".tmp";
  Fd out(::openat(folder.get(), tmp.c_str(), O_WRONLY | O_CREAT | O_EXCL | kNoFollow, 0644));
  if (!out && errno == EEXIST && ::unlinkat(folder.get(), tmp.c_str(), 0) == 0)
    out = Fd(::openat(folder.get(), tmp.c_str(), O_WRONLY | O_CREAT | O_EXCL | kNoFollow, 0644));
  if (!out) return false;
  giveTo(out.get(), owner_);
  if (!writeAll(out.get(), state.dump(2)) || !putInPlace(folder.get(), tmp, name, replacing)) {
    ::unlinkat(folder.get(), tmp.c_str(), 0);
    return false;
  }
  // What was just written is what a later read finds, unless someone writes in between.
  struct stat st {};
  cache_->replaced = std::move(cache_->held);
  if (::fstat(out.get(), &st) == 0) {
    cache_->keep(std::move(out), st, std::move(state));
  } else {
    cache_->forget();
  }
  return true;
}

void SimStateFile::releaseReplaced() {
  Fd replaced;
  {
    std::lock_guard l(cache_->m);
    replaced = std::move(cache_->replaced);
  }
  // Closed outside the lock: readers need not wait for the file system.
}

bool SimStateFile::chargeInhibited(const nlohmann::json& state) {
  return smcKey(state, "CHTE") == "01000000" || smcKey(state, "CH0B") == "02" || smcKey(state, "CH0C") == "02";
}

bool SimStateFile::adapterOff(const nlohmann::json& state) { return smcKey(state, "CHIE") == "08"; }

bool SimStateFile::chargeInhibited() const { return chargeInhibited(read()); }
bool SimStateFile::adapterOff() const { return adapterOff(read()); }

}  // namespace avrine
