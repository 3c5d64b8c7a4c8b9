#pragma once

// The floor of one sample: the least code that reads what a sample reads and stores it. The battery's uevent
// file, /proc/stat, /proc/loadavg and /proc/net/dev read with bare system calls, then one sample row inserted
// with a kept statement and committed, in WAL mode, into a database with the store's schema.

#include <fcntl.h>
#include <unistd.h>

#include <filesystem>
#include <fstream>
#include <memory>
#include <stdexcept>

#include "app/history/history_schema.h"
#include "app/history/history_store.h"
#include "app/history/sqlite.h"
#include "shared/core/clock.h"
#include "shared/core/manual_run_loop.h"

namespace avrine::bench {

// Reads the file at `path` whole with bare system calls through `buffer` (which keeps the last bytes read)
// and gives the number of bytes; 0 when it cannot be opened.
inline std::size_t readBare(const char* path, char* buffer, std::size_t size) {
  const int fd = ::open(path, O_RDONLY | O_CLOEXEC);
  if (fd < 0) return 0;
  std::size_t total = 0;
  for (ssize_t n; (n = ::read(fd, buffer, size)) > 0;) total += static_cast<std::size_t>(n);
  ::close(fd);
  return total;
}

class BareSample {
 public:
  // In `folder` (made if missing); `uevent` is the battery's uevent file, or none for one written there.
  explicit BareSample(const std::filesystem::path& folder, std::filesystem::path uevent = {})
      : uevent_(std::move(uevent)) {
    std::filesystem::create_directories(folder);
    if (uevent_.empty()) {
      uevent_ = folder / "uevent";
      std::ofstream(uevent_) << "POWER_SUPPLY_NAME=BAT0\nPOWER_SUPPLY_TYPE=Battery\nPOWER_SUPPLY_STATUS=Discharging\n"
                                "POWER_SUPPLY_PRESENT=1\nPOWER_SUPPLY_TECHNOLOGY=Li-poly\nPOWER_SUPPLY_CYCLE_COUNT=321\n"
                                "POWER_SUPPLY_VOLTAGE_MIN_DESIGN=11550000\nPOWER_SUPPLY_VOLTAGE_NOW=12100000\n"
                                "POWER_SUPPLY_CURRENT_NOW=900000\nPOWER_SUPPLY_CHARGE_FULL_DESIGN=6000000\n"
                                "POWER_SUPPLY_CHARGE_FULL=5000000\nPOWER_SUPPLY_CHARGE_NOW=2500000\n"
                                "POWER_SUPPLY_CAPACITY=50\nPOWER_SUPPLY_CAPACITY_LEVEL=Normal\n"
                                "POWER_SUPPLY_MODEL_NAME=5B10W13930\nPOWER_SUPPLY_MANUFACTURER=SMP\n"
                                "POWER_SUPPLY_SERIAL_NUMBER=1234\n";
    }
    const auto file = folder / "bare.sqlite";
    {
      // The store makes the schema; the floor then keeps a connection of its own, opened as the store's.
      FakeClock clock;
      ManualRunLoop loop(clock);
      HistoryStore store(file, loop, clock);
      store.prune(Date::fromUnix(0));
      store.waitIdle();
    }
    if (db_.open(file) != 0) throw std::runtime_error("open failed");
    db_.exec("PRAGMA journal_mode=WAL; PRAGMA synchronous=NORMAL; PRAGMA cache_size=-16384;");
    insert_ = std::make_unique<sqlite::Statement>(db_, history_sql::kInsertSample);
  }

  // One sample, the `n`th: reads, then the row and its commit.
  void take(long long n) {
    std::size_t bytes = read(uevent_.c_str()) + read("/proc/stat") + read("/proc/loadavg") + read("/proc/net/dev");
    insert_->reset();
    insert_->bindAll({1773152400000LL + n * 60000, 0.5, 2500, 5000, 6000, 12100, -900, 10.9, false, false, false,
                      static_cast<double>(bytes % 100) / 100.0, 1.2, 31.0, 0, false, 240, 55.0, 48.0, 1800, 1000,
                      200, 0, 0});
    insert_->step();
  }

 private:
  std::size_t read(const char* path) { return readBare(path, buffer_, sizeof buffer_); }

  std::filesystem::path uevent_;
  sqlite::Database db_;
  std::unique_ptr<sqlite::Statement> insert_;
  char buffer_[16384];
};

}  // namespace avrine::bench
