/*
 * Turns log messages into output for one of three destinations: journal fields, a text line on a
 * descriptor, or a list in memory. The journal and descriptor sinks filter by their least level
 * first, then build the record; when the journal refuses one, it is rendered with the descriptor
 * sink's formatter and written to descriptor 2. Only the in-memory sink changes after
 * construction, so it alone takes a lock. The choice between journal and standard error is made
 * once, in the factory at the end, from AVRINE_LOG and the presence of the journal's socket.
 */
#include "platform/log/log_sinks.h"

#include <sys/stat.h>
#include <syslog.h>
#include <systemd/sd-journal.h>
#include <unistd.h>

#include <cerrno>
#include <cstdlib>

namespace avrine {

namespace {

// A write may take only part of the line, so the loop resumes at `done`: if 30 of 50 bytes went
// out, the next call offers the last 20. An interrupted call is repeated; other failures drop the
// rest.
void writeLine(int fd, const std::string& line) {
  size_t done = 0;
  while (done < line.size()) {
    const ssize_t n = ::write(fd, line.data() + done, line.size() - done);
    if (n < 0 && errno == EINTR) continue;
    if (n <= 0) return;  // nowhere left to report to
    done += static_cast<size_t>(n);
  }
}

// stat follows symbolic links, so a link to a socket counts. A missing or unreachable path is
// simply false.
bool isSocket(const std::filesystem::path& p) {
  struct stat st {};
  return ::stat(p.c_str(), &st) == 0 && S_ISSOCK(st.st_mode);
}

}  // namespace

// MARK: journal

JournalLogSink::JournalLogSink(std::string identifier, Send send, LogLevel least)
    : identifier_(std::move(identifier)), send_(std::move(send)), least_(least) {
  if (!send_) send_ = [](const iovec* fields, int count) { return sd_journal_sendv(fields, count); };
}

// Syslog numbers fall as severity rises, so fault becomes LOG_CRIT (2) and debug becomes LOG_DEBUG
// (7). The return after the switch covers a value outside the enumerators.
int JournalLogSink::priority(LogLevel level) {
  switch (level) {
    case LogLevel::debug: return LOG_DEBUG;
    case LogLevel::info: return LOG_INFO;
    case LogLevel::notice: return LOG_NOTICE;
    case LogLevel::error: return LOG_ERR;
    case LogLevel::fault: return LOG_CRIT;
  }
  return LOG_INFO;
}

void JournalLogSink::write(LogLevel level, std::string_view, std::string_view category, std::string_view message) {
  if (level < least_) return;
  // The iovecs below only point into these strings, so the array must live until send_ returns.
  // Each iovec carries its length, so a line break in the message does not end the field.
  const std::string fields[] = {
      "MESSAGE=" + std::string(message),
      "PRIORITY=" + std::to_string(priority(level)),
      "SYSLOG_IDENTIFIER=" + identifier_,
      "CATEGORY=" + std::string(category),
  };
  iovec iov[std::size(fields)];
  for (size_t i = 0; i < std::size(fields); ++i) iov[i] = iovec{const_cast<char*>(fields[i].data()), fields[i].size()};
  if (send_(iov, static_cast<int>(std::size(iov))) < 0)
    writeLine(2, StderrLogSink::format(identifier_, level, category, message));
}

// MARK: standard error

StderrLogSink::StderrLogSink(std::string identifier, int fd, LogLevel least)
    : identifier_(std::move(identifier)), fd_(fd), least_(least) {}

std::string StderrLogSink::format(std::string_view identifier, LogLevel level, std::string_view category,
                                  std::string_view message) {
  std::string line;
  // The fixed punctuation and line end take 6 bytes, which leaves 10 of the 16 for the level's
  // name. It is only an estimate: escaped characters can make the line grow further.
  line.reserve(identifier.size() + category.size() + message.size() + 16);
  line.append(identifier).append("[").append(category).append("] ").append(toString(level)).append(": ");
  // One message is one line: a message made from outside data cannot forge another.
  for (char c : message) {
    if (c == '\n') {
      line += "\\n";
    } else if (c == '\r') {
      line += "\\r";
    } else {
      line += c;
    }
  }
  line += '\n';
  return line;
}

void StderrLogSink::write(LogLevel level, std::string_view, std::string_view category, std::string_view message) {
  if (level < least_) return;
  writeLine(fd_, format(identifier_, level, category, message));
}

// MARK: capturing

void CapturingLogSink::write(LogLevel level, std::string_view subsystem, std::string_view category,
                             std::string_view message) {
  std::lock_guard l(m_);
  lines_.push_back({level, std::string(subsystem), std::string(category), std::string(message)});
}

std::vector<CapturedLogLine> CapturingLogSink::lines() const {
  std::lock_guard l(m_);
  // The copy is made while the lock is held, so the caller can walk it while other threads keep
  // logging.
  return lines_;
}

std::vector<std::string> CapturingLogSink::messages() const {
  std::lock_guard l(m_);
  std::vector<std::string> out;
  out.reserve(lines_.size());
  for (const auto& line : lines_) out.push_back(line.message);
  return out;
}

// An empty fragment is found in any message, so it gives true as soon as one line is held.
bool CapturingLogSink::contains(std::string_view fragment) const {
  std::lock_guard l(m_);
  for (const auto& line : lines_)
    if (line.message.find(fragment) != std::string::npos) return true;
  return false;
}

void CapturingLogSink::clear() {
  std::lock_guard l(m_);
  lines_.clear();
}

// MARK: choice

std::shared_ptr<LogSink> makeDefaultLogSink(const std::string& identifier, const std::filesystem::path& journalSocket) {
  const char* given = std::getenv("AVRINE_LOG");
  bool toStderr = false, toJournal = false, debug = false;
  // "stderr,debug" is cut at index 6 into "stderr" and then "debug", the last word having no comma
  // after it. Words must match exactly, without spaces around them; unknown and empty words change
  // nothing.
  for (std::string_view words = given ? given : ""; !words.empty();) {
    const auto comma = words.find(',');
    const std::string_view word = words.substr(0, comma);
    toStderr = toStderr || word == "stderr";
    toJournal = toJournal || word == "journal";
    debug = debug || word == "debug";
    words = comma == std::string_view::npos ? std::string_view() : words.substr(comma + 1);
  }
  const LogLevel least = debug ? LogLevel::debug : LogLevel::info;
  // "stderr" wins when both words are given. "journal" skips the look at the socket, so without a
  // journal each line takes the sink's fallback to standard error.
  if (!toStderr && (toJournal || isSocket(journalSocket)))
    return std::make_shared<JournalLogSink>(identifier, nullptr, least);
  return std::make_shared<StderrLogSink>(identifier, 2, least);
}

}  // namespace avrine
