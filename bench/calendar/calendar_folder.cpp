// A calendar folder as a synchronising tool can leave it: 10,000 files of about 190 bytes, each one event
// that repeats every second since 1970 (1.9 MB in all). Read once with the reader the app's calendar store
// runs, over the warning's window and the hour read ahead, from a Monday morning. Run under /usr/bin/time
// for the CPU one read costs.
//
//   bench_calendar_folder --make DIR   writes the files into DIR (made when missing)
//   bench_calendar_folder DIR          reads DIR once; prints what the read did and the lines it logged
//   bench_calendar_folder              both, in a folder of its own that it removes after
#include <unistd.h>

#include <atomic>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <memory>
#include <string>

#include "platform/calendar/ics_reader.h"
#include "platform/log/log_sinks.h"
#include "shared/core/logger.h"
#include "tests/support/hostile_calendars.h"

namespace {

constexpr int kFiles = 10000;
const avrine::Date kMonday9 = avrine::Date::fromUnix(1797238800);  // 2026-12-14 09:00 UTC

int make(const std::filesystem::path& dir) {
  std::filesystem::create_directories(dir);
  std::size_t bytes = 0;
  for (int i = 0; i < kFiles; ++i) {
    const std::string text =
        avrine::test::calendarOf(avrine::test::repeatingEvent("s" + std::to_string(i), "FREQ=SECONDLY"));
    std::ofstream(dir / ("event-" + std::to_string(10000 + i) + ".ics"), std::ios::binary) << text;
    bytes += text.size();
  }
  std::printf("%d files, %zu bytes\n", kFiles, bytes);
  return 0;
}

int read(const std::filesystem::path& dir) {
  auto log = std::make_shared<avrine::CapturingLogSink>();
  avrine::Logger::setSink(log);
  const std::atomic<bool> running{false};
  avrine::FolderReadStats stats;
  // The window the store asks for: the warning's 4 h 15 min and the hour it reads ahead.
  const auto events = avrine::readCalendarFolder(dir, kMonday9, kMonday9 + 15300 + 3600, {}, running, {}, &stats);
  avrine::Logger::setSink(nullptr);
  std::printf("files %zu, set aside %zu, steps %llu, events kept %zu, log lines %zu\n", stats.files, stats.setAside,
              static_cast<unsigned long long>(stats.steps), events.size(), log->messages().size());
  for (const auto& line : log->messages()) std::printf("  %s\n", line.c_str());
  return 0;
}

}  // namespace

int main(int argc, char** argv) {
  if (argc == 3 && std::string(argv[1]) == "--make") return make(argv[2]);
  if (argc == 2 && argv[1][0] != '-') return read(argv[1]);
  const auto dir = std::filesystem::temp_directory_path() / ("avrine-calendar-folder-" + std::to_string(::getpid()));
  make(dir);
  read(dir);
  std::filesystem::remove_all(dir);
  return 0;
}
