// Writes batches of per-app energy, each followed by a sample, into a history file and reports every
// batch the store has committed. In batch `pauseBatch` it stops halfway through the rows, says so and
// waits to be killed. The kill-during-write test runs it as a child process.
//
// usage: history_kill_writer DATABASE ROWS_PER_BATCH PAUSE_BATCH

#include <sqlite3.h>
#include <unistd.h>

#include <atomic>
#include <cstdio>
#include <cstdlib>
#include <future>
#include <string>

#include "app/history/history_store.h"

namespace {

int gRowsPerBatch = 0;
int gPauseBatch = 0;
std::atomic<int> gBatch = 0;  // set by the main thread between batches, read on the store's thread
int gRowsThisBatch = 0;       // the store's thread only

void onRowChange(void*, int op, const char*, const char* table, sqlite3_int64) {
  if (op != SQLITE_INSERT || std::string(table) != "app_usage") return;
  static int seenBatch = -1;
  if (seenBatch != gBatch) {
    seenBatch = gBatch;
    gRowsThisBatch = 0;
  }
  if (gBatch == gPauseBatch && ++gRowsThisBatch == gRowsPerBatch / 2) {
    std::printf("paused\n");
    std::fflush(stdout);
    for (;;) pause();
  }
}

// Every connection the store opens gets the hook, and a page cache small enough that the batch's
// pages spill into the write-ahead log before its commit.
int onOpen(sqlite3* db, const char**, const void*) {
  sqlite3_update_hook(db, onRowChange, nullptr);
  sqlite3_exec(db, "PRAGMA cache_size = 8;", nullptr, nullptr, nullptr);
  return SQLITE_OK;
}

// Delivers outcomes on the store's own thread; this program has no main loop.
class DirectRunLoop final : public avrine::RunLoop {
 public:
  void post(std::function<void()> task) override { task(); }
  avrine::Timer oneShot(double, double, std::function<void()>) override { return {}; }
  avrine::Timer repeating(double, double, std::function<void()>) override { return {}; }
  bool isMainThread() const override { return false; }
};

}  // namespace

int main(int argc, char** argv) {
  if (argc != 4) {
    std::fprintf(stderr, "usage: %s DATABASE ROWS_PER_BATCH PAUSE_BATCH\n", argv[0]);
    return 2;
  }
  gRowsPerBatch = std::atoi(argv[2]);
  gPauseBatch = std::atoi(argv[3]);
  sqlite3_auto_extension(reinterpret_cast<void (*)()>(onOpen));

  DirectRunLoop loop;
  avrine::SystemClock& clock = avrine::SystemClock::shared();
  avrine::HistoryStore store(argv[1], loop, clock, [](avrine::Date) { return std::string("2025-03-06"); });

  const avrine::Date base = avrine::Date::fromUnix(1741262400);
  for (int batch = 0;; ++batch) {
    std::vector<avrine::AppEnergy> apps;
    for (int i = 0; i < gRowsPerBatch; ++i)
      apps.push_back({"app " + std::to_string(i) + std::string(100, 'x'), static_cast<double>(batch * 1000 + i)});

    std::promise<avrine::WriteResult> usage, sample;
    store.insertAppUsage(std::move(apps), base + batch * 60.0, [&](avrine::WriteResult r) { usage.set_value(r); });
    avrine::Reading reading;
    reading.date = base + batch * 60.0;
    reading.mah = 1000 + batch;
    reading.maxMah = 5000;
    store.record({reading, {}, std::nullopt}, [&](avrine::WriteResult r) { sample.set_value(r); });
    const auto u = usage.get_future().get();
    const auto s = sample.get_future().get();
    if (u != avrine::WriteResult::stored || s != avrine::WriteResult::stored) return 1;

    gBatch = batch + 1;
    std::printf("committed %d\n", batch);
    std::fflush(stdout);
  }
}
