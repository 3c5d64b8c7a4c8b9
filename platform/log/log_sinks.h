#pragma once

#include <sys/uio.h>

#include <filesystem>
#include <functional>
#include <memory>
#include <mutex>
#include <string>
#include <string_view>
#include <vector>

#include "shared/core/logger.h"

// Where the app's and the helper's log lines go: the systemd journal, standard error when there is no
// journal, or a list kept in memory for tests.
namespace avrine {

inline constexpr const char* kJournalSocket = "/run/systemd/journal/socket";

// The systemd journal: each line carries SYSLOG_IDENTIFIER (the process's identifier: "avrine" for the
// app, the helper identifier for the helper), CATEGORY (the logger's category) and PRIORITY.
class JournalLogSink final : public LogSink {
 public:
  using Send = std::function<int(const iovec* fields, int count)>;

  // `send` defaults to sd_journal_sendv; a line the journal refuses goes to standard error instead.
  // Lines below `least` are dropped.
  explicit JournalLogSink(std::string identifier, Send send = {}, LogLevel least = LogLevel::debug);
  void write(LogLevel level, std::string_view subsystem, std::string_view category, std::string_view message) override;

  // The syslog priority of a level.
  static int priority(LogLevel level);

 private:
  std::string identifier_;
  Send send_;
  LogLevel least_;
};

// Standard error (or another descriptor): one line per message, "<identifier>[<category>] <level>: <message>",
// written with a single write so that lines of concurrent threads never interleave.
class StderrLogSink final : public LogSink {
 public:
  // Lines below `least` are dropped.
  explicit StderrLogSink(std::string identifier, int fd = 2, LogLevel least = LogLevel::debug);
  void write(LogLevel level, std::string_view subsystem, std::string_view category, std::string_view message) override;

  static std::string format(std::string_view identifier, LogLevel level, std::string_view category,
                            std::string_view message);

 private:
  std::string identifier_;
  int fd_;
  LogLevel least_;
};

struct CapturedLogLine {
  LogLevel level;
  std::string subsystem;
  std::string category;
  std::string message;
  bool operator==(const CapturedLogLine&) const = default;
};

// Keeps every line, for tests. Thread-safe.
class CapturingLogSink final : public LogSink {
 public:
  void write(LogLevel level, std::string_view subsystem, std::string_view category, std::string_view message) override;

  std::vector<CapturedLogLine> lines() const;
  std::vector<std::string> messages() const;
  // True when some line's message contains `fragment`.
  bool contains(std::string_view fragment) const;
  void clear();

 private:
  mutable std::mutex m_;
  std::vector<CapturedLogLine> lines_;
};

// The journal when its socket exists, else standard error, from info up. AVRINE_LOG holds words separated
// by commas: "stderr" or "journal" forces one (a developer watching a terminal, tests that read the
// output), "debug" keeps the debugging lines too.
std::shared_ptr<LogSink> makeDefaultLogSink(const std::string& identifier,
                                            const std::filesystem::path& journalSocket = kJournalSocket);

}  // namespace avrine
