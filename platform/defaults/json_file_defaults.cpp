#include "platform/defaults/json_file_defaults.h"

#include <fcntl.h>
#include <pwd.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <chrono>
#include <cmath>
#include <cstdlib>
#include <cstring>
#include <limits>

#include "shared/core/logger.h"

namespace avrine {

namespace {

using Json = nlohmann::json;

// Deeper structures are none of ours; dropping them while parsing keeps every later step bounded.
constexpr int kMaxDepth = 32;

constexpr char kBase64[] = "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789+/";

std::string base64Encode(const Data& data) {
  std::string out;
  out.reserve((data.size() + 2) / 3 * 4);
  size_t i = 0;
  for (; i + 2 < data.size(); i += 3) {
    const unsigned v = data[i] << 16 | data[i + 1] << 8 | data[i + 2];
    out += kBase64[v >> 18 & 63];
    out += kBase64[v >> 12 & 63];
    out += kBase64[v >> 6 & 63];
    out += kBase64[v & 63];
  }
  if (i < data.size()) {
    const bool two = i + 1 < data.size();
    const unsigned v = data[i] << 16 | (two ? data[i + 1] << 8 : 0);
    out += kBase64[v >> 18 & 63];
    out += kBase64[v >> 12 & 63];
    out += two ? kBase64[v >> 6 & 63] : '=';
    out += '=';
  }
  return out;
}

std::optional<Data> base64Decode(const std::string& text) {
  if (text.size() % 4 != 0) return std::nullopt;
  Data out;
  out.reserve(text.size() / 4 * 3);
  unsigned v = 0;
  int bits = 0;
  size_t padding = 0;
  for (size_t i = 0; i < text.size(); ++i) {
    const char c = text[i];
    if (c == '=') {
      // Padding only at the end, at most two.
      if (i < text.size() - 2) return std::nullopt;
      ++padding;
      continue;
    }
    if (padding > 0) return std::nullopt;
    const char* p = std::strchr(kBase64, c);
    if (c == '\0' || !p) return std::nullopt;
    v = (v << 6 | static_cast<unsigned>(p - kBase64)) & 0xffffff;
    bits += 6;
    if (bits >= 8) {
      bits -= 8;
      out.push_back(static_cast<std::uint8_t>(v >> bits & 0xff));
    }
  }
  return out;
}

Json encode(const DefaultsValue& value) {
  struct Visitor {
    Json operator()(bool b) const { return b; }
    Json operator()(std::int64_t i) const { return i; }
    Json operator()(double d) const {
      if (std::isfinite(d)) return d;
      return Json{{"$double", std::isnan(d) ? "nan" : d > 0 ? "inf" : "-inf"}};
    }
    Json operator()(const std::string& s) const { return s; }
    Json operator()(const Data& d) const { return Json{{"$data", base64Encode(d)}}; }
    Json operator()(const StringArray& a) const { return a; }
  };
  return std::visit(Visitor{}, value);
}

std::optional<DefaultsValue> decode(const Json& j) {
  switch (j.type()) {
    case Json::value_t::boolean: return DefaultsValue(j.get<bool>());
    case Json::value_t::number_integer: return DefaultsValue(j.get<std::int64_t>());
    case Json::value_t::number_unsigned: {
      const auto u = j.get<std::uint64_t>();
      if (u <= static_cast<std::uint64_t>(std::numeric_limits<std::int64_t>::max()))
        return DefaultsValue(static_cast<std::int64_t>(u));
      return DefaultsValue(static_cast<double>(u));
    }
    case Json::value_t::number_float: return DefaultsValue(j.get<double>());
    case Json::value_t::string: return DefaultsValue(j.get<std::string>());
    case Json::value_t::array: {
      StringArray out;
      out.reserve(j.size());
      for (const auto& e : j) {
        if (!e.is_string()) return std::nullopt;
        out.push_back(e.get<std::string>());
      }
      return DefaultsValue(std::move(out));
    }
    case Json::value_t::object: {
      if (j.size() != 1) return std::nullopt;
      if (auto it = j.find("$data"); it != j.end() && it->is_string()) {
        if (auto d = base64Decode(it->get<std::string>())) return DefaultsValue(std::move(*d));
      } else if (auto it = j.find("$double"); it != j.end() && it->is_string()) {
        const auto& s = it->get_ref<const std::string&>();
        if (s == "nan") return DefaultsValue(std::numeric_limits<double>::quiet_NaN());
        if (s == "inf") return DefaultsValue(std::numeric_limits<double>::infinity());
        if (s == "-inf") return DefaultsValue(-std::numeric_limits<double>::infinity());
      }
      return std::nullopt;
    }
    default: return std::nullopt;
  }
}

// Parses a domain file; none when it is not a JSON object.
std::optional<Json> parseDomain(const std::string& text) {
  Json j = Json::parse(
      text, [](int depth, Json::parse_event_t, Json&) { return depth <= kMaxDepth; }, false);
  if (!j.is_object()) return std::nullopt;
  return j;
}

std::string errnoText(int err) { return std::strerror(err); }

// A file descriptor closed when it goes out of scope.
class Fd {
 public:
  explicit Fd(int fd = -1) : fd_(fd) {}
  ~Fd() {
    if (fd_ >= 0) ::close(fd_);
  }
  Fd(const Fd&) = delete;
  Fd& operator=(const Fd&) = delete;
  int get() const { return fd_; }
  bool ok() const { return fd_ >= 0; }
  int release() { return std::exchange(fd_, -1); }

