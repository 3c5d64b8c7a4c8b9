#pragma once

#include <cstdint>
#include <optional>
#include <span>
#include <string>
#include <string_view>

#include "shared/smc/smc_transport.h"

namespace avrine {

// Commands of the controller, in the block's command byte.
enum class SMCCommand : std::uint8_t {
  readBytes = 5,
  writeBytes = 6,
  keyAtIndex = 8,
  readKeyInfo = 9,
};

// The four-character code of a key: exactly four bytes, each 32...126, the first in the most
// significant byte. None for anything else.
std::optional<std::uint32_t> smcKeyCode(std::string_view key);
// The text of a code (a key or a data type), most significant byte first, decoded as UTF-8 with every
// invalid sequence replaced by U+FFFD.
std::string smcKeyText(std::uint32_t code);

// Field layout of the parameter block. Integers are in host byte order.
namespace smc_block {
inline constexpr std::size_t size = 80;
inline constexpr std::size_t keyOffset = 0;        // 32-bit key code
inline constexpr std::size_t dataSizeOffset = 28;  // 32-bit data size
inline constexpr std::size_t dataTypeOffset = 32;  // 32-bit data-type code
inline constexpr std::size_t resultOffset = 40;    // result byte (output)
inline constexpr std::size_t commandOffset = 42;   // command byte
inline constexpr std::size_t indexOffset = 44;     // 32-bit index (key-at-index), else 0
inline constexpr std::size_t bytesOffset = 48;     // value bytes
inline constexpr std::size_t bytesSize = 32;
}  // namespace smc_block

// Reads the block's fields at their offsets.
class SMCBlockReader {
 public:
  explicit SMCBlockReader(const SMCCallBlock& block) : r_(block) {}

  std::uint32_t key() const { return get32(smc_block::keyOffset); }
  std::uint32_t dataSize() const { return get32(smc_block::dataSizeOffset); }
  std::uint32_t dataType() const { return get32(smc_block::dataTypeOffset); }
  std::uint8_t result() const { return r_[smc_block::resultOffset]; }
  std::uint8_t command() const { return r_[smc_block::commandOffset]; }
  std::uint32_t index() const { return get32(smc_block::indexOffset); }
  std::span<const std::uint8_t, smc_block::bytesSize> bytes() const {
    return std::span<const std::uint8_t, smc_block::bytesSize>(r_.data() + smc_block::bytesOffset,
                                                               smc_block::bytesSize);
  }

 private:
  std::uint32_t get32(std::size_t offset) const;
  const SMCCallBlock& r_;
};

// Reads and writes the block's fields. The client builds requests with it, the transports their answers.
class SMCBlockView : public SMCBlockReader {
 public:
  explicit SMCBlockView(SMCCallBlock& block) : SMCBlockReader(block), w_(block) {}

  void setKey(std::uint32_t v) { set32(smc_block::keyOffset, v); }
  void setDataSize(std::uint32_t v) { set32(smc_block::dataSizeOffset, v); }
  void setDataType(std::uint32_t v) { set32(smc_block::dataTypeOffset, v); }
  void setResult(std::uint8_t v) { w_[smc_block::resultOffset] = v; }
  void setCommand(std::uint8_t v) { w_[smc_block::commandOffset] = v; }
  void setIndex(std::uint32_t v) { set32(smc_block::indexOffset, v); }
  // Copies at most 32 bytes to the start of the value area and zeroes the rest of it.
  void setBytes(std::span<const std::uint8_t> value);

 private:
  void set32(std::size_t offset, std::uint32_t v);
  SMCCallBlock& w_;
};

// A request: 80 zero bytes with the command and its fields set.
SMCCallBlock makeSMCRequest(SMCCommand command, std::uint32_t keyCode, std::uint32_t dataSize = 0,
                            std::uint32_t index = 0, std::span<const std::uint8_t> value = {});

}  // namespace avrine
