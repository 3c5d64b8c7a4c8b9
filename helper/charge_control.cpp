/*
 * Turns charge, adapter and light requests into byte writes to controller keys and reports what
 * the keys hold afterwards. A request becomes a list of writes; apply sends each one through
 * smcWrite, which checks it before the controller is touched, then reads the keys back, and
 * resultOf folds values and problems into one ControlResult. Nothing is cached: choosing the keys,
 * testing for a hold and reading the state ask the controller each time. The ChargeControl methods
 * catch the SMCError of a key access, so callers get problem texts or absent entries instead.
 */
#include "helper/charge_control.h"

#include <algorithm>
#include <cstdio>

#include "shared/smc/smc_block.h"

namespace avrine {

namespace {

using Bytes = std::vector<std::uint8_t>;

// The separator goes in only once something has been written, so an empty first part leaves no
// trace, while an empty later part still adds a separator.
std::string join(const std::vector<std::string>& parts, const char* separator) {
  std::string out;
  for (const auto& p : parts) {
    if (!out.empty()) out += separator;
    out += p;
  }
  return out;
}

// Success depends on the problems alone. The values read back are kept on failure too, and error
// stays unset on success, which restoreDefaults relies on when it picks the first error.
ControlResult resultOf(const std::vector<std::string>& readBack, const std::vector<std::string>& problems) {
  ControlResult r;
  r.ok = problems.empty();
  r.readBack = join(readBack, " ");
  if (!problems.empty()) r.error = join(problems, "; ");
  return r;
}

}  // namespace

const std::map<std::string, std::vector<Bytes>>& writeAllowlist() {
  static const std::map<std::string, std::vector<Bytes>> list{
      {"CHTE", {{0x01, 0x00, 0x00, 0x00}, {0x00, 0x00, 0x00, 0x00}}},
      {"CH0B", {{0x02}, {0x00}}},
      {"CH0C", {{0x02}, {0x00}}},
      {"CHIE", {{0x08}, {0x00}}},
      {"ACLC", {{0x00}, {0x01}, {0x03}, {0x04}}},
  };
  return list;
}

std::string hexString(std::span<const std::uint8_t> bytes) {
  std::string out;
  out.reserve(bytes.size() * 2);
  // Room for two digits and the terminating zero: 0x08 becomes "08".
  char two[3];
  for (auto b : bytes) {
    std::snprintf(two, sizeof two, "%02x", static_cast<unsigned>(b));
    out += two;
  }
  return out;
}

void smcWrite(const SMC& smc, std::string_view key, std::span<const std::uint8_t> bytes) {
  const auto& list = writeAllowlist();
  const auto allowed = list.find(std::string(key));
  // Compares length as well as content, so a single 0x00 is refused for CHTE, whose entries have
  // four bytes.
  const auto sameBytes = [&bytes](const Bytes& v) { return std::ranges::equal(v, bytes); };
  if (allowed == list.end() || std::ranges::none_of(allowed->second, sameBytes))
    throw SMCError::notAllowed(std::string(key), hexString(bytes));
  // The size comes from the controller, not from the list, because a listed key may exist here
  // with another size.
  const auto info = smc.readKeyInfo(key);
  if (bytes.size() != info.dataSize)
    throw SMCError::sizeMismatch(std::string(key), info.dataSize, static_cast<std::int64_t>(bytes.size()));
  const auto code = smcKeyCode(key);
  if (!code) throw SMCError::badKey(std::string(key));
  smc.call(makeSMCRequest(SMCCommand::writeBytes, *code, info.dataSize, 0, bytes), key);
}

std::vector<ChargeKey> ChargeControl::chargeKeys() const {
  try {
    // A CHTE of any other size falls through to the pair just as a failed lookup does, so the
    // result is never empty.
    if (smc_.readKeyInfo("CHTE").dataSize == 4) return {{"CHTE", {0x01, 0x00, 0x00, 0x00}, {0x00, 0x00, 0x00, 0x00}}};
  } catch (const SMCError&) {
    // No usable CHTE: the older pair.
  }
  return {{"CH0B", {0x02}, {0x00}}, {"CH0C", {0x02}, {0x00}}};
}

ControlResult ChargeControl::setCharging(bool on) const {
  std::vector<SMCWrite> writes;
  for (const auto& k : chargeKeys()) writes.push_back({k.key, on ? k.allow : k.stop});
  if (on) {
    // A hold left in the pair by the other method would keep the battery from charging.
    for (const char* key : {"CH0B", "CH0C"}) {
      // On a machine driven by the pair both keys are already in the list, so this loop adds
      // writes only when CHTE is used.
      if (std::any_of(writes.begin(), writes.end(), [&](const SMCWrite& w) { return w.key == key; })) continue;
      try {
        // A key that already holds a single zero byte is not written and so does not show up in
        // the read-back either.
        if (smc_.read(key) != Bytes{0x00}) writes.push_back({key, {0x00}});
      } catch (const SMCError&) {
        // Unreadable: left alone.
      }
    }
  }
  return apply(writes);
}

ControlResult ChargeControl::apply(const std::vector<SMCWrite>& writes) const {
  std::vector<std::string> problems, readBack;
  for (const auto& w : writes) {
    try {
      smcWrite(smc_, w.key, w.bytes);
    } catch (const SMCError& e) {
      problems.push_back(e.description());
    }
  }
  // Runs after all the writes and also for keys whose write failed, so one refused write can leave
  // two problems: its own error and a text such as "CH0B read back 00, wanted 02".
  for (const auto& w : writes) {
    try {
      const auto bytes = smc_.read(w.key);
      readBack.push_back(w.key + "=" + hexString(bytes));
      if (bytes != w.bytes)
        problems.push_back(w.key + " read back " + hexString(bytes) + ", wanted " + hexString(w.bytes));
    } catch (const SMCError& e) {
      problems.push_back(e.description());
    }
  }
  return resultOf(readBack, problems);
}

ControlResult ChargeControl::restoreDefaults() const {
  const auto charging = setCharging(true);
  // A battery without the adapter key (one whose driver cannot discharge while plugged in) never ran from
  // the battery: there is nothing to give back, and a restore must not fail for good on it.
  bool adapterKey = true;
  try {
    smc_.readKeyInfo("CHIE");
  } catch (const SMCError& e) {
    // Only a key reported as not found counts as absent. After any other error the write is still
    // tried, so that its failure reaches the result.
    adapterKey = !(e.kind() == SMCError::Case::smc && e.result() == smc_result::keyNotFound);
  }
  const auto adapter = adapterKey ? apply({{"CHIE", {0x00}}}) : ControlResult{true, "", std::nullopt};
  try {
    smc_.readKeyInfo("ACLC");
    const Bytes system{0x00};
    smcWrite(smc_, "ACLC", system);
  } catch (const SMCError&) {
    // The light is a courtesy: its absence or failure does not change the outcome.
  }
  ControlResult r;
  r.ok = charging.ok && adapter.ok;
  std::vector<std::string> readBack;
  // Skips an empty read-back, such as that of a missing adapter key, which would otherwise leave a
  // trailing space.
  for (const auto* part : {&charging, &adapter})
    if (!part->readBack.empty()) readBack.push_back(part->readBack);
  r.readBack = join(readBack, " ");
  r.error = charging.error ? charging.error : adapter.error;
  return r;
}

bool ChargeControl::isEngaged() const {
  for (const char* key : {"CHTE", "CH0B", "CH0C", "CHIE"}) {
    try {
      const auto bytes = smc_.read(key);
      // The release value of these four keys is all zeros, so a single non-zero byte means a hold:
      // CHTE at 01000000 counts, at 00000000 it does not.
      if (std::any_of(bytes.begin(), bytes.end(), [](std::uint8_t b) { return b != 0; })) return true;
    } catch (const SMCError&) {
      // Unreadable keys do not count.
    }
  }
  return false;
}

std::map<std::string, std::string> ChargeControl::readState() const {
  std::map<std::string, std::string> state;
  for (const char* key : {"CHTE", "CH0B", "CH0C", "CHIE", "ACLC"}) {
    try {
      // The right side of the assignment is evaluated first, so a read that throws creates no
      // empty entry for the key.
      state[key] = hexString(smc_.read(key));
    } catch (const SMCError&) {
      // Left out.
    }
  }
  return state;
}

}  // namespace avrine
