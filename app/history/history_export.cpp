#include <fcntl.h>
#include <sqlite3.h>
#include <sys/stat.h>
#include <unistd.h>

#include <array>
#include <cerrno>
#include <cstring>
#include <string_view>
#include <system_error>

#include "app/history/history_store.h"
#include "shared/l10n/l10n.h"

namespace avrine {

namespace {

struct ExportFile {
  const char* name;
  const char* sql;
};

// Every stored row of every table, unprocessed, in this order.
constexpr std::array<ExportFile, 4> kExportFiles = {{
    {"samples.csv", "SELECT * FROM sample ORDER BY ts"},
    {"app_usage.csv", "SELECT * FROM app_usage ORDER BY ts"},
    {"app_net.csv", "SELECT * FROM app_net ORDER BY ts"},
    {"daily.csv", "SELECT * FROM daily ORDER BY day"},
}};

// A spreadsheet runs a cell that begins with one of these as a formula; app names come from other
// programs, so a text value never may.
bool readsAsFormula(std::string_view text) {
  return !text.empty() && std::string_view("=+-@\t\r").find(text.front()) != std::string_view::npos;
}

void appendField(std::string& line, std::string value) {
  if (value.find_first_of(",\"\r\n") == std::string::npos) {
    line += value;
    return;
  }
  line += '"';
  for (char c : value) {
    if (c == '"') line += '"';
    line += c;
  }
  line += '"';
}

// Numbers in SQLite's own text form, a NULL as an empty field.
void appendRow(std::string& out, const sqlite::Statement& s) {
  for (int c = 0; c < s.columnCount(); ++c) {
    if (c > 0) out += ',';
    if (s.isNull(c)) continue;
    std::string value = s.textAt(c);
    if (s.isText(c) && readsAsFormula(value)) {
      std::string guarded(1, '\'');
      guarded += value;
      value = std::move(guarded);
    }
    appendField(out, std::move(value));
  }
  out += '\n';
}

std::string systemError(int error) { return std::generic_category().message(error); }

// A new file beside the target, renamed over it once complete, so that the target is either the old
// file or the whole new one. Returns the system's words on failure.
std::optional<std::string> writeAtomically(const std::filesystem::path& target, const std::string& text) {
  std::string name(1, '.');
  name += target.filename().string();
  name += ".XXXXXX";
  std::string temporary = (target.parent_path() / name).string();
  const int fd = mkostemp(temporary.data(), O_CLOEXEC);
  if (fd < 0) return systemError(errno);
  int error = 0;
  if (fchmod(fd, 0644) != 0) error = errno;
  for (std::size_t done = 0; !error && done < text.size();) {
    const ssize_t n = write(fd, text.data() + done, text.size() - done);
    if (n < 0 && errno == EINTR) continue;
    if (n < 0) error = errno;
    done += n > 0 ? static_cast<std::size_t>(n) : 0;
  }
  if (!error && fsync(fd) != 0) error = errno;
  if (close(fd) != 0 && !error) error = errno;
  if (!error && rename(temporary.c_str(), target.c_str()) != 0) error = errno;
  if (error) {
    unlink(temporary.c_str());
    return systemError(error);
  }
  return std::nullopt;
}

}  // namespace

std::string HistoryExportError::message() const {
  switch (kind) {
    case Kind::unavailable: return L10n::tr("The file couldn’t be opened.");
    case Kind::unreadable: return L10n::tr("Couldn’t read %@", {file});
    case Kind::unwritable: return reason;
  }
  return reason;
}

void HistoryStore::exportCSV(std::filesystem::path folder, Reply<std::optional<HistoryExportError>> done) {
  using Kind = HistoryExportError::Kind;
  executor_.submit([this, folder = std::move(folder), done = std::move(done)]() mutable {
    const auto finish = [&](std::optional<HistoryExportError> result) {
      if (done) main_.post([done = std::move(done), result = std::move(result)] { done(result); });
    };
    sqlite::Database* db = this->db();
    if (!db) return finish(HistoryExportError{Kind::unavailable, kExportFiles.front().name, {}});
    for (const auto& file : kExportFiles) {
      sqlite::Statement s(*db, file.sql);
      if (!s.ok()) return finish(HistoryExportError{Kind::unreadable, file.name, {}});
      std::string text;
      for (int c = 0; c < s.columnCount(); ++c) {
        if (c > 0) text += ',';
        appendField(text, s.columnName(c));
      }
      text += '\n';
      int rc;
      while ((rc = s.step()) == SQLITE_ROW) appendRow(text, s);
      // A read cut short (a damaged page, a lock held too long) would otherwise pass for the whole table.
      if (rc != SQLITE_DONE) return finish(HistoryExportError{Kind::unreadable, file.name, {}});
      if (auto error = writeAtomically(folder / file.name, text))
        return finish(HistoryExportError{Kind::unwritable, file.name, std::move(*error)});
    }
    finish(std::nullopt);
  });
}

}  // namespace avrine
