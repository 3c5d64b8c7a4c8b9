/*
 * Serves SMC-style charge keys on Linux by turning reads and writes of them into reads and writes
 * of power_supply attributes below a given sysfs root. LinuxChargeSMC::open finds the system
 * batteries, takes the hold keys from charge thresholds when a battery has them and otherwise from
 * charge_behaviour, and registers the handlers on one key server, which call then asks. Before
 * thresholds are changed, the values found are saved in a state file, which is also the sign that
 * a lowered end is the helper's doing. Handlers answer with a result byte; the texts that explain
 * a failure wait in their object until takeWriteProblems collects them.
 */
#include "platform/smc/linux_charge_keys.h"

#include "platform/files/regular_file.h"

#include <fcntl.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <charconv>
#include <fstream>
#include <limits>
#include <nlohmann/json.hpp>
#include <sstream>

namespace avrine {

namespace {

// These words are matched against what charge_behaviour lists and are also written to it
// unchanged, so they must keep the kernel's spelling.
constexpr const char* kAuto = "auto";
constexpr const char* kInhibit = "inhibit-charge";
constexpr const char* kDischarge = "force-discharge";

// The controller's answer to a value it does not take.
constexpr std::uint8_t kBadArgument = 0x89;

// A power_supply attribute is one short line. Under a fixture root or a broken driver the path may lead to
// a FIFO (whose open would wait for a writer for good) or /dev/zero (which never ends): neither is one.
constexpr std::size_t kMaxAttributeBytes = 4096;

// A missing, refused or oversized file reads as an empty text, which callers take as "no value".
// The trailing newline goes because callers compare whole texts ("Battery") or parse to the last
// character.
std::string readText(const std::filesystem::path& p) {
  RegularFileOptions options;
  options.maxBytes = kMaxAttributeBytes;
  auto s = readRegularFile(p, options).value_or("");
  while (!s.empty() && (s.back() == '\n' || s.back() == ' ')) s.pop_back();
  return s;
}

// Lists the modes on offer and drops the mark of the active one: "[auto] inhibit-charge" gives
// auto and inhibit-charge. Use currentMode where the active mode matters.
std::vector<std::string> words(const std::string& text) {
  std::istringstream in(text);
  std::vector<std::string> out;
  for (std::string w; in >> w;) {
    if (w.size() >= 2 && w.front() == '[' && w.back() == ']') w = w.substr(1, w.size() - 2);
    out.push_back(w);
  }
  return out;
}

// A supply whose type cannot be read is no battery here, while one without a readable scope
// passes, because its empty text differs from "Device".
bool isSystemBattery(const std::filesystem::path& supply) {
  if (readText(supply / "type") != "Battery") return false;
  // Mice, keyboards and other devices report scope "Device"; the machine's own battery "System" or nothing.
  return readText(supply / "scope") != "Device";
}

// An unknown state becomes keyNotReadable without bytes, so that a reader cannot take it for "not
// held".
SMCKeyHandler::Value valueOf(std::optional<bool> on, std::vector<std::uint8_t> yes, std::vector<std::uint8_t> no) {
  if (!on) return {smc_result::keyNotReadable, {}};
  return {smc_result::success, *on ? std::move(yes) : std::move(no)};
}

using KeyList = std::vector<std::pair<std::string, std::shared_ptr<SMCKeyHandler>>>;

// The three charge-hold keys over one held state and its switch.
void addHoldKeys(KeyList& keys, std::function<std::optional<bool>()> held, std::function<std::uint8_t(bool)> setHeld) {
  // The flag is in the first byte, the rest are zero. Writes are compared over all bytes, so 02 00
  // 00 00 gets kBadArgument. The lambdas copy these vectors because they run after this function
  // has returned.
  const std::vector<std::uint8_t> hold4{1, 0, 0, 0}, allow4{0, 0, 0, 0};
  keys.emplace_back("CHTE", std::make_shared<FunctionKey>(
                                "ui32", 4, [held, hold4, allow4] { return valueOf(held(), hold4, allow4); },
                                [setHeld, hold4, allow4](std::span<const std::uint8_t> v) {
                                  // Only v's length bounds the comparison, so this relies on v
                                  // having exactly the 4 bytes the key declares.
                                  if (std::equal(v.begin(), v.end(), hold4.begin())) return setHeld(true);
                                  if (std::equal(v.begin(), v.end(), allow4.begin())) return setHeld(false);
                                  return kBadArgument;
                                }));
  // Both keys share the state behind CHTE: after 02 is written to CH0B, CH0C reads 02 and CHTE
  // reads 01 00 00 00 as well.
  for (const char* key : {"CH0B", "CH0C"}) {
    keys.emplace_back(key, std::make_shared<FunctionKey>(
                               "hex_", 1, [held] { return valueOf(held(), {0x02}, {0x00}); },
                               [setHeld](std::span<const std::uint8_t> v) {
                                 if (v[0] == 0x02) return setHeld(true);
                                 if (v[0] == 0x00) return setHeld(false);
                                 return kBadArgument;
                               }));
  }
}

// The whole text has to be one number: "80" gives 80, while "80%", " 80" and an empty text give
// none. The range is not checked, so 101 passes; damage() does that for saved values.
std::optional<int> readPercent(const std::filesystem::path& p) {
  const auto text = readText(p);
  int value = 0;
  auto [ptr, ec] = std::from_chars(text.data(), text.data() + text.size(), value);
  if (ec != std::errc() || ptr != text.data() + text.size() || text.empty()) return std::nullopt;
  return value;
}

// The value goes out in a single write, and a short write or a failing close counts as failure.
// O_TRUNC matters for plain files under a fixture root: "80" written over "100" would otherwise
// leave "800". release() hands the descriptor over so that it is not closed a second time.
bool writeText(const std::filesystem::path& p, const std::string& text) {
  UniqueFd fd = openRegularFile(p, O_WRONLY | O_TRUNC);
  if (!fd) return false;
  const bool ok = ::write(fd.get(), text.data(), text.size()) == static_cast<ssize_t>(text.size());
  return ::close(fd.release()) == 0 && ok;
}

// Directory order is unspecified, so the paths are sorted to give the same order on each run. A
// missing power_supply folder gives an empty list instead of an exception.
std::vector<std::filesystem::path> systemBatteries(const std::filesystem::path& sysRoot) {
  std::error_code ec;
  std::vector<std::filesystem::path> out;
  for (const auto& e : std::filesystem::directory_iterator(sysRoot / "class" / "power_supply", ec))
    if (isSystemBattery(e.path())) out.push_back(e.path());
  std::sort(out.begin(), out.end());
  return out;
}

// The order of the names is the preference: the first that exists is taken.
std::optional<std::filesystem::path> existing(const std::filesystem::path& dir,
                                              std::initializer_list<const char*> names) {
  std::error_code ec;
  for (const char* name : names)
    if (std::filesystem::exists(dir / name, ec)) return dir / name;
  return std::nullopt;
}

}  // namespace

// ---------------------------------------------------------------------------------------------------
// Thresholds

namespace {

// The thresholds a battery had before the helper first changed them, as kept in the state file.
struct FoundThresholds {
  std::optional<int> end;
  // None when the battery has no start attribute, when it could not be read, or when the saved
  // entry holds no integer for it.
  std::optional<int> start;
};

// The flags tell four outcomes apart: no file (all false), a readable object (exists and valid),
// text that is no JSON object (exists alone), and a failed look or read (unreadable, with exists
// telling whether the file was seen).
struct FoundState {
  bool exists = false;
  // True when whether it is there, or what it holds, cannot be read (a folder only root may enter): what
  // was found is unknown then.
  bool unreadable = false;
  // False when the file is there but cannot be made out: what was found is unknown then.
  bool valid = false;
  // Keyed by the supply's folder name, the same name that ThresholdFiles::battery carries.
  std::map<std::string, FoundThresholds> batteries;
};

// Only JSON integers count: 80 is taken, 80.5 and "80" are none. The clamping keeps damage
// visible: 4294967376 would wrap to a plausible 80, but becomes 2147483647, which damage()
// reports.
std::optional<int> integerOf(const nlohmann::json& entry, const char* name) {
  if (!entry.is_object() || !entry.contains(name) || !entry[name].is_number_integer()) return std::nullopt;
  // Beyond what an int holds is as damaged as 101: kept out of range rather than wrapped into it.
  const auto& number = entry[name];
  // The parser stores non-negative integers as unsigned, and one beyond the int64 range would turn
  // negative in the cast, so it is cut down first. Negative numbers take the signed branch.
  const std::int64_t value =
      number.is_number_unsigned()
          ? static_cast<std::int64_t>(std::min<std::uint64_t>(number.get<std::uint64_t>(), std::numeric_limits<int>::max()))
          : number.get<std::int64_t>();
  return static_cast<int>(std::clamp<std::int64_t>(value, std::numeric_limits<int>::min(),
                                                   std::numeric_limits<int>::max()));
}

// Why saved thresholds are none that a battery can have (a percent outside 0 to 100, a start not below
// its end), or none when they are.
std::optional<std::string> damage(const std::string& battery, const FoundThresholds& found) {
  const auto outside = [](std::optional<int> v) { return v && (*v < 0 || *v > 100); };
  // A missing value is never out of range, and the order is checked only when both are known. End
  // 80 with start 75 passes; end 80 with start 80 counts as damaged, as does end 101 alone.
  if (!outside(found.end) && !outside(found.start) && !(found.end && found.start && *found.start >= *found.end))
    return std::nullopt;
  std::string values;
  if (found.end) values += "end " + std::to_string(*found.end);
  if (found.start) values += std::string(values.empty() ? "" : ", ") + "start " + std::to_string(*found.start);
  return battery + ": the saved thresholds (" + values + ") are damaged, so nothing is restored from them";
}

// Tells why nothing could be read as well as what was, because callers act differently:
// saveOriginals leaves an unintelligible file alone, restore falls back to full charging, and
// chargeControlSupport makes no claim about an unreadable one.
FoundState readFound(const std::filesystem::path& stateFile) {
  FoundState found;
  std::error_code ec;
  found.exists = std::filesystem::exists(stateFile, ec);
  found.unreadable = static_cast<bool>(ec);
  if (!found.exists) return found;
  const auto text = readRegularFile(stateFile);
  if (!text) {
    found.unreadable = true;
    return found;
  }
  // With exceptions turned off, malformed text gives a discarded value, which is no object, so
  // valid stays false.
  const auto state = nlohmann::json::parse(*text, nullptr, false);
  if (!state.is_object()) return found;
  found.valid = true;
  // An entry without usable numbers still makes its battery known, with both values empty.
  // saveOriginals then does not save it anew, and restore gives it 100 and 0.
  for (const auto& [battery, entry] : state.items())
    found.batteries[battery] = FoundThresholds{integerOf(entry, "end"), integerOf(entry, "start")};
  return found;
}

// Replaces the file by a rename, so a reader finds either the old content or the whole new one.
// Absent values are left out and come back from integerOf as none.
bool writeFound(const std::filesystem::path& stateFile, const std::map<std::string, FoundThresholds>& batteries) {
  nlohmann::json state = nlohmann::json::object();
  for (const auto& [battery, found] : batteries) {
    nlohmann::json entry = nlohmann::json::object();
    if (found.end) entry["end"] = *found.end;
    if (found.start) entry["start"] = *found.start;
    state[battery] = entry;
  }
  std::error_code ec;
  const auto folder = stateFile.parent_path();
  if (!std::filesystem::exists(folder, ec)) {
    std::filesystem::create_directories(folder, ec);
    // Readable by all: the app's diagnosis says which thresholds will come back. They are no secret.
    using std::filesystem::perms;
    // Set explicitly because the process's umask may have narrowed the new folder. A folder that
    // already existed keeps its permissions.
    std::filesystem::permissions(folder, perms::owner_all | perms::group_read | perms::group_exec |
                                             perms::others_read | perms::others_exec, ec);
  }
  // Kept in the same folder, as a rename does not work across file systems.
  const auto temporary = stateFile.string() + ".new";
  {
    std::ofstream out(temporary, std::ios::trunc);
    out << state.dump() << "\n";
    // Flushed before the check, so that a full disk shows here and the old file stays in place.
    out.flush();
    if (!out) return false;
  }
  std::filesystem::rename(temporary, stateFile, ec);
  return !ec;
}

std::string fileName(const std::filesystem::path& p) { return p.filename().string(); }

}  // namespace

std::filesystem::path BatteryThresholds::defaultStateFile() {
  return std::filesystem::path(std::string("/var/lib/") + AVRINE_HELPER_ID) / "thresholds.json";
}

// The end threshold decides: a battery without one is left out even if it has a start, while a
// missing start is accepted.
std::vector<ThresholdFiles> BatteryThresholds::findFiles(const std::filesystem::path& sysRoot) {
  std::vector<ThresholdFiles> out;
  for (const auto& battery : systemBatteries(sysRoot)) {
    auto end = existing(battery, {"charge_control_end_threshold", "charge_stop_threshold"});
    if (!end) continue;
    out.push_back({battery.filename().string(), *end,
                   existing(battery, {"charge_control_start_threshold", "charge_start_threshold"})});
  }
  return out;
}

// Returns null when no battery has an end threshold; open then lets charge_behaviour hold the
// charge. Otherwise the remaining system batteries become others_, so that with thresholds on BAT0
// alone, a hold still has to deal with BAT1.
std::shared_ptr<BatteryThresholds> BatteryThresholds::find(const std::filesystem::path& sysRoot,
                                                           std::filesystem::path stateFile) {
  auto files = findFiles(sysRoot);
  if (files.empty()) return nullptr;
  std::vector<OtherBattery> others;
  for (const auto& battery : systemBatteries(sysRoot)) {
    const auto name = battery.filename().string();
    if (std::any_of(files.begin(), files.end(), [&](const ThresholdFiles& f) { return f.battery == name; })) continue;
    OtherBattery other{name, std::nullopt};
    const auto modes = words(readText(battery / "charge_behaviour"));
    // A charge_behaviour that does not offer inhibit-charge is treated like none, and holdOther
    // will report that battery as charging on.
    if (std::count(modes.begin(), modes.end(), kInhibit) > 0) other.behaviour = battery / "charge_behaviour";
    others.push_back(std::move(other));
  }
  return std::shared_ptr<BatteryThresholds>(
      new BatteryThresholds(std::move(files), std::move(others), sysRoot, std::move(stateFile)));
}

BatteryThresholds::BatteryThresholds(std::vector<ThresholdFiles> files, std::vector<OtherBattery> others,
                                     std::filesystem::path sysRoot, std::filesystem::path stateFile)
    : files_(std::move(files)),
      others_(std::move(others)),
      root_(std::move(sysRoot)),
      stateFile_(std::move(stateFile)) {}

// The context stays in force until the next call and is read by setHeld, so it has to be set
// before the key write it is meant for.
void BatteryThresholds::setContext(const ChargeWriteContext& context) {
  std::lock_guard l(m_);
  context_ = context;
}

// Hands the texts over and empties the list, so each one is reported once.
std::vector<std::string> BatteryThresholds::takeProblems() {
  std::lock_guard l(m_);
  return std::exchange(problems_, {});
}

std::optional<bool> BatteryThresholds::held() const {
  std::lock_guard l(m_);
  std::error_code ec;
  // Without the state file a low end is somebody else's setting, not a hold: end 80 reads as held
  // only when the file exists. One battery below 100 is enough, and unreadable ends are skipped
  // unless all are unreadable, which gives no answer.
  const bool changed = std::filesystem::exists(stateFile_, ec);
  bool anyRead = false, below = false;
  for (const auto& b : files_) {
    const auto end = readPercent(b.end);
    if (!end) continue;
    anyRead = true;
    below = below || *end < 100;
  }
  if (!anyRead) return std::nullopt;
  return changed && below;
}

// The first values seen are the ones kept: a battery already in the file is not read again, since
// its thresholds may be the helper's by now. A battery that appears later is added to the same
// file. False means that setHeld must write no threshold, as there would be nothing to go back to.
bool BatteryThresholds::saveOriginals() {
  auto found = readFound(stateFile_);
  // Unreadable, the file still says that something was changed: what it held is not guessed anew from
  // thresholds that may be the helper's own by now.
  if (found.exists && !found.valid) return true;
  bool added = false;
  for (const auto& b : files_) {
    if (found.batteries.contains(b.battery)) continue;
    const auto end = readPercent(b.end);
    if (!end) {
      // Without it nothing could be given back: the battery is not taken over.
      problems_.push_back(b.battery + ": " + fileName(b.end) +
                          " cannot be read, so its thresholds are left as they are");
      return false;
    }
    FoundThresholds entry{end, std::nullopt};
    // An unreadable start is no reason to stop; it is stored as absent, and restore then leaves
    // the start alone.
    if (b.start) entry.start = readPercent(*b.start);
    found.batteries[b.battery] = entry;
    added = true;
  }
  if (!added) return true;
  if (!writeFound(stateFile_, found.batteries)) {
    problems_.push_back("the thresholds found before the first change cannot be kept in " + stateFile_.string());
    return false;
  }
  return true;
}

// Returns the problem, or none when the end reads back as asked. The results of the single writes
// are ignored on purpose of that final read. A start that did not take is not reported here;
// restore checks it itself.
std::optional<std::string> BatteryThresholds::write(const ThresholdFiles& b, int end, std::optional<int> start) {
  if (b.start && start) {
    // A start at or above the end in force is refused: then the end goes first.
    const auto present = readPercent(b.end);
    // To go from end 60 to 75/80, the end must rise first, because start 75 is not below 60. To go
    // from 95/100 to 75/80, the start must fall first, or end 80 would land below start 95. With
    // the present end unreadable, the start goes first.
    const bool endFirst = present && *start >= *present;
    if (endFirst) {
      writeText(b.end, std::to_string(end));
      writeText(*b.start, std::to_string(*start));
    } else {
      writeText(*b.start, std::to_string(*start));
      writeText(b.end, std::to_string(end));
    }
    // Some drivers move the end with the start: the end is what must hold.
    if (readPercent(b.end) != end) writeText(b.end, std::to_string(end));
  } else {
    writeText(b.end, std::to_string(end));
  }
  const auto now = readPercent(b.end);
  if (now == end) return std::nullopt;
  return b.battery + ": " + fileName(b.end) + (now ? " reads " + std::to_string(*now) : std::string(" cannot be read")) +
         " after writing " + std::to_string(end);
}

// Returns the problem, or none when the battery is in the wanted mode or nothing needs doing.
// Without a usable charge_behaviour only a hold fails; allowing the charge has nothing to undo.
std::optional<std::string> BatteryThresholds::holdOther(const OtherBattery& other, bool on) {
  if (!other.behaviour) {
    if (!on) return std::nullopt;
    return other.battery + " has neither charge thresholds nor charge_behaviour, so it charges on";
  }
  const auto mode = BatteryChargeBehaviour::currentMode(readText(*other.behaviour));
  // Running from the battery is the adapter key's; the hold comes back when it ends.
  if (mode == kDischarge) return std::nullopt;
  const char* wanted = on ? kInhibit : kAuto;
  if (mode == wanted) return std::nullopt;
  // A write that succeeds is not enough: the mode is read back, since a driver may accept the text
  // and stay as it was.
  if (writeText(*other.behaviour, wanted) &&
      BatteryChargeBehaviour::currentMode(readText(*other.behaviour)) == std::string(wanted))
    return std::nullopt;
  return other.battery + ": charge_behaviour cannot be set to " + wanted;
}

// Puts back what saveOriginals kept. It runs under the lock that setHeld holds, so it must not
// take m_ itself. One battery's failure does not stop the others, but any failure keeps the state
// file, so that a later call can try again.
std::uint8_t BatteryThresholds::restore() {
  bool ok = true;
  for (const auto& other : others_) {
    if (const auto problem = holdOther(other, false)) {
      problems_.push_back(*problem);
      ok = false;
    }
  }
  const auto found = readFound(stateFile_);
  if (!found.exists) return ok ? smc_result::success : smc_result::keyNotWritable;  // nothing was changed
  for (const auto& b : files_) {
    // Stays empty when the file is there but unintelligible, so each battery then gets end 100 and
    // start 0 rather than keeping a hold nobody can undo.
    FoundThresholds entry;
    if (found.valid) {
      const auto it = found.batteries.find(b.battery);
      if (it == found.batteries.end()) continue;  // never changed by the helper
      entry = it->second;
    }
    // Written back, such values would stop the battery charging for good, or be refused halfway.
    if (const auto damaged = damage(b.battery, entry)) {
      problems_.push_back(*damaged);
      ok = false;
      continue;
    }
    // An end that was never known (a file of an older release) is given back as not held.
    const int end = entry.end.value_or(100);
    // A saved start is used only together with its saved end; with the end unknown, start 0 goes
    // with the assumed 100.
    const std::optional<int> start = entry.end ? entry.start : std::optional<int>(0);
    auto problem = write(b, end, start);
    // write confirms only the end, but a restore promises both values, so the start is compared
    // here too.
    if (!problem && b.start && start && readPercent(*b.start) != start) {
      const auto now = readPercent(*b.start);
      problem = b.battery + ": " + fileName(*b.start) +
                (now ? " reads " + std::to_string(*now) : std::string(" cannot be read")) + " after writing " +
                std::to_string(*start);
    }
    if (problem) {
      problems_.push_back(*problem);
      ok = false;
    }
  }
  if (!ok) {
    problems_.push_back("the thresholds found before the first change are kept to be restored again");
    return smc_result::keyNotWritable;
  }
  std::error_code ec;
  // Comes last, once all values are back. The removal also ends the hold as held() sees it: a
  // restored end of 80 would still read as held while the file exists.
  std::filesystem::remove(stateFile_, ec);
  return smc_result::success;
}

// Handles four cases: allow while restoring, which gives the original values back; hold with a
// given range; hold at the present charge; and plain allow. The lock covers all file work, so
// held() never sees a battery between its two writes. Originals are saved before anything is
// changed.
std::uint8_t BatteryThresholds::setHeld(bool on) {
  std::lock_guard l(m_);
  if (!on && context_.restoring) return restore();
  if (!saveOriginals()) return smc_result::keyNotWritable;
  bool ok = true;
  for (const auto& b : files_) {
    int end = 100;
    std::optional<int> start;
    if (on && context_.hold) {
      end = context_.hold->stop;
      // Keeps the start below the end: stop 80 with start 75 stays 75, while start 90 becomes 79.
      // The stop must be at least 1, as clamp needs an upper bound not below its lower one.
      start = std::clamp(context_.hold->start, 0, end - 1);
    } else if (on) {
      // Where the charge is now, so that nothing more goes in.
      const auto charge = readPercent(b.end.parent_path() / "capacity").value_or(50);
      // A charge of 63 gives end 63 and start 62. Full gives 99, because an end of 100 would read
      // as not held, and 0 gives 1 so that the start is not negative. An unreadable charge counts
      // as 50.
      end = std::clamp(charge, 1, 99);
      start = end - 1;
    } else {
      start = 0;
    }
    auto problem = write(b, end, start);
    if (problem && !on && b.start) {
      // A driver that takes no 0 for the start: the start the battery had.
      const auto found = readFound(stateFile_);
      if (const auto it = found.batteries.find(b.battery);
          it != found.batteries.end() && it->second.start && !damage(b.battery, it->second))
        problem = write(b, end, it->second.start);
    }
    if (problem) {
      problems_.push_back(*problem);
      ok = false;
    }
  }
  // Charging up to the limit: a battery that cannot keep one itself charges, and the app holds it later.
  const bool holdOthers = on && !(context_.hold && context_.allowing);
  // False is acted on as well: a battery left in inhibit-charge goes back to auto.
  for (const auto& other : others_) {
    if (const auto problem = holdOther(other, holdOthers)) {
      problems_.push_back(*problem);
      ok = false;
    }
  }
  // What worked is not undone: if one of two batteries refuses, the other keeps its new thresholds
  // although the answer is keyNotWritable. The state file stays, so a restore covers both.
  return ok ? smc_result::success : smc_result::keyNotWritable;
}

std::vector<std::pair<std::string, std::shared_ptr<SMCKeyHandler>>> BatteryThresholds::keyHandlers() {
  KeyList keys;
  // Needs an object already owned by a shared_ptr. The handlers hold a share each, so the object
  // lives as long as any of them.
  auto self = shared_from_this();
  addHoldKeys(
      keys, [self] { return self->held(); }, [self](bool on) { return self->setHeld(on); });
  return keys;
}

// Only reads, and takes no lock of the objects that write, so it works without an open
// LinuxChargeSMC.
ChargeControlSupport chargeControlSupport(const std::filesystem::path& sysRoot,
                                          const std::optional<std::filesystem::path>& stateFile) {
  ChargeControlSupport support;
  // Without a state file path nothing counts as saved, and the present ends are judged as they
  // are.
  const auto found = stateFile ? readFound(*stateFile) : FoundState{};
  for (const auto& b : BatteryThresholds::findFiles(sysRoot)) {
    // Creates the entry even if no value can be read, so the mere presence of threshold files
    // makes via "thresholds" below.
    auto& values = support.thresholds[b.battery];
    for (const auto& file : {std::optional<std::filesystem::path>(b.end), b.start})
      if (file)
        if (const auto value = readPercent(*file)) values[fileName(*file)] = *value;
    // Thresholds below 100 may be the helper's own, and what it found is out of reach: no claim either way.
    if (found.unreadable) continue;
    if (const auto it = found.batteries.find(b.battery); it != found.batteries.end()) {
      // The helper holds this battery: what counts is what it found before its first change.
      auto& before = support.found[b.battery];
      if (it->second.end) before[fileName(b.end)] = *it->second.end;
      if (b.start && it->second.start) before[fileName(*b.start)] = *it->second.start;
      // Saved end 100 with 80 in force is the helper's own hold, not a limit from elsewhere; saved
      // end 80 is one, whatever is in force now. An unknown saved end counts as 100.
      support.setElsewhere = support.setElsewhere || it->second.end.value_or(100) < 100;
    } else if (const auto end = readPercent(b.end); end && *end < 100) {
      support.setElsewhere = true;
    }
  }
  if (!support.thresholds.empty()) {
    support.via = "thresholds";
  } else if (auto behaviour = BatteryChargeBehaviour::find(sysRoot);
             behaviour && (behaviour->offersInhibit() || behaviour->offersDischarge())) {
    support.via = "charge_behaviour";
  }
  return support;
}

// ---------------------------------------------------------------------------------------------------
// Charge behaviour

std::optional<std::string> BatteryChargeBehaviour::currentMode(const std::string& text) {
  // The bracketed word is the active mode: "auto [inhibit-charge] force-discharge" gives
  // inhibit-charge.
  std::istringstream in(text);
  std::vector<std::string> all;
  for (std::string w; in >> w;) {
    if (w.size() >= 2 && w.front() == '[' && w.back() == ']') return w.substr(1, w.size() - 2);
    all.push_back(w);
  }
  // A lone word without brackets is the mode itself, as in a plain file that writeText has just
  // filled. Several words without brackets leave the mode unknown.
  if (all.size() == 1) return all.front();
  return std::nullopt;
}

// Null means no system battery at all. If batteries exist but none has charge_behaviour, the
// object is still returned; it offers no mode and its keyHandlers is empty, so open can succeed on
// thresholds alone.
std::shared_ptr<BatteryChargeBehaviour> BatteryChargeBehaviour::find(const std::filesystem::path& sysRoot) {
  std::error_code ec;
  std::vector<std::filesystem::path> supplies;
  for (const auto& e : std::filesystem::directory_iterator(sysRoot / "class" / "power_supply", ec))
    supplies.push_back(e.path());
  std::sort(supplies.begin(), supplies.end());
  std::vector<std::filesystem::path> batteries;
  std::vector<std::string> without;
  bool any = false;
  for (const auto& s : supplies) {
    if (!isSystemBattery(s)) continue;
    any = true;
    if (std::filesystem::exists(s / "charge_behaviour", ec)) {
      batteries.push_back(s / "charge_behaviour");
    } else {
      without.push_back(s.filename().string());
    }
  }
  if (!any) return nullptr;
  auto found = std::shared_ptr<BatteryChargeBehaviour>(new BatteryChargeBehaviour(std::move(batteries)));
  found->without_ = std::move(without);
  return found;
}

std::vector<std::string> BatteryChargeBehaviour::takeProblems() {
  std::lock_guard l(m_);
  return std::exchange(problems_, {});
}

// The modes on offer are read once, here. An empty list offers neither, and one battery without a
// mode withdraws it for all, because writeMode sends the same word to each.
BatteryChargeBehaviour::BatteryChargeBehaviour(std::vector<std::filesystem::path> batteries) {
  // A mode counts when every battery that has the attribute offers it.
  offersInhibit_ = offersDischarge_ = !batteries.empty();
  for (const auto& b : batteries) {
    const auto modes = words(readText(b));
    offersInhibit_ = offersInhibit_ && std::count(modes.begin(), modes.end(), kInhibit) > 0;
    offersDischarge_ = offersDischarge_ && std::count(modes.begin(), modes.end(), kDischarge) > 0;
  }
  batteries_ = std::move(batteries);
}

// The first battery in sorted order speaks for all. Reads no lock of its own: callers hold m_.
std::optional<std::string> BatteryChargeBehaviour::mode() const {
  if (batteries_.empty()) return std::nullopt;
  return currentMode(readText(batteries_.front()));
}

// Stops at the first failure, and batteries written before it keep the new mode. Callers hold m_.
std::uint8_t BatteryChargeBehaviour::writeMode(const std::string& mode) {
  for (const auto& b : batteries_)
    if (!writeText(b, mode)) return smc_result::keyNotWritable;
  return smc_result::success;
}

std::optional<bool> BatteryChargeBehaviour::chargeInhibited() const {
  std::lock_guard l(m_);
  const auto m = mode();
  if (!m) return std::nullopt;
  // The attribute holds one mode at a time, so a hold wanted during forced discharge lives only in
  // inhibitWhileDischarging_ and is reported from there.
  return *m == kInhibit || (*m == kDischarge && inhibitWhileDischarging_);
}

std::optional<bool> BatteryChargeBehaviour::forcedDischarge() const {
  std::lock_guard l(m_);
  const auto m = mode();
  if (!m) return std::nullopt;
  return *m == kDischarge;
}

std::uint8_t BatteryChargeBehaviour::setChargeInhibited(bool on) {
  std::lock_guard l(m_);
  const auto m = mode();
  if (!m) return smc_result::keyNotReadable;
  // Writing the attribute now would end the discharge, so the wish is only noted;
  // setForcedDischarge(false) applies it.
  if (*m == kDischarge) {
    inhibitWhileDischarging_ = on;
    return smc_result::success;
  }
  const auto result = writeMode(on ? kInhibit : kAuto);
  if (result != smc_result::success || !on || without_.empty()) return result;
  // The others are held, but a hold that leaves one battery charging is no hold to answer ok to.
  for (const auto& name : without_) problems_.push_back(name + " has no charge_behaviour, so it charges on");
  return smc_result::keyNotWritable;
}

std::uint8_t BatteryChargeBehaviour::setForcedDischarge(bool on) {
  std::lock_guard l(m_);
  const auto m = mode();
  if (!m) return smc_result::keyNotReadable;
  // Worked out before the mode is overwritten. From inhibit-charge, switching on notes the hold
  // and writes force-discharge; switching off finds the note and writes inhibit-charge again.
  // Switching on twice keeps the note, because the second clause reads it back.
  const bool inhibited = *m == kInhibit || (*m == kDischarge && inhibitWhileDischarging_);
  if (on) {
    inhibitWhileDischarging_ = inhibited;
    return writeMode(kDischarge);
  }
  inhibitWhileDischarging_ = false;
  return writeMode(inhibited && offersInhibit_ ? kInhibit : kAuto);
}

std::vector<std::pair<std::string, std::shared_ptr<SMCKeyHandler>>> BatteryChargeBehaviour::keyHandlers(
    bool adapterOnly) {
  std::vector<std::pair<std::string, std::shared_ptr<SMCKeyHandler>>> keys;
  auto self = shared_from_this();
  if (adapterOnly) {
    // The thresholds hold the charge: leaving the battery's own discharge never brings back a hold here.
    std::lock_guard l(m_);
    // Lasts for the object's life and does two things: the hold keys are skipped below, leaving
    // them to BatteryThresholds, and setForcedDischarge(false) always writes auto.
    offersInhibit_ = false;
  }
  if (offersInhibit_) {
    addHoldKeys(
        keys, [self] { return self->chargeInhibited(); }, [self](bool on) { return self->setChargeInhibited(on); });
  }
  if (offersDischarge_) {
    keys.emplace_back("CHIE", std::make_shared<FunctionKey>(
                                  "hex_", 1, [self] { return valueOf(self->forcedDischarge(), {0x08}, {0x00}); },
                                  [self](std::span<const std::uint8_t> v) {
                                    if (v[0] == 0x08) return self->setForcedDischarge(true);
                                    if (v[0] == 0x00) return self->setForcedDischarge(false);
                                    return kBadArgument;
                                  }));
  }
  return keys;
}

LinuxChargeSMC::LinuxChargeSMC(std::filesystem::path sysRoot, std::filesystem::path stateFile)
    : root_(std::move(sysRoot)),
      stateFile_(stateFile.empty() ? BatteryThresholds::defaultStateFile() : std::move(stateFile)) {}

// Builds everything in local variables and stores it at the end, so a failed open leaves the
// members as they were. The thresholds are looked for before the handlers are made, because their
// presence decides whether charge_behaviour gives up the hold keys.
std::int32_t LinuxChargeSMC::open() {
  std::lock_guard l(m_);
  auto battery = BatteryChargeBehaviour::find(root_);
  if (!battery) return kSmcNotFound;
  auto thresholds = BatteryThresholds::find(root_, stateFile_);
  auto server = std::make_unique<SMCKeyServer>();
  if (thresholds)
    for (auto& [key, handler] : thresholds->keyHandlers()) server->set(key, handler);
  for (auto& [key, handler] : battery->keyHandlers(thresholds != nullptr)) server->set(key, handler);
  battery_ = std::move(battery);
  thresholds_ = std::move(thresholds);
  server_ = std::move(server);
  return kSmcSuccess;
}

// Has no effect while no thresholds are open, and open creates a new thresholds object, so the
// context has to be set again after each open.
void LinuxChargeSMC::setChargeWriteContext(const ChargeWriteContext& context) {
  std::lock_guard l(m_);
  if (thresholds_) thresholds_->setContext(context);
}

bool LinuxChargeSMC::keepsChargeLimit() {
  std::lock_guard l(m_);
  return thresholds_ != nullptr;
}

// Takes no lock, since it uses only the two paths set at construction. It reads the files anew on
// each call and works before open too.
bool LinuxChargeSMC::limitSetElsewhere() { return chargeControlSupport(root_, stateFile_).setElsewhere; }

std::vector<std::string> LinuxChargeSMC::takeWriteProblems() {
  std::lock_guard l(m_);
  auto problems = thresholds_ ? thresholds_->takeProblems() : std::vector<std::string>{};
  if (battery_)
    for (auto& p : battery_->takeProblems()) problems.push_back(std::move(p));
  return problems;
}

// Touches no attribute, so a hold in force stays after closing. Problems not yet taken go with
// their objects.
void LinuxChargeSMC::close() {
  std::lock_guard l(m_);
  server_.reset();
  battery_.reset();
  thresholds_.reset();
}

// The lock is held while a handler runs, and the handler then takes its own object's lock. That
// order, outer before inner, must be kept: a handler calling back into this class would deadlock.
std::int32_t LinuxChargeSMC::call(std::uint32_t selector, const SMCCallBlock& input, SMCCallBlock& output) {
  std::lock_guard l(m_);
  if (!server_) return kSmcNotOpen;
  return server_->answer(selector, input, output);
}

std::vector<std::string> LinuxChargeSMC::keys() const {
  std::lock_guard l(m_);
  return server_ ? server_->keys() : std::vector<std::string>{};
}

}  // namespace avrine
