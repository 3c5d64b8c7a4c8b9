// What a sample's defaults writes cost the thread that makes them (the main thread, in the app): the
// widget snapshot into the app-group domain and the estimator's state into the standard one.
//
// "OnCaller" runs each change and its write to the disk on the calling thread, which is what every
// change did before the store wrote from a thread of its own: the same work, measured in the same run.
// "Worst" reports the longest single change seen, the figure that freezes a window.
//
// Floors, each measured beside its figure on the same clock:
// - BM_SampleWrites/previous:0 (wall, the caller's) beside BM_HandOffFloor: the same two texts made and
//   each handed, under a mutex into a map with a condition variable notified, to a writer thread of its
//   own that gathers them for the store's coalescing window and writes them as BM_FileWritesFloor does.
//   What the caller pays is the hand-off; the writer's turns fall into the wall time as the store's do.
// - BM_SampleWritesFlushed (the same two changes with both writes waited for at each iteration; CPU over
//   all threads) beside BM_FileWritesFloor: the same two texts made and written on the calling thread as
//   the store writes them, byte for byte (checked against the store's files before timing): for each
//   domain, under an exclusive flock on "<file>.lock", one stat to see whether another writer replaced
//   the file, the indented JSON object written into a new "<file>.tmp", its stamp kept (fstat) for the
//   next write, renamed into place; the standard domain's file and folder synced, as
//   makeStandardDefaults asks; the app group's not.
// - BM_Read (wall) beside BM_ReadFloor: what a read must do to see another writer's change, a stat of the
//   file compared with the stamp last seen, and the value copied out of a map under a mutex.
#include <benchmark/benchmark.h>
#include <fcntl.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <condition_variable>
#include <filesystem>
#include <fstream>
#include <map>
#include <memory>
#include <mutex>
#include <sstream>
#include <stdexcept>
#include <string>
#include <thread>

#include "bench/support/floors.h"
#include "platform/defaults/json_file_defaults.h"

namespace avrine {
namespace {

class ScratchFolder {
 public:
  ScratchFolder() {
    std::string tmpl = (std::filesystem::temp_directory_path() / "avrine-bench-XXXXXX").string();
    if (!mkdtemp(tmpl.data())) throw std::runtime_error("mkdtemp failed");
    path_ = tmpl;
  }
  ~ScratchFolder() { std::filesystem::remove_all(path_); }
  const std::filesystem::path& path() const { return path_; }

 private:
  std::filesystem::path path_;
};

// About the size of a snapshot with eight hours of charge points, four of temperatures and the top apps.
std::string snapshotText(int n) {
  std::string s = "{\"written\":" + std::to_string(800000000 + n) + ",\"recent\":[";
  for (int i = 0; i < 96; ++i) s += "{\"date\":" + std::to_string(800000000 + i * 300) + ",\"pct\":0.5" + "},";
  s += "{}],\"thermals\":[";
  for (int i = 0; i < 48; ++i) s += "{\"date\":" + std::to_string(800000000 + i * 300) + ",\"cpu\":55.5,\"gpu\":48},";
  s += "{}]}";
  return s;
}

// Arg 0: the store as it is. Arg 1: the previous store's work on the caller's thread: every domain
// synced, and each change written, synced and renamed before the call returned.
void BM_SampleWrites(benchmark::State& state) {
  const bool previous = state.range(0) == 1;
  ScratchFolder folder;
  std::unique_ptr<JsonFileDefaults> group, standard;
  if (previous) {
    group = std::make_unique<JsonFileDefaults>(defaultsFile(AVRINE_APP_GROUP, folder.path()));
    standard = std::make_unique<JsonFileDefaults>(defaultsFile(AVRINE_APP_ID, folder.path()));
  } else {
    group = makeAppGroupDefaults(folder.path());
    standard = makeStandardDefaults(folder.path());
  }
  double worst = 0;
  int n = 0;
  for (auto _ : state) {
    const auto t0 = std::chrono::steady_clock::now();
    group->setString("snapshot.v1", snapshotText(n));
    if (previous) group->flush();
    standard->setString("estimatorState.v1", "{\"pending\":" + std::to_string(n) + ",\"rates\":[1,2,3,4,5]}");
    if (previous) standard->flush();
    ++n;
    worst = std::max(worst, std::chrono::duration<double, std::milli>(std::chrono::steady_clock::now() - t0).count());
  }
  state.counters["worst_ms"] = worst;
  state.SetLabel(previous ? "previous: written and synced on the caller's thread" : "written by the store's thread");
}
BENCHMARK(BM_SampleWrites)->ArgName("previous")->Arg(0)->Arg(1)->Unit(benchmark::kMicrosecond)->UseRealTime();

constexpr char kSnapshotKey[] = "snapshot.v1";
constexpr char kEstimatorKey[] = "estimatorState.v1";

std::string estimatorText(int n) { return "{\"pending\":" + std::to_string(n) + ",\"rates\":[1,2,3,4,5]}"; }

// The file the store writes for a domain holding the one text `value` under `key`: its indented JSON
// object. Only '"' and '\\' need escaping in the texts written here (no control characters, all ASCII),
// which the check against the store's own files holds to.
std::string domainText(const char* key, const std::string& value) {
  std::string out = "{\n  \"";
  out += key;
  out += "\": \"";
  out.reserve(out.size() + value.size() + value.size() / 8 + 4);
  for (const char c : value) {
    if (c == '"' || c == '\\') out += '\\';
    out += c;
  }
  out += "\"\n}\n";
  return out;
}

// One domain's file written the least way that still does the store's file work.
class FloorDomain {
 public:
  FloorDomain(const std::filesystem::path& file, bool sync)
      : file_(file.string()), temp_(file_ + ".tmp"), lock_(file_ + ".lock"), folder_(file.parent_path()), sync_(sync) {}

