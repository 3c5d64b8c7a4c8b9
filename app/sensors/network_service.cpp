/*
 * Measures network use in two separate ways: byte totals per link read on demand, and traffic per
 * app worked out from successive listings. A listing is parsed into rows, compared with the stored
 * baseline, grouped by app name and gathered in `unsaved_`, which a scheduled scan then hands to
 * the history store. `readLock_` keeps listing and baseline update together as one step, while
 * `lock_` guards the shared state for short moments; where both are needed, `readLock_` is taken
 * first. Answers to callers go through the main run loop.
 */
#include "app/sensors/network_service.h"

#include <algorithm>
#include <charconv>
#include <limits>

#include "app/history/history_store.h"
#include "app/sensors/top_apps_service.h"
#include "shared/core/logger.h"

namespace avrine {

namespace {

constexpr std::uint64_t kMaxDelta = static_cast<std::uint64_t>(std::numeric_limits<std::int64_t>::max());

// A counter that went back gives 0 instead of wrapping: base 500 and now 200 would otherwise
// become a huge unsigned number. The cap keeps the conversion to a signed value from turning
// negative.
std::int64_t counterDelta(std::uint64_t now, std::uint64_t base) {
  if (now < base) return 0;  // the counters were reset
  return static_cast<std::int64_t>(std::min(now - base, kMaxDelta));
}

// The whole field must be a number, so "12x", an empty field and a value too large for T all give
// none. The sign test matters for signed types, where from_chars would accept a minus.
template <class T>
std::optional<T> decimal(std::string_view s) {
  if (s.empty() || s.front() == '-' || s.front() == '+') return std::nullopt;
  T value{};
  auto [ptr, ec] = std::from_chars(s.data(), s.data() + s.size(), value);
  if (ec != std::errc() || ptr != s.data() + s.size()) return std::nullopt;
  return value;
}

// `width` is set to 1 even when there is no break, because the caller moves on by it either way. A
// "\r\n" pair counts as two breaks; the empty line between them is dropped later.
bool isLineBreak(std::string_view text, std::size_t i, std::size_t& width) {
  const unsigned char c = static_cast<unsigned char>(text[i]);
  width = 1;
  if (c == '\n' || c == '\v' || c == '\f' || c == '\r') return true;
  // Next line (U+0085), line separator (U+2028) and paragraph separator (U+2029) in UTF-8.
  if (c == 0xC2 && i + 1 < text.size() && static_cast<unsigned char>(text[i + 1]) == 0x85) {
    width = 2;
    return true;
  }
  if (c == 0xE2 && i + 2 < text.size() && static_cast<unsigned char>(text[i + 1]) == 0x80 &&
      (static_cast<unsigned char>(text[i + 2]) == 0xA8 || static_cast<unsigned char>(text[i + 2]) == 0xA9)) {
    width = 3;
    return true;
  }
  return false;
}

// Fields are taken from the end because a process name may itself contain commas.
// "my,app.42,100,200," loses its empty last field, then gives 200 sent, 100 received and the label
// "my,app.42", which splits into name "my,app" and pid 42.
std::optional<ProcessBytes> parseRow(std::string_view line) {
  std::vector<std::string_view> fields;
  std::size_t pos = 0;
  for (;;) {
    const auto comma = line.find(',', pos);
    fields.push_back(line.substr(pos, comma == std::string_view::npos ? std::string_view::npos : comma - pos));
    if (comma == std::string_view::npos) break;
    pos = comma + 1;
  }
  if (!fields.empty() && fields.back().empty()) fields.pop_back();
  if (fields.size() < 3) return std::nullopt;
  const auto sent = decimal<std::uint64_t>(fields[fields.size() - 1]);
  const auto received = decimal<std::uint64_t>(fields[fields.size() - 2]);
  if (!sent || !received) return std::nullopt;
  std::string label;
  for (std::size_t i = 0; i + 2 < fields.size(); ++i) {
    if (i) label += ',';
    label += fields[i];
  }
  // The last dot separates the pid, so "a.b.7" is process 7 named "a.b". A label with nothing
  // before that dot is refused.
  const auto dot = label.rfind('.');
  if (dot == std::string::npos || dot == 0) return std::nullopt;
  const auto pid = decimal<std::int32_t>(std::string_view(label).substr(dot + 1));
  if (!pid) return std::nullopt;
  return ProcessBytes{*pid, label.substr(0, dot), *received, *sent};
}

}  // namespace

NetworkService::NetworkService(HistoryStore& history, TopAppsService& apps, RunLoop& main, Backends backends)
    : history_(history), apps_(apps), main_(main), backends_(std::move(backends)) {
  if (backends_.path) backends_.path->start([this](const NetworkPath& path) { pathChanged(path); });
}

// The order matters: pending answers are disabled first, then the monitor is stopped because its
// callback holds `this`, and finally running scans are awaited because they use the members.
NetworkService::~NetworkService() {
  *alive_ = false;
  if (backends_.path) backends_.path->cancel();
  scans_.waitIdle();
}

std::optional<NetworkCounters> NetworkService::counters() {
  auto list = backends_.interfaces->interfaces();
  if (!list) return std::nullopt;
  NetworkCounters c;
  for (const auto& i : *list) {
    if (i.link == NetworkLink::wifi) {
      c.wifiIn += i.bytesIn;
      c.wifiOut += i.bytesOut;
    } else if (i.link == NetworkLink::ethernet) {
      c.ethernetIn += i.bytesIn;
      c.ethernetOut += i.bytesOut;
    }
  }
  return c;
}

NetworkConnection NetworkService::connectionOf(const NetworkPath& path, WifiFigures* wifi) {
  NetworkConnection c;
  c.metered = path.expensive;
  if (path.satisfied) {
    c.kind = NetworkConnection::Kind::other;
    // The path's own order decides: other types are passed over, and with wired before Wi-Fi the
    // kind is ethernet.
    for (const auto type : path.availableInterfaces) {
      if (type == PathInterfaceType::wifi || type == PathInterfaceType::wiredEthernet) {
        c.kind = type == PathInterfaceType::wifi ? NetworkConnection::Kind::wifi : NetworkConnection::Kind::ethernet;
        break;
      }
    }
  }
  if (c.kind == NetworkConnection::Kind::wifi && wifi) {
    if (auto link = wifi->current()) {
      if (link->rssi && *link->rssi < 0) c.rssi = link->rssi;
      c.mbps = link->mbps;
    }
  }
  return c;
}

void NetworkService::pathChanged(const NetworkPath& path) {
  std::lock_guard l(lock_);
  path_ = path;
}

NetworkConnection NetworkService::connection() {
  NetworkPath path;
  {
    // Copied out so that the Wi-Fi figures are read without holding the lock.
    std::lock_guard l(lock_);
    path = path_;
  }
  return connectionOf(path, backends_.wifi.get());
}

bool NetworkService::expensive() const {
  std::lock_guard l(lock_);
  return path_.expensive;
}

std::int64_t NetworkService::storedScans() const { return storedScans_->load(); }

void NetworkService::scanIfDue(Date now) {
  {
    std::lock_guard l(lock_);
    // Checked and set under one lock, so two calls cannot both start a scan. The spacing runs from
    // the last start, whether or not that scan succeeded: after a start at 1000, a call at 1289 is
    // ignored and one at 1290 may go ahead.
    if (scanning_ || now - lastScan_ < kScanSpacing) return;
    scanning_ = true;
    lastScan_ = now;
  }
  scans_.submit([this, now] {
    const bool measured = scan();
    flush(now, measured);
  });
}

void NetworkService::pendingApps(std::function<void(Apps)> done) {
  bool hasBaseline = false;
  {
    std::lock_guard l(lock_);
    // Without a baseline a scan could only set one and would yield no traffic, so the caller is
    // answered at once with what is already there.
    hasBaseline = !baseline_.empty();
  }
  // Taken on whichever thread measured; handed over on the main run loop.
  auto answer = [this, done = std::move(done)] {
    Apps apps;
    {
      std::lock_guard l(lock_);
      // A copy is handed out; `unsaved_` keeps its figures for the next scheduled scan to store.
      apps.emplace(unsaved_, storedScans_->load());
    }
    main_.post([alive = std::weak_ptr<bool>(alive_), done, apps = std::move(apps)]() mutable {
      const auto a = alive.lock();
      if (a && *a && done) done(std::move(apps));
    });
  };
  if (!hasBaseline) return answer();
  scans_.submit([this, answer = std::move(answer)] {
    scan();
    answer();
  });
}

// The slow tool runs outside `lock_`, so other callers are not held up by it. Only the baseline
// update needs both locks; name lookup and grouping work on local data.
bool NetworkService::scan() {
  std::vector<ProcessDelta> deltas;
  bool measured = false;
  {
    std::lock_guard read(readLock_);
    const auto rows = readTrafficListing();
    measured = !rows.empty();
    std::lock_guard l(lock_);
    deltas = advanceBaseline(rows, (backends_.clock ? *backends_.clock : SystemClock::shared()).now());
  }
  if (deltas.empty()) return measured;
  std::vector<int> pids;
  for (const auto& d : deltas) pids.push_back(d.pid);
  const auto names = apps_.appNames(pids);
  std::map<std::string, AppNetwork> byApp;
  std::vector<AppNetwork> values;
  for (const auto& d : deltas) {
    // `at` throws for a missing key, so `appNames` must return an entry for every pid it was asked
    // about.
    const std::string& name = names.at(d.pid);
    // Processes sharing a name add up: two with 5 and 7 bytes in become one entry with 12.
    auto& entry = byApp.try_emplace(name, AppNetwork{name, 0, 0}).first->second;
    entry.bytesIn += d.bytesIn;
    entry.bytesOut += d.bytesOut;
  }
  for (auto& [name, app] : byApp) values.push_back(std::move(app));
  std::lock_guard l(lock_);
  unsaved_ = AppNetwork::merge(values, unsaved_, std::numeric_limits<std::size_t>::max());
  return measured;
}

void NetworkService::flush(Date at, bool measured) {
  std::vector<AppNetwork> taken;
  {
    std::lock_guard l(lock_);
    scanning_ = false;
    // Taking and emptying the list in one step under the lock means that no figure is stored twice
    // and none added afterwards is lost.
    taken.swap(unsaved_);
  }
  if (taken.empty()) {
    // A scan whose listing failed stored nothing and is not counted as stored.
    if (measured) ++*storedScans_;
    return;
  }
  history_.insertAppNet(std::move(taken), at, [stored = storedScans_](WriteResult result) {
    if (result == WriteResult::stored) ++*stored;  // a failed batch is lost, but never reported as stored
  });
}

// Both runs must give rows. If either fails the whole listing counts as failed, and the baseline
// stays as it was.
std::vector<ProcessBytes> NetworkService::readTrafficListing() {
  auto first = runTool();
  if (first.empty()) return {};
  auto second = runTool();
  if (second.empty()) return {};
  return mergeRuns(first, second);
}

std::vector<ProcessBytes> NetworkService::runTool() {
  if (!backends_.traffic) return {};
  const auto text = backends_.traffic->run(kToolTimeLimit);
  if (!text) return {};
  return parseTrafficListing(*text);
}

// The caller holds `lock_`. Empty rows leave the baseline alone, so the next good listing also
// covers the gap, provided the baseline is not too old by then.
std::vector<NetworkService::ProcessDelta> NetworkService::advanceBaseline(const std::vector<ProcessBytes>& rows,
                                                                          Date now) {
  if (rows.empty()) {
    if (!loggedScanFailure_)
      Logger::app().notice("network: socket diagnostics gave no per-app figures; the Network page shows totals only");
    loggedScanFailure_ = true;
    return {};
  }
  std::vector<ProcessBytes> base, previous;
  // With a baseline older than an hour, `base` stays empty and no deltas come out. A listing after
  // 4000 s therefore only starts a new baseline, instead of booking the whole gap as recent
  // traffic.
  if (now - baselineDate_ <= kBaselineMaxAge) {
    base = baseline_;
    previous = latestRows_;
  }
  // Built from the previous listing, not the previous baseline, so a vanished process is carried
  // for one listing only. Seen in the first, absent from the second and back in the third, it is
  // still measured against the first.
  baseline_ = newBaseline(previous, rows);
  latestRows_ = rows;
  baselineDate_ = now;
  return processDeltas(base, rows);
}

std::vector<ProcessBytes> NetworkService::parseTrafficListing(std::string_view text) {
  std::vector<ProcessBytes> rows;
  std::size_t start = 0;
  auto take = [&](std::string_view line) {
    if (line.empty()) return;
    // A line starting with a comma is a header. Rows before it belong to an earlier block and are
    // dropped, so only the last block counts.
    if (line.front() == ',') {
      rows.clear();
      return;
    }
    if (auto row = parseRow(line)) rows.push_back(std::move(*row));
  };
  for (std::size_t i = 0; i < text.size();) {
    std::size_t width = 1;
    if (isLineBreak(text, i, width)) {
      take(text.substr(start, i - start));
      start = i + width;
    }
    i += width;
  }
  // The last line may end without a line break.
  take(text.substr(std::min(start, text.size())));
  return rows;
}

// For the same pid and name the larger counter wins, so 100 then 80 stays 100. If the name
// changed, the second row replaces the first; a process listed in only one run is kept.
std::vector<ProcessBytes> NetworkService::mergeRuns(const std::vector<ProcessBytes>& first,
                                                    const std::vector<ProcessBytes>& second) {
  std::map<std::int32_t, ProcessBytes> byPid;
  for (const auto& row : first) byPid[row.pid] = row;
  for (ProcessBytes row : second) {
    if (auto it = byPid.find(row.pid); it != byPid.end() && it->second.name == row.name) {
      row.bytesIn = std::max(row.bytesIn, it->second.bytesIn);
      row.bytesOut = std::max(row.bytesOut, it->second.bytesOut);
    }
    byPid[row.pid] = row;
  }
  std::vector<ProcessBytes> out;
  for (auto& [pid, row] : byPid) out.push_back(std::move(row));
  return out;
}

std::vector<ProcessBytes> NetworkService::newBaseline(const std::vector<ProcessBytes>& previous,
                                                      const std::vector<ProcessBytes>& rows) {
  std::vector<ProcessBytes> out = rows;
  for (const auto& p : previous) {
    const bool listed = std::any_of(rows.begin(), rows.end(), [&](const ProcessBytes& r) { return r.pid == p.pid; });
    if (!listed) out.push_back(p);
  }
  return out;
}

// An empty baseline gives nothing, but a process missing from a filled one counts from zero.
// Against pid 42 "a" with 100 bytes, a row "a" with 150 gives 50, while a row "b" with 150 is
// taken as a new process and gives 150.
std::vector<NetworkService::ProcessDelta> NetworkService::processDeltas(const std::vector<ProcessBytes>& baseline,
                                                                        const std::vector<ProcessBytes>& rows) {
  if (baseline.empty()) return {};
  std::map<std::int32_t, const ProcessBytes*> byPid;
  for (const auto& b : baseline) byPid[b.pid] = &b;
  std::vector<ProcessDelta> out;
  for (const auto& row : rows) {
    std::uint64_t baseIn = 0, baseOut = 0;
    if (auto it = byPid.find(row.pid); it != byPid.end() && it->second->name == row.name) {
      baseIn = it->second->bytesIn;
      baseOut = it->second->bytesOut;
    }
    const ProcessDelta d{row.pid, counterDelta(row.bytesIn, baseIn), counterDelta(row.bytesOut, baseOut)};
    if (d.bytesIn != 0 || d.bytesOut != 0) out.push_back(d);
  }
  return out;
}

}  // namespace avrine
