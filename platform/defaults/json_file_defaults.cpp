#include "platform/defaults/json_file_defaults.h"

#include <fcntl.h>
#include <pwd.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

#include <array>
#include <cerrno>
#include <chrono>
#include <cmath>
#include <cstdlib>
#include <cstring>
#include <limits>

#include "shared/core/json_coding.h"
#include "shared/core/logger.h"

namespace avrine {

namespace {

using Json = nlohmann::json;

// Deeper structures are none of ours; dropping them while parsing keeps every later step bounded.
constexpr int kMaxDepth = 32;

constexpr char kBase64[] = "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789+/";

// The two digits of every 12 bits: three bytes take two look-ups instead of four.
const std::array<std::array<char, 2>, 4096>& base64Pairs() {
  static const auto pairs = [] {
    std::array<std::array<char, 2>, 4096> t{};
    for (unsigned v = 0; v < 4096; ++v) t[v] = {kBase64[v >> 6], kBase64[v & 63]};
    return t;
  }();
  return pairs;
}

std::string base64Encode(const Data& data) {
  // Sized once and filled in place: the widget snapshot, coded at every sample, is some 17 kB.
  std::string out((data.size() + 2) / 3 * 4, '=');
  const auto& pairs = base64Pairs();
  char* o = out.data();
  size_t i = 0;
  for (; i + 2 < data.size(); i += 3, o += 4) {
    const unsigned v = data[i] << 16 | data[i + 1] << 8 | data[i + 2];
    std::memcpy(o, pairs[v >> 12].data(), 2);
    std::memcpy(o + 2, pairs[v & 4095].data(), 2);
  }
  if (i < data.size()) {
    const bool two = i + 1 < data.size();
    const unsigned v = data[i] << 16 | (two ? data[i + 1] << 8 : 0);
    o[0] = kBase64[v >> 18 & 63];
    o[1] = kBase64[v >> 12 & 63];
    if (two) o[2] = kBase64[v >> 6 & 63];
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
      : fd_(::open((file.string() + ".lock").c_str(), O_RDWR | O_CREAT | O_CLOEXEC | O_NOFOLLOW | O_NONBLOCK, 0600)) {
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

enum class ReadStatus { ok, missing, failed, corrupt };

// Reads the whole file, with the identity of what was read. Only a regular file is read, opened without
// blocking (a FIFO there would otherwise hang the caller); one over the size limit counts as corrupt.
ReadStatus readFile(const std::filesystem::path& file, std::string* text, struct stat* st) {
  Fd fd(::open(file.c_str(), O_RDONLY | O_CLOEXEC | O_NONBLOCK | O_NOCTTY));
  if (!fd.ok()) return errno == ENOENT ? ReadStatus::missing : ReadStatus::failed;
  if (::fstat(fd.get(), st) != 0 || !S_ISREG(st->st_mode)) return ReadStatus::failed;
  if (static_cast<std::uintmax_t>(st->st_size) > JsonFileDefaults::kMaxFileSize) return ReadStatus::corrupt;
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
    // Grown since it was measured: still bounded.
    if (text->size() > JsonFileDefaults::kMaxFileSize) return ReadStatus::corrupt;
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

JsonFileDefaults::JsonFileDefaults(std::filesystem::path file, Options options)
    : file_(std::move(file)), options_(options) {}

JsonFileDefaults::~JsonFileDefaults() {
  {
    std::lock_guard l(m_);
    stopping_ = true;
  }
  wake_.notify_all();
  if (writer_.joinable()) writer_.join();
}

void JsonFileDefaults::overlayLocked(Json& object) const {
  for (const Changes* changes : {&writing_, &pending_}) {
    for (const auto& [key, value] : *changes) {
      if (value) {
        object[key] = *value;
      } else {
        object.erase(key);
      }
    }
  }
}

void JsonFileDefaults::refreshLocked() const {
  struct stat st {};
  if (::stat(file_.c_str(), &st) != 0) {
    if (errno == ENOENT && (!loaded_ || stamp_)) {
      cache_ = Json::object();
      overlayLocked(cache_);
      stamp_.reset();
      fileObject_.reset();
      loaded_ = true;
    }
    // Any other failure keeps what we last read.
    return;
  }
  if (loaded_ && stamp_ && *stamp_ == stampOf(st)) return;

  std::string text;
  struct stat readStat {};
  std::optional<Json> parsed;
  std::optional<Stamp> parsedStamp;
  switch (readFile(file_, &text, &readStat)) {
    case ReadStatus::missing: parsed = Json::object(); break;
    case ReadStatus::failed: return;
    case ReadStatus::ok:
      parsed = parseDomain(text);
      parsedStamp = stampOf(readStat);
      break;
    case ReadStatus::corrupt: break;
  }
  if (parsed) {
    fileObject_.reset();
    if (parsedStamp) fileObject_ = *parsed;
    cache_ = std::move(*parsed);
    stamp_ = parsedStamp;
  } else {
    // Decide under the lock, against the file as it is now: a writer may have just replaced it.
    FileLock lock(file_);
    cache_ = readForUpdateLocked(cache_);
    stamp_.reset();
    fileObject_.reset();
    if (::stat(file_.c_str(), &st) == 0) stamp_ = stampOf(st);
  }
  overlayLocked(cache_);
  loaded_ = true;
}

Json JsonFileDefaults::readForUpdateLocked(const Json& fallback) const {
  std::string text;
  struct stat st {};
  switch (readFile(file_, &text, &st)) {
    case ReadStatus::missing: return Json::object();
    case ReadStatus::failed:
      // Unreadable but present (a folder or a FIFO in its place, no permission): leave it for the user
      // to see.
      return fallback.is_object() ? fallback : Json::object();
    case ReadStatus::ok:
      if (auto j = parseDomain(text)) return std::move(*j);
      break;
    case ReadStatus::corrupt: break;
  }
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

void JsonFileDefaults::set(const std::string& key, DefaultsValue value) { change(key, encode(value)); }

void JsonFileDefaults::remove(const std::string& key) { change(key, std::nullopt); }

void JsonFileDefaults::change(const std::string& key, std::optional<Json> value) {
  {
    std::lock_guard l(m_);
    // Memory only: what the file holds is laid under the changes whenever it is read.
    if (value) {
      cache_[key] = *value;
    } else {
      cache_.erase(key);
    }
    pending_[key] = std::move(value);
    ++made_;
    // Started with the first change, not before: a store that is only read keeps no thread, and a
    // process that forks right after opening one forks no thread half-way through its start.
    if (!writer_.joinable()) writer_ = std::thread([this] { writeLoop(); });
  }
  wake_.notify_all();
}

void JsonFileDefaults::flush() {
  std::unique_lock l(m_);
  const auto target = made_;
  ++flushing_;
  wake_.notify_all();
  writtenCv_.wait(l, [&] { return written_ >= target; });
  --flushing_;
}

void JsonFileDefaults::writeLoop() {
  std::unique_lock l(m_);
  for (;;) {
    wake_.wait(l, [&] { return stopping_ || !pending_.empty(); });
    if (pending_.empty()) return;  // stopping, with everything written
    // Changes come in bursts (several keys per sample): gather the burst into one write.
    wake_.wait_for(l, options_.coalesce, [&] { return stopping_ || flushing_ > 0; });
    writing_ = std::move(pending_);
    pending_.clear();
    const auto upTo = made_;
    l.unlock();
    auto written = write(writing_);
    l.lock();
    if (written) {
      fileObject_.reset();
      if (written->second) fileObject_ = written->first;
      cache_ = std::move(written->first);
      stamp_ = written->second;
      loaded_ = true;
    }
    // On failure the changes still hold in memory for this process, until the file changes.
    writing_.clear();
    overlayLocked(cache_);
    written_ = upTo;
    writtenCv_.notify_all();
  }
}

std::optional<std::pair<Json, std::optional<JsonFileDefaults::Stamp>>> JsonFileDefaults::write(const Changes& changes) {
  auto fail = [&](const std::string& what, int err) -> std::optional<std::pair<Json, std::optional<Stamp>>> {
    Logger::app().error("defaults write failed: " + what + ": " + errnoText(err));
    return std::nullopt;
  };

  const auto folder = file_.parent_path();
  // Taken before the file lock: a reader that finds the file corrupt holds m_ while it waits for that lock.
  Json fallback;
  std::optional<Json> known;  // taken: the write that follows sets what the file then holds
  std::optional<Stamp> knownStamp;
  {
    std::lock_guard l(m_);
    fallback = cache_;
    known = std::exchange(fileObject_, std::nullopt);
    knownStamp = stamp_;
  }
  std::optional<FileLock> lock(std::in_place, file_);
  // The folder is there at nearly every write: it is made only when the lock file cannot be for want of it.
  if (!lock->ok() && lock->error() == ENOENT && !folder.empty()) {
    std::error_code ec;
    if (folder.has_parent_path()) std::filesystem::create_directories(folder.parent_path(), ec);
    if (::mkdir(folder.c_str(), 0700) != 0 && errno != EEXIST) return fail(folder.string(), errno);
    lock.emplace(file_);
  }
  if (!lock->ok()) return fail(file_.string() + ".lock", lock->error());
  // Writers of the domain replace the file under this lock, and an edit made in place moves its time or
  // size: a file stamped as this process last saw it still holds what it held then, and is not read and
  // parsed again (the app group is written at every sample).
  struct stat now {};
  Json object = known && knownStamp && ::stat(file_.c_str(), &now) == 0 && stampOf(now) == *knownStamp
                    ? std::move(*known)
                    : readForUpdateLocked(fallback);
  for (const auto& [key, value] : changes) {
    if (value) {
      object[key] = *value;
    } else {
      object.erase(key);
    }
  }
  const std::string text = json::prettyText(object) + "\n";

  // Made anew each time, so that nothing left at its name (a link, a FIFO) is written through: what is
  // there is removed first.
  const std::string temp = file_.string() + ".tmp";
  const auto create = [&] { return ::open(temp.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC | O_NOFOLLOW, 0600); };
  int created = create();
  if (created < 0 && errno == EEXIST) {
    ::unlink(temp.c_str());
    created = create();
  }
  Fd fd(created);
  if (!fd.ok()) return fail(temp, errno);
  if (::fchmod(fd.get(), 0600) != 0 || !writeAll(fd.get(), text) || (options_.syncToDisk && ::fsync(fd.get()) != 0)) {
    const int err = errno;
    ::unlink(temp.c_str());
    return fail(temp, err);
  }
  // The file renamed into place is this one, unchanged: its stamp is taken here, without a look-up by name.
  std::optional<Stamp> stamp;
  if (struct stat st {}; ::fstat(fd.get(), &st) == 0) stamp = stampOf(st);
  if (::close(fd.release()) != 0 || ::rename(temp.c_str(), file_.c_str()) != 0) {
    const int err = errno;
    ::unlink(temp.c_str());
    return fail(file_.string(), err);
  }
  if (options_.syncToDisk) {
    // The rename itself must reach the disk before the change counts as made.
    Fd dir(::open(folder.empty() ? "." : folder.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC));
    if (dir.ok()) ::fsync(dir.get());
  }

  return std::pair{std::move(object), stamp};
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
  JsonFileDefaults::Options options;
  options.syncToDisk = false;
  return std::make_unique<JsonFileDefaults>(defaultsFile(AVRINE_APP_GROUP, folder), options);
}

}  // namespace avrine
