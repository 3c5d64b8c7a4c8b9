#pragma once

#include <array>
#include <cstdint>
#include <optional>
#include <string>
#include <vector>

namespace avrine {

// The fixed parameter block exchanged with the system management controller, in and out.
using SMCCallBlock = std::array<std::uint8_t, 80>;

// Kernel return codes the transports answer with (the numbers the client reports in its errors).
inline constexpr std::int32_t kSmcSuccess = 0;
inline constexpr std::int32_t kSmcError = -536870212;          // 0xe00002bc
inline constexpr std::int32_t kSmcNoDevice = -536870208;       // 0xe00002c0
inline constexpr std::int32_t kSmcNotPrivileged = -536870207;  // 0xe00002c1
inline constexpr std::int32_t kSmcUnsupported = -536870201;    // 0xe00002c7
inline constexpr std::int32_t kSmcNotOpen = -536870195;        // 0xe00002cd
inline constexpr std::int32_t kSmcNotFound = -536870160;       // 0xe00002f0

// The structure method of the controller's user client that takes the parameter block.
inline constexpr std::uint32_t kSMCStructSelector = 2;

// Result codes the controller puts into the block's result byte. Only keyNotFound carries a meaning for
// the client; the transports use the others to refuse what they cannot do.
namespace smc_result {
inline constexpr std::uint8_t success = 0x00;
inline constexpr std::uint8_t badCommand = 0x82;
inline constexpr std::uint8_t keyNotFound = 0x84;
inline constexpr std::uint8_t keyNotReadable = 0x85;
inline constexpr std::uint8_t keyNotWritable = 0x86;
inline constexpr std::uint8_t keySizeMismatch = 0x87;
inline constexpr std::uint8_t keyIndexRange = 0xb8;
}  // namespace smc_result

// What the charge-hold writes of one request mean to a battery whose firmware keeps a charge limit by
// itself (the kernel's charge thresholds): where a hold stops charging and below which it starts again
// (none: where the charge is now), and whether allowing charging gives back what the battery had before
// the helper first changed it (a restore) instead of charging it full. `allowing`: the hold at that point
// is the limit of a battery that may charge up to it, so a battery beside it that cannot keep a limit
// itself charges on.
struct ChargeWriteContext {
  struct HoldPoint {
    int stop = 100;
    int start = 0;
    bool operator==(const HoldPoint&) const = default;
  };
  std::optional<HoldPoint> hold;
  bool restoring = false;
  bool allowing = false;
  bool operator==(const ChargeWriteContext&) const = default;
};

// A connection to a system management controller: the real one is a kernel user client; ours are a
// simulated key table and the Linux hardware-monitoring tree presented as controller keys.
//
// call() must be safe to use from several threads at once: one connection is shared by the background
// key discovery and the main thread's sensor reads.
class SMCTransport {
 public:
  virtual ~SMCTransport() = default;

  // Opens the connection. Returns kSmcSuccess, kSmcNotFound when there is no controller, or the
  // status code that refused the open.
  virtual std::int32_t open() = 0;
  virtual void close() = 0;

  // One structure-method call: `input` in, the answer in `output`. Returns the status code of the call;
  // the controller's own verdict is the result byte inside `output`.
  virtual std::int32_t call(std::uint32_t selector, const SMCCallBlock& input, SMCCallBlock& output) = 0;

  // Brackets the writes of one request, for a backend that keeps its keys in a file: it stores them all
  // once, at endWrites, and reads in between see them. Does not nest. A backend whose writes take effect
  // at once ignores both.
  virtual void beginWrites() {}
  // False when the writes since beginWrites could not be stored.
  virtual bool endWrites() { return true; }
  // Lets go of what endWrites left for later so that it could return sooner (a replaced file, whose last
  // close can wait on the file system). Called once the answer that waited for endWrites is out.
  virtual void afterWrites() {}
  // What the charge-hold writes until the next call mean; a backend without such a battery ignores it.
  virtual void setChargeWriteContext(const ChargeWriteContext&) {}
  // Whether the charge-hold keys are a limit the battery keeps by itself (its charge thresholds), so that
  // a hold at a point is also how charging up to a limit is written. Asked once the connection is open.
  virtual bool keepsChargeLimit() { return false; }
  // Why writes since the last call did not take effect, in words the controller's result codes cannot
  // carry (which battery, which file); none from a backend that has nothing to add.
  virtual std::vector<std::string> takeWriteProblems() { return {}; }
  // Whether the battery's own limit was set by something else than this controller's writer (read from
  // the machine, so never on a strand other than the writer's). False where the controller cannot tell.
  virtual bool limitSetElsewhere() { return false; }
};

}  // namespace avrine
