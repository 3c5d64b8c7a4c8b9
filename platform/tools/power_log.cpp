/*
 * Converts journal entries to power-log text in a single forward pass. classifyEntry reduces an
 * entry to one event, and powerLogFromJournal runs those events through a small state machine that
 * holds a resume back until a later entry shows whether the machine went straight back to sleep.
 * The two parsers supply its input: parseJournalExport the entries, parseInterrupts the map that
 * turns an interrupt number into a device name. The pass does no sorting, so the entries have to
 * arrive oldest first.
 */
#include "platform/tools/power_log.h"

#include <algorithm>
#include <cctype>
#include <cstdint>
#include <cstdlib>

#include "shared/records/sleep_period.h"

namespace avrine {

// The view points into this entry's map, so it must not outlive the entry or a change to that
// field. A missing field and an empty one look the same to the caller.
std::string_view JournalEntry::field(std::string_view name) const {
  const auto it = fields.find(name);
  return it == fields.end() ? std::string_view() : std::string_view(it->second);
}

namespace {

bool startsWith(std::string_view s, std::string_view prefix) { return s.substr(0, prefix.size()) == prefix; }

// Works byte by byte, so offsets found in the result also hold in the original, which wakeSource
// relies on. The cast to unsigned char is needed because std::tolower is undefined for negative
// values.
std::string lowered(std::string_view s) {
  std::string out(s);
  for (char& c : out) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
  return out;
}

bool contains(std::string_view s, std::string_view part) { return s.find(part) != std::string_view::npos; }

bool containsAny(std::string_view s, std::initializer_list<std::string_view> parts) {
  return std::any_of(parts.begin(), parts.end(), [&](std::string_view p) { return contains(s, p); });
}

enum class Event { none, suspend, resume, wakeSource, user, unitStart };

// For unitStart, source holds the unit name instead; for the remaining events it stays empty.
struct Classified {
  Event event = Event::none;
  std::string source;  // wakeSource: the device (or "irq N" resolved by the caller)
};

bool isKernel(const JournalEntry& e) { return e.field("_TRANSPORT") == "kernel"; }

// The wake source the kernel names in a message: "… wakeup from IRQ 8", "active wakeup source: rtc0",
// "Wakeup source: NAME"; the interrupt is resolved to its device name.
std::optional<std::string> wakeSource(std::string_view message, const InterruptNames& interrupts) {
  const std::string low = lowered(message);
  if (auto at = low.find("wakeup from irq "); at != std::string::npos) {
    // 16 is the length of "wakeup from irq ", so digits points at the number itself.
    const char* digits = low.c_str() + at + 16;
    char* stop = nullptr;
    const long irq = std::strtol(digits, &stop, 10);
    // Without a positive number the message counts as naming no source at all. An interrupt
    // missing from the map gives an empty string instead: a source was named, but its device is
    // unknown.
    if (stop == digits || irq <= 0) return std::nullopt;
    const auto it = interrupts.find(static_cast<int>(irq));
    return it == interrupts.end() ? std::string() : it->second;
  }
  for (std::string_view marker : {"active wakeup source: ", "wakeup source: "}) {
    if (auto at = low.find(marker); at != std::string::npos) {
      // Cut from the original message, not the lowered copy, so the device keeps its spelling.
      std::string name(message.substr(at + marker.size()));
      while (!name.empty() && std::isspace(static_cast<unsigned char>(name.back()))) name.pop_back();
      return name;
    }
  }
  return std::nullopt;
}

Classified classifyEntry(const JournalEntry& e, const InterruptNames& interrupts) {
  const std::string_view message = e.field("MESSAGE");
  const std::string_view ident = e.field("SYSLOG_IDENTIFIER");
  // A kernel entry is settled inside this branch, so kernel text that happens to contain
  // "unlocked" is not taken for the user.
  if (isKernel(e)) {
    if (startsWith(message, "PM: suspend entry") || startsWith(message, "PM: hibernation entry"))
      return {Event::suspend, {}};
    if (startsWith(message, "PM: suspend exit") || startsWith(message, "PM: hibernation exit"))
      return {Event::resume, {}};
    if (auto source = wakeSource(message, interrupts)) return {Event::wakeSource, *source};
    return {};
  }
  if (ident == "systemd-sleep") {
    if (startsWith(message, "Entering sleep state") || startsWith(message, "Suspending system"))
      return {Event::suspend, {}};
    if (startsWith(message, "System returned from sleep state") || startsWith(message, "System resumed"))
      return {Event::resume, {}};
    return {};
  }
  // Other logind messages fall through, so that the "unlocked" test below still sees them.
  if (ident == "systemd-logind") {
    if (startsWith(message, "Lid opened") || startsWith(message, "Power key pressed") ||
        startsWith(message, "New session"))
      return {Event::user, {}};
  }
  if (contains(lowered(message), "unlocked")) return {Event::user, {}};
  if (ident == "systemd" && startsWith(message, "Starting ") && !e.field("UNIT").empty()) {
    const std::string_view unit = e.field("UNIT");
    // The units of the sleep itself say nothing about who asked for the wake.
    if (!containsAny(unit, {"sleep", "suspend", "hibernate", "nvidia"})) return {Event::unitStart, std::string(unit)};
  }
  return {};
}

// The reason words a device name stands for, in the words the dark-wake classifier knows.
std::string reasonFor(std::string_view device) {
  // The order of the tests decides names that fit several: "btusb" also contains "usb", so
  // Bluetooth has to be tested before HID.
  const std::string d = lowered(device);
  if (d.empty()) return {};
  if (contains(d, "rtc")) return "RTC";
  if (contains(d, "lid")) return "Lid";
  // Adapter names are compared with whole words, since "ac" as a mere substring would also match a
  // name like "trackpad".
  const auto words = WakeCause::words(d);
  if (std::any_of(words.begin(), words.end(), [](const std::string& w) {
        return w == "ac" || w == "acad" || w == "adp" || w == "adp0" || w == "adp1";
      }))
    return "ACAttach";
  if (containsAny(d,
                  {"iwlwifi", "ath9k", "ath10k", "ath11k", "ath12k", "mt76", "mt79", "rtw", "brcmf", "wlan", "wifi"}))
    return "WLAN";
  if (containsAny(d, {"bluetooth", "btusb", "btintel", "btrtl", "hci0", "hci1"})) return "Bluetooth";
  if (containsAny(d, {"eth", "e1000", "r8169", "igb", "igc", "enp"})) return "Network";
  if (containsAny(d, {"i8042", "keyboard", "hid", "xhci", "ehci", "usb", "pwrbtn", "power button"})) return "HID";
  return {};
}

// A unit name as a process name: no blank, bracket, tab, line break or other control character.
std::string cleanName(std::string_view name) {
  // A ']' has to go because it would close "[*process=...]" early. The result can be empty, which
  // emitWake checks before writing a request line.
  std::string out;
  for (char c : name) {
    const auto u = static_cast<unsigned char>(c);
    if (u < 0x20 || u == 0x7F || c == ' ' || c == ']') continue;
    out.push_back(c);
  }
  return out;
}

std::string logLine(Date at, std::string_view kind, std::string_view message) {
  std::string k(kind);
  // Pads short kinds and leaves longer ones whole. "Sleep" gets 15 blanks, so after a 25-character
  // stamp and its space the tab sits at offset 46.
  if (k.size() < 20) k.resize(20, ' ');
  std::string out = formatPowerLogDate(at);
  out += ' ';
  out += k;
  out += '\t';
  out += message;
  out += '\n';
  return out;
}

// A resume whose line is not written yet. An absent source means none was named; an empty one
// means the named interrupt had no known device, and it still keeps later sources out.
struct PendingWake {
  Date at;
  std::optional<std::string> source;
  std::optional<std::string> unit;
};

}  // namespace

std::string powerLogFromJournal(const std::vector<JournalEntry>& entries, const InterruptNames& interrupts) {
  std::string out;
  // A pending wake exists only while asleep is false: a suspend writes it out before setting
  // asleep, and a resume clears asleep before creating one.
  bool asleep = false;
  std::optional<std::string> sourceWhileAsleep;
  std::optional<PendingWake> wake;

  // Needs a pending wake, which it dereferences and then clears. The request line goes out ahead
  // of its DarkWake line, with the same time.
  auto emitWake = [&](bool dark) {
    const std::string reason = reasonFor(wake->source.value_or(""));
    if (dark && reason == "RTC" && wake->unit && !cleanName(*wake->unit).empty())
      out += logLine(wake->at, "Wake Requests", "[*process=" + cleanName(*wake->unit) + "]");
    std::string message = dark ? "DarkWake from Suspend" : "Wake from Suspend";
    if (!reason.empty()) message += " : due to " + reason;
    out += logLine(wake->at, dark ? "DarkWake" : "Wake", message);
    wake.reset();
  };

  for (const JournalEntry& e : entries) {
    const Classified c = classifyEntry(e, interrupts);
    switch (c.event) {
      case Event::suspend:
        // The kernel and systemd-sleep both report one suspend: the first of them counts.
        if (asleep) break;
        // Going back to sleep with the wake still pending means no user was seen. Suspend, IRQ 8
        // (rtc0), resume, "Starting backup.service", suspend gives Sleep, Wake Requests, DarkWake,
        // Sleep.
        if (wake) emitWake(true);
        out += logLine(e.realtime, "Sleep", "Entering Sleep state");
        asleep = true;
        // Without this the next wake could be blamed on the device that ended the previous sleep.
        sourceWhileAsleep.reset();
        break;
      case Event::resume:
        // Drops the second report of one resume, which would otherwise replace the pending wake
        // and lose its unit, and a resume whose suspend lies before the first entry.
        if (!asleep) break;
        asleep = false;
        wake = PendingWake{e.realtime, sourceWhileAsleep, std::nullopt};
        break;
      case Event::wakeSource:
        if (asleep) {
          if (!sourceWhileAsleep) sourceWhileAsleep = c.source;
        } else if (wake && !wake->source) {
          // The kernel may name the source after the resume entry; it then fills the gap but does
          // not replace an earlier one.
          wake->source = c.source;
        }
        break;
      case Event::unitStart:
        if (wake && !wake->unit) wake->unit = c.source;
        break;
      case Event::user:
        // Writing the wake now as a full one leaves nothing pending, so the next suspend cannot
        // turn it into a DarkWake.
        if (wake) emitWake(false);
        break;
      case Event::none: break;
    }
  }
  // No suspend followed the last resume, so it counts as a full wake.
  if (wake) emitWake(false);
  return out;
}

std::vector<JournalEntry> parseJournalExport(std::string_view text) {
  std::vector<JournalEntry> entries;
  JournalEntry current;
  bool hasTime = false;
  auto finish = [&] {
    // The moved-from entry is replaced right after, so the next one starts with no fields left
    // over.
    if (hasTime) entries.push_back(std::move(current));
    current = JournalEntry{};
    hasTime = false;
  };
  std::size_t pos = 0;
  while (pos < text.size()) {
    const std::size_t nl = text.find('\n', pos);
    const std::string_view line = text.substr(pos, nl == std::string_view::npos ? std::string_view::npos : nl - pos);
    pos = nl == std::string_view::npos ? text.size() : nl + 1;
    if (line.empty()) {
      finish();
      continue;
    }
    std::string name;
    std::string value;
    if (const auto eq = line.find('='); eq != std::string_view::npos) {
      name = std::string(line.substr(0, eq));
      value = std::string(line.substr(eq + 1));
    } else {
      // Binary field: little-endian 64-bit size, the bytes, a newline.
      if (text.size() - pos < 8) {
        // Clearing hasTime makes the finish() after the loop drop the half-read entry, while the
        // completed ones stay.
        hasTime = false;
        break;
      }
      std::uint64_t size = 0;
      // Starts at the last byte, the most significant one: 05 followed by seven zero bytes gives
      // 5.
      for (int i = 7; i >= 0; --i)
        size = (size << 8) | static_cast<unsigned char>(text[pos + static_cast<std::size_t>(i)]);
      pos += 8;
      // Compared with what is left rather than added to pos, since a huge size would overflow the
      // sum.
      if (size > text.size() - pos) {
        hasTime = false;
        break;
      }
      name = std::string(line);
      value = std::string(text.substr(pos, size));
      pos += size;
      // Left in place, this newline would read as an empty line and end the entry too early.
      if (pos < text.size() && text[pos] == '\n') ++pos;
    }
    if (name == "__REALTIME_TIMESTAMP") {
      char* stop = nullptr;
      const unsigned long long usec = std::strtoull(value.c_str(), &stop, 10);
      if (stop != value.c_str() && *stop == '\0') {
        current.realtime = Date::fromUnix(static_cast<double>(usec) / 1e6);
        hasTime = true;
      }
    }
    // A field that occurs twice keeps its last value.
    current.fields[name] = std::move(value);
  }
  finish();
  return entries;
}

// A row "8: 0 1 IR-IO-APIC 8-edge rtc0" becomes 8 -> "rtc0". The header row has no colon and rows
// such as "NMI:" have no number, so both are skipped.
InterruptNames parseInterrupts(std::string_view text) {
  InterruptNames names;
  std::size_t pos = 0;
  while (pos < text.size()) {
    const std::size_t nl = text.find('\n', pos);
    std::string_view line = text.substr(pos, nl == std::string_view::npos ? std::string_view::npos : nl - pos);
    pos = nl == std::string_view::npos ? text.size() : nl + 1;
    while (!line.empty() && std::isspace(static_cast<unsigned char>(line.front()))) line.remove_prefix(1);
    while (!line.empty() && std::isspace(static_cast<unsigned char>(line.back()))) line.remove_suffix(1);
    const std::size_t colon = line.find(':');
    if (colon == 0 || colon == std::string_view::npos) continue;
    const std::string_view number = line.substr(0, colon);
    // Nine digits at most keep the number within int for atoi below.
    if (number.size() > 9 || !std::all_of(number.begin(), number.end(), [](char c) { return c >= '0' && c <= '9'; }))
      continue;
    const std::size_t lastBlank = line.find_last_of(" \t");
    if (lastBlank == std::string_view::npos || lastBlank < colon) continue;
    names[std::atoi(std::string(number).c_str())] = std::string(line.substr(lastBlank + 1));
  }
  return names;
}

}  // namespace avrine
