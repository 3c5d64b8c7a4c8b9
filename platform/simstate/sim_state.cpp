#include "platform/simstate/sim_state.h"

#include <fcntl.h>
#include <sys/file.h>
#include <unistd.h>

#include <cstdlib>
#include <fstream>
#include <sstream>

namespace avrine {

namespace {

// Holds an exclusive lock on "<file>.lock" for its lifetime.
class FileLock {
 public:
  explicit FileLock(const std::filesystem::path& p) {
    // Read-only is enough for flock, and lets the app and the helper (root) share a lock file that
    // either of them created.
    fd_ = ::open((p.string() + ".lock").c_str(), O_RDONLY | O_CREAT | O_CLOEXEC, 0644);
    if (fd_ >= 0) ::flock(fd_, LOCK_EX);
  }
  ~FileLock() {
    if (fd_ >= 0) {
      ::flock(fd_, LOCK_UN);
      ::close(fd_);
    }
  }
  bool ok() const { return fd_ >= 0; }

 private:
  int fd_ = -1;
};

nlohmann::json readObject(const std::filesystem::path& p) {
  std::ifstream in(p);
  if (!in) return nlohmann::json::object();
  std::stringstream ss;
  ss << in.rdbuf();
  auto j = nlohmann::json::parse(ss.str(), nullptr, false);
  return j.is_object() ? j : nlohmann::json::object();
}

std::string smcKey(const nlohmann::json& state, const char* key) {
  auto smc = state.find("smc");
  if (smc == state.end() || !smc->is_object()) return {};
  auto v = smc->find(key);
  return v != smc->end() && v->is_string() ? v->get<std::string>() : std::string();
}

}  // namespace

SimStateFile::SimStateFile(std::filesystem::path path) : path_(std::move(path)) {}

std::filesystem::path SimStateFile::defaultPath() {
  if (const char* p = std::getenv("AVRINE_SIM_STATE"); p && *p) return p;
  if (const char* r = std::getenv("XDG_RUNTIME_DIR"); r && *r)
    return std::filesystem::path(r) / "avrine-sim" / "state.json";
  return std::filesystem::path("/tmp") / ("avrine-sim-" + std::to_string(::getuid())) / "state.json";
}

nlohmann::json SimStateFile::read() const { return readObject(path_); }

bool SimStateFile::update(const std::function<void(nlohmann::json&)>& edit) {
  std::error_code ec;
  if (path_.has_parent_path()) std::filesystem::create_directories(path_.parent_path(), ec);
  FileLock lock(path_);
  if (!lock.ok()) return false;
  nlohmann::json state = readObject(path_);
  edit(state);
  const auto tmp = path_.string() + ".tmp";
  {
    std::ofstream out(tmp, std::ios::trunc);
    if (!out) return false;
    out << state.dump(2);
    out.flush();
    if (!out) return false;
  }
  std::filesystem::rename(tmp, path_, ec);
  return !ec;
}

bool SimStateFile::chargeInhibited(const nlohmann::json& state) {
  return smcKey(state, "CHTE") == "01000000" || smcKey(state, "CH0B") == "02" || smcKey(state, "CH0C") == "02";
}

bool SimStateFile::adapterOff(const nlohmann::json& state) { return smcKey(state, "CHIE") == "08"; }

bool SimStateFile::chargeInhibited() const { return chargeInhibited(read()); }
bool SimStateFile::adapterOff() const { return adapterOff(read()); }

}  // namespace avrine
