#pragma once

#include <cstdint>
#include <map>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "shared/helper/helper_protocol.h"
#include "shared/smc/smc.h"

namespace avrine {

// One value to write to one key.
struct SMCWrite {
  std::string key;
  std::vector<std::uint8_t> bytes;
  bool operator==(const SMCWrite&) const = default;
};

// A key that holds back charging: its bytes for holding back and for allowing.
struct ChargeKey {
  std::string key;
  std::vector<std::uint8_t> stop;
  std::vector<std::uint8_t> allow;
  bool operator==(const ChargeKey&) const = default;
};

// Every key the helper may write and the exact values it may write there.
const std::map<std::string, std::vector<std::vector<std::uint8_t>>>& writeAllowlist();

// Two lowercase hexadecimal digits per byte, no separator.
std::string hexString(std::span<const std::uint8_t> bytes);

// The only writer of the controller in the whole system: refuses a key or value that is not on the
// allowlist (notAllowed) and a value whose length is not the key's size (sizeMismatch) before anything
// is written. Throws SMCError.
void smcWrite(const SMC& smc, std::string_view key, std::span<const std::uint8_t> bytes);

// The helper's writer of the charge, adapter and light keys. It keeps no state: every operation reads
// the keys anew. Operations never throw; every problem is a text in the result. Used only on the
// helper's serial queue.
class ChargeControl {
 public:
  explicit ChargeControl(const SMC& smc) : smc_(smc) {}

  const SMC& smc() const { return smc_; }

  // CHTE when it is a 4-byte key, else the CH0B and CH0C pair.
  std::vector<ChargeKey> chargeKeys() const;
  // on: the battery may charge (also clearing a hold left in the pair on a CHTE machine); off: held back.
  ControlResult setCharging(bool on) const;
  // Writes in order, then reads every key back in order.
  ControlResult apply(const std::vector<SMCWrite>& writes) const;
  // Charging allowed, adapter used, light back to the system.
  ControlResult restoreDefaults() const;
  // Charging held back or the adapter switched off (the light does not count).
  bool isEngaged() const;
  // The charge, adapter and light keys that can be read, as hex.
  std::map<std::string, std::string> readState() const;

 private:
  const SMC& smc_;
};

}  // namespace avrine