  void write(const std::string& text) {
    const int lock = ::open(lock_.c_str(), O_RDWR | O_CREAT | O_CLOEXEC, 0600);
    if (lock < 0 || ::flock(lock, LOCK_EX) != 0) throw std::runtime_error("floor: cannot lock " + lock_);
    // Another writer's file would have to be read and merged; none writes here.
    struct stat now {};
    if (::stat(file_.c_str(), &now) == 0 && seen_ && !sameFile(now, last_))
      throw std::runtime_error("floor: another writer replaced " + file_);
    const int fd = ::open(temp_.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0600);
    if (fd < 0 || ::write(fd, text.data(), text.size()) != static_cast<ssize_t>(text.size()) ||
        (sync_ && ::fsync(fd) != 0) || ::fstat(fd, &last_) != 0 || ::close(fd) != 0 ||
        ::rename(temp_.c_str(), file_.c_str()) != 0)
      throw std::runtime_error("floor: cannot write " + file_);
    seen_ = true;
    if (sync_) {
      const int dir = ::open(folder_.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
      ::fsync(dir);
      ::close(dir);
    }
    ::close(lock);
  }

 private:
  static bool sameFile(const struct stat& a, const struct stat& b) {
    return a.st_dev == b.st_dev && a.st_ino == b.st_ino && a.st_size == b.st_size &&
           a.st_mtim.tv_sec == b.st_mtim.tv_sec && a.st_mtim.tv_nsec == b.st_mtim.tv_nsec;
  }

  std::string file_, temp_, lock_, folder_;
  bool sync_;
  bool seen_ = false;
  struct stat last_ {};
};

// The two domains as the floors write them: the app group unsynced, the standard one synced.
struct FloorDomains {
  explicit FloorDomains(const std::filesystem::path& folder)
      : group(defaultsFile(AVRINE_APP_GROUP, folder), false), standard(defaultsFile(AVRINE_APP_ID, folder), true) {}
  void write(const char* key, const std::string& value) {
    (key == kSnapshotKey ? group : standard).write(domainText(key, value));
  }
  FloorDomain group, standard;
};

std::string fileText(const std::filesystem::path& file) {
  std::ifstream in(file, std::ios::binary);
  std::ostringstream text;
  text << in.rdbuf();
  return text.str();
}

// Whether the floors write what the store writes, byte for byte, for the first sample's texts.
bool floorWritesAsStore() {
  ScratchFolder store, floor;
  {
    auto group = makeAppGroupDefaults(store.path());
    auto standard = makeStandardDefaults(store.path());
    group->setString(kSnapshotKey, snapshotText(0));
    standard->setString(kEstimatorKey, estimatorText(0));
  }
  FloorDomains domains(floor.path());
  domains.write(kSnapshotKey, snapshotText(0));
  domains.write(kEstimatorKey, estimatorText(0));
  for (const char* domain : {AVRINE_APP_GROUP, AVRINE_APP_ID})
    if (fileText(defaultsFile(domain, store.path())) != fileText(defaultsFile(domain, floor.path()))) return false;
  return true;
}

// The texts handed to a writer thread of its own, which gathers what comes within the store's window
// and writes it as the floor writes it.
class HandOffWriter {
 public:
  explicit HandOffWriter(const std::filesystem::path& folder)
      : domains_(folder), thread_([this] { loop(); }) {}
  ~HandOffWriter() {
    {
      std::lock_guard l(m_);
      stopping_ = true;
    }
    wake_.notify_one();
    thread_.join();
  }
  void hand(const char* key, std::string value) {
    {
      std::lock_guard l(m_);
      pending_[key] = std::move(value);
    }
    wake_.notify_one();
  }