 private:
  int fd_;
};

// Holds an exclusive flock on "<file>.lock" for its lifetime.
class FileLock {
 public:
  explicit FileLock(const std::filesystem::path& file)
      : fd_(::open((file.string() + ".lock").c_str(), O_RDWR | O_CREAT | O_CLOEXEC | O_NOFOLLOW, 0600)) {
    if (!fd_.ok()) {
      error_ = errno;
      return;
    }
    int r;
    do r = ::flock(fd_.get(), LOCK_EX);
    while (r != 0 && errno == EINTR);
    if (r != 0) error_ = errno;
  }
  bool ok() const { return error_ == 0; }
  int error() const { return error_; }

 private:
  Fd fd_;
  int error_ = 0;
};

enum class ReadStatus { ok, missing, failed };

// Reads the whole file, with the identity of what was read.
ReadStatus readFile(const std::filesystem::path& file, std::string* text, struct stat* st) {
  Fd fd(::open(file.c_str(), O_RDONLY | O_CLOEXEC));
  if (!fd.ok()) return errno == ENOENT ? ReadStatus::missing : ReadStatus::failed;
  if (::fstat(fd.get(), st) != 0 || !S_ISREG(st->st_mode)) return ReadStatus::failed;
  text->clear();
  char buf[65536];
  for (;;) {
    const ssize_t n = ::read(fd.get(), buf, sizeof buf);
    if (n == 0) break;
    if (n < 0) {
      if (errno == EINTR) continue;
      return ReadStatus::failed;
    }
    text->append(buf, static_cast<size_t>(n));
  }
  return ReadStatus::ok;
}

bool writeAll(int fd, const std::string& text) {
  size_t done = 0;
  while (done < text.size()) {
    const ssize_t n = ::write(fd, text.data() + done, text.size() - done);
    if (n < 0) {
      if (errno == EINTR) continue;
      return false;
    }
    done += static_cast<size_t>(n);
  }
  return true;
}

std::string utcStamp() {
  const std::time_t now = std::time(nullptr);
  std::tm tm{};
  gmtime_r(&now, &tm);
  char buf[32];
  std::strftime(buf, sizeof buf, "%Y%m%dT%H%M%SZ", &tm);
  return buf;
}

// Renames an unreadable file to "<file>.corrupt-<time>" (with a counter when that name is taken).
void moveAside(const std::filesystem::path& file) {
  const std::string base = file.string() + ".corrupt-" + utcStamp();
  std::string target = base;
  for (int n = 2; ::access(target.c_str(), F_OK) == 0 && n < 1000; ++n) target = base + "-" + std::to_string(n);
  if (::rename(file.c_str(), target.c_str()) == 0) {
    Logger::app().error("defaults file corrupt, moved aside: " + target);
  } else {
    Logger::app().error("defaults file corrupt, cannot move it aside: " + file.string() + ": " + errnoText(errno));
  }
}

}  // namespace

bool JsonFileDefaults::Stamp::operator==(const Stamp& o) const {
  return device == o.device && inode == o.inode && size == o.size && modified.tv_sec == o.modified.tv_sec &&
         modified.tv_nsec == o.modified.tv_nsec;
}

JsonFileDefaults::Stamp JsonFileDefaults::stampOf(const struct stat& st) {
  Stamp s;
  s.device = st.st_dev;
  s.inode = st.st_ino;
  s.size = st.st_size;
  s.modified = st.st_mtim;
  return s;
}

JsonFileDefaults::JsonFileDefaults(std::filesystem::path file) : file_(std::move(file)) {}

void JsonFileDefaults::refreshLocked() const {
  struct stat st {};
  if (::stat(file_.c_str(), &st) != 0) {
    if (errno == ENOENT) {
      cache_ = Json::object();
      stamp_.reset();
      loaded_ = true;
    }
    // Any other failure keeps what we last read.
    return;
  }
  if (loaded_ && stamp_ && *stamp_ == stampOf(st)) return;

  std::string text;
  struct stat readStat {};
  switch (readFile(file_, &text, &readStat)) {
    case ReadStatus::missing:
      cache_ = Json::object();
      stamp_.reset();
      loaded_ = true;
      return;
    case ReadStatus::failed: return;
    case ReadStatus::ok: break;
  }
  if (auto j = parseDomain(text)) {
    cache_ = std::move(*j);
    stamp_ = stampOf(readStat);
    loaded_ = true;
    return;
  }
  // Decide under the lock, against the file as it is now: a writer may have just replaced it.
  FileLock lock(file_);
  cache_ = readForUpdateLocked();
  stamp_.reset();
  if (::stat(file_.c_str(), &st) == 0) stamp_ = stampOf(st);
  loaded_ = true;
}

Json JsonFileDefaults::readForUpdateLocked() const {
  std::string text;
  struct stat st {};
  switch (readFile(file_, &text, &st)) {
    case ReadStatus::missing: return Json::object();
    case ReadStatus::failed:
      // Unreadable but present (a folder in its place, no permission): leave it for the user to see.
      return cache_.is_object() ? cache_ : Json::object();
    case ReadStatus::ok: break;
  }
  if (auto j = parseDomain(text)) return std::move(*j);
  moveAside(file_);
  return Json::object();
}

std::optional<DefaultsValue> JsonFileDefaults::value(const std::string& key) const {
  std::lock_guard l(m_);
  refreshLocked();
  auto it = cache_.find(key);
  if (it == cache_.end()) return std::nullopt;
  return decode(*it);
}

void JsonFileDefaults::set(const std::string& key, DefaultsValue value) { update(key, value); }

void JsonFileDefaults::remove(const std::string& key) { update(key, std::nullopt); }

void JsonFileDefaults::update(const std::string& key, const std::optional<DefaultsValue>& value) {
  std::lock_guard l(m_);
  auto apply = [&](Json& object) {
    if (value) {
      object[key] = encode(*value);
    } else {
      object.erase(key);
    }
  };
  auto fail = [&](const std::string& what, int err) {
    // The change still holds for this process until the file changes, so the app behaves as the user set it.
    if (!cache_.is_object()) cache_ = Json::object();
    apply(cache_);
    Logger::app().error("defaults write failed: " + what + ": " + errnoText(err));
  };

  const auto folder = file_.parent_path();
  if (!folder.empty()) {
    std::error_code ec;
    if (folder.has_parent_path()) std::filesystem::create_directories(folder.parent_path(), ec);
    if (::mkdir(folder.c_str(), 0700) != 0 && errno != EEXIST) return fail(folder.string(), errno);
  }
  FileLock lock(file_);
  if (!lock.ok()) return fail(file_.string() + ".lock", lock.error());

  Json object = readForUpdateLocked();
  apply(object);
  const std::string text = object.dump(2, ' ', false, Json::error_handler_t::replace) + "\n";

  const std::string temp = file_.string() + ".tmp";
  Fd fd(::open(temp.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC | O_NOFOLLOW, 0600));
  if (!fd.ok()) return fail(temp, errno);
  if (::fchmod(fd.get(), 0600) != 0 || !writeAll(fd.get(), text) || ::fsync(fd.get()) != 0) {
    const int err = errno;
    ::unlink(temp.c_str());
    return fail(temp, err);
  }
  if (::close(fd.release()) != 0 || ::rename(temp.c_str(), file_.c_str()) != 0) {
    const int err = errno;
    ::unlink(temp.c_str());
    return fail(file_.string(), err);
  }
  // The rename itself must reach the disk before the change counts as made.
  Fd dir(::open(folder.empty() ? "." : folder.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC));
  if (dir.ok()) ::fsync(dir.get());

  cache_ = std::move(object);
  struct stat st {};
  if (::stat(file_.c_str(), &st) == 0) {
    stamp_ = stampOf(st);
  } else {
    stamp_.reset();
  }
  loaded_ = true;
}

std::filesystem::path userDefaultsFolder() {
  // Relative XDG paths are invalid and must be ignored.
  if (const char* xdg = std::getenv("XDG_CONFIG_HOME"); xdg && xdg[0] == '/')
    return std::filesystem::path(xdg) / "avrine";
  std::filesystem::path home;
  if (const char* h = std::getenv("HOME"); h && *h) {
    home = h;
  } else if (const passwd* pw = ::getpwuid(::getuid()); pw && pw->pw_dir) {
    home = pw->pw_dir;
  } else {
    home = "/tmp";
  }
  return home / ".config" / "avrine";
}

std::filesystem::path defaultsFile(const std::string& domain, const std::filesystem::path& folder) {
  std::string name = domain;
  for (char& c : name)
    if (c == '/' || c == '\0') c = '_';
  if (name.empty() || name == "." || name == "..") name = "_";
  return folder / (name + ".json");
}

std::unique_ptr<JsonFileDefaults> makeStandardDefaults(const std::filesystem::path& folder) {
  return std::make_unique<JsonFileDefaults>(defaultsFile(AVRINE_APP_ID, folder));
}

std::unique_ptr<JsonFileDefaults> makeAppGroupDefaults(const std::filesystem::path& folder) {
  return std::make_unique<JsonFileDefaults>(defaultsFile(AVRINE_APP_GROUP, folder));
}

}  // namespace avrine
