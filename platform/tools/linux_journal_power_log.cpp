#include <fcntl.h>
#include <systemd/sd-journal.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>

#include "platform/tools/power_log.h"
#include "shared/core/logger.h"

namespace avrine {

namespace {

// A suspend may be logged a little before the last reading and the resume a little after the first.
constexpr double kMargin = 120;
// Enough for any night of suspends and wakes while asleep; a flood of kernel messages stops here.
constexpr std::size_t kMaxEntries = 50000;
constexpr std::size_t kMaxInterruptsBytes = 256 * 1024;

std::string readCappedFile(const std::filesystem::path& path, std::size_t cap) {
  std::string out;
  const int fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC | O_NONBLOCK | O_NOFOLLOW);
  if (fd < 0) return out;
  char buf[8192];
  for (;;) {
    const ssize_t n = ::read(fd, buf, sizeof buf);
    if (n < 0 && errno == EINTR) continue;
    if (n <= 0) break;
    out.append(buf, static_cast<std::size_t>(n));
    if (out.size() >= cap) break;
  }
  ::close(fd);
  return out;
}

class JournalPowerLog final : public PowerLog {
 public:
  JournalPowerLog(std::filesystem::path procRoot, std::filesystem::path directory)
      : procRoot_(std::move(procRoot)), directory_(std::move(directory)) {}

  std::optional<std::string> read(Date start, Date end, std::stop_token stop) override {
    sd_journal* j = nullptr;
    const int r = directory_.empty() ? sd_journal_open(&j, SD_JOURNAL_LOCAL_ONLY)
                                     : sd_journal_open_directory(&j, directory_.c_str(), 0);
    if (r < 0) {
      Logger::app().notice(std::string("power log: journal: ") + std::strerror(-r));
      return std::nullopt;
    }
    std::vector<JournalEntry> entries;
    bool ok = true;
    // Only what the converter looks at: the kernel, systemd-sleep, systemd-logind, the service manager,
    // and whatever reports a session unlocked.
    sd_journal_add_match(j, "_TRANSPORT=kernel", 0);
    sd_journal_add_disjunction(j);
    sd_journal_add_match(j, "SYSLOG_IDENTIFIER=systemd-sleep", 0);
    sd_journal_add_disjunction(j);
    sd_journal_add_match(j, "SYSLOG_IDENTIFIER=systemd-logind", 0);
    sd_journal_add_disjunction(j);
    sd_journal_add_match(j, "SYSLOG_IDENTIFIER=systemd", 0);
    const auto from = static_cast<std::uint64_t>(std::max(0.0, (start.unix() - kMargin) * 1e6));
    const auto until = (end.unix() + kMargin) * 1e6;
    if (sd_journal_seek_realtime_usec(j, from) < 0) ok = false;
    while (ok && !stop.stop_requested() && entries.size() < kMaxEntries) {
      const int r = sd_journal_next(j);
      if (r < 0) ok = false;
      if (r <= 0) break;
      std::uint64_t usec = 0;
      if (sd_journal_get_realtime_usec(j, &usec) < 0) continue;
      if (static_cast<double>(usec) > until) break;
      JournalEntry e;
      e.realtime = Date::fromUnix(static_cast<double>(usec) / 1e6);
      for (const char* name : {"MESSAGE", "SYSLOG_IDENTIFIER", "_TRANSPORT", "UNIT"}) {
        const void* data = nullptr;
        std::size_t size = 0;
        if (sd_journal_get_data(j, name, &data, &size) < 0) continue;
        const std::string_view field(static_cast<const char*>(data), size);
        const auto eq = field.find('=');
        if (eq != std::string_view::npos) e.fields[std::string(name)] = std::string(field.substr(eq + 1));
      }
      entries.push_back(std::move(e));
    }
    sd_journal_close(j);
    if (!ok || stop.stop_requested()) return std::nullopt;
    std::string text =
        powerLogFromJournal(entries, parseInterrupts(readCappedFile(procRoot_ / "interrupts", kMaxInterruptsBytes)));
    // A journal that shows no suspend at all (the system journal hidden from this user, or rotated
    // away) says nothing about wakes while asleep.
    if (text.empty()) return std::nullopt;
    return text;
  }

 private:
  std::filesystem::path procRoot_;
  std::filesystem::path directory_;
};

}  // namespace

std::unique_ptr<PowerLog> makeJournalPowerLog(std::filesystem::path procRoot, std::filesystem::path journalDirectory) {
  return std::make_unique<JournalPowerLog>(std::move(procRoot), std::move(journalDirectory));
}

}  // namespace avrine