 private:
  void loop() {
    std::unique_lock l(m_);
    for (;;) {
      wake_.wait(l, [&] { return stopping_ || !pending_.empty(); });
      if (pending_.empty()) return;
      wake_.wait_for(l, JsonFileDefaults::Options{}.coalesce, [&] { return stopping_; });
      auto taken = std::move(pending_);
      pending_.clear();
      l.unlock();
      for (const auto& [key, value] : taken) domains_.write(key, value);
      l.lock();
    }
  }

  FloorDomains domains_;
  std::mutex m_;
  std::condition_variable wake_;
  std::map<const char*, std::string> pending_;
  bool stopping_ = false;
  std::thread thread_;
};

void BM_HandOffFloor(benchmark::State& state) {
  if (!floorWritesAsStore()) return state.SkipWithError("the floor does not write what the store writes");
  ScratchFolder folder;
  HandOffWriter writer(folder.path());
  int n = 0;
  for (auto _ : state) {
    writer.hand(kSnapshotKey, snapshotText(n));
    writer.hand(kEstimatorKey, estimatorText(n));
    ++n;
  }
}
BENCHMARK(BM_HandOffFloor)->Unit(benchmark::kMicrosecond)->UseRealTime();

void BM_SampleWritesFlushed(benchmark::State& state) {
  ScratchFolder folder;
  auto group = makeAppGroupDefaults(folder.path());
  auto standard = makeStandardDefaults(folder.path());
  int n = 0;
  for (auto _ : state) {
    group->setString(kSnapshotKey, snapshotText(n));
    standard->setString(kEstimatorKey, estimatorText(n));
    group->flush();
    standard->flush();
    ++n;
  }
}
BENCHMARK(BM_SampleWritesFlushed)->Unit(benchmark::kMicrosecond)->UseRealTime()->MeasureProcessCPUTime();

void BM_FileWritesFloor(benchmark::State& state) {
  if (!floorWritesAsStore()) return state.SkipWithError("the floor does not write what the store writes");
  ScratchFolder folder;
  FloorDomains domains(folder.path());
  int n = 0;
  for (auto _ : state) {
    domains.write(kSnapshotKey, snapshotText(n));
    domains.write(kEstimatorKey, estimatorText(n));
    ++n;
  }
}
BENCHMARK(BM_FileWritesFloor)->Unit(benchmark::kMicrosecond)->UseRealTime()->MeasureProcessCPUTime();

void BM_Read(benchmark::State& state) {
  ScratchFolder folder;
  auto standard = makeStandardDefaults(folder.path());
  standard->setString("estimatorState.v1", "{}");
  standard->flush();
  for (auto _ : state) benchmark::DoNotOptimize(standard->string("estimatorState.v1"));
}
BENCHMARK(BM_Read)->Unit(benchmark::kMicrosecond);

void BM_ReadFloor(benchmark::State& state) {
  ScratchFolder folder;
  const std::string file = defaultsFile(AVRINE_APP_ID, folder.path()).string();
  FloorDomains(folder.path()).write(kEstimatorKey, "{}");
  std::mutex m;
  const std::map<std::string, std::string> values{{kEstimatorKey, "{}"}};
  struct stat seen {};
  ::stat(file.c_str(), &seen);
  for (auto _ : state) {
    std::lock_guard l(m);
    struct stat now {};
    if (::stat(file.c_str(), &now) != 0 || now.st_ino != seen.st_ino || now.st_dev != seen.st_dev ||
        now.st_size != seen.st_size || now.st_mtim.tv_sec != seen.st_mtim.tv_sec ||
        now.st_mtim.tv_nsec != seen.st_mtim.tv_nsec)
      return state.SkipWithError("the file changed under the floor");
    const auto it = values.find(kEstimatorKey);
    std::string value = it->second;
    benchmark::DoNotOptimize(value);
  }
}
BENCHMARK(BM_ReadFloor)->Unit(benchmark::kMicrosecond);

}  // namespace
}  // namespace avrine

int main(int argc, char** argv) {
  using avrine::bench::Measure;
  return avrine::bench::runWithFloors(
      argc, argv,
      {{"BM_SampleWrites/previous:0/real_time", "BM_HandOffFloor/real_time", Measure::wall},
       {"BM_SampleWritesFlushed/process_time/real_time", "BM_FileWritesFloor/process_time/real_time", Measure::cpu},
       {"BM_SampleWritesFlushed/process_time/real_time", "BM_FileWritesFloor/process_time/real_time", Measure::wall},
       {"BM_Read", "BM_ReadFloor", Measure::wall}});
}
