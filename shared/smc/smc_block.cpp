/*
 * Packs and unpacks the controller's fixed parameter block and converts between four-character
 * keys and their 32-bit codes. Requests start as a zeroed block that makeSMCRequest fills through
 * SMCBlockView; answers are read back through SMCBlockReader at the same offsets.
 */
#include "shared/smc/smc_block.h"

#include <algorithm>
#include <cstring>

#include "shared/core/utf8.h"

namespace avrine {

std::optional<std::uint32_t> smcKeyCode(std::string_view key) {
  if (key.size() != 4) return std::nullopt;
  std::uint32_t code = 0;
  for (char ch : key) {
    const auto c = static_cast<unsigned char>(ch);
    if (c < 32 || c > 126) return std::nullopt;
    // Earlier characters move up one byte each time, so "flt " becomes 0x666c7420.
    code = (code << 8) | c;
  }
  return code;
}

namespace {

void appendReplacement(std::string& out) { out += "\xEF\xBF\xBD"; }

}  // namespace

std::string smcKeyText(std::uint32_t code) {
  const unsigned char bytes[4] = {static_cast<unsigned char>(code >> 24), static_cast<unsigned char>(code >> 16),
                                  static_cast<unsigned char>(code >> 8), static_cast<unsigned char>(code)};
  std::string out;
  std::size_t i = 0;
  while (i < 4) {
    bool valid = false;
    const std::size_t len = utf8Sequence(bytes + i, 4 - i, valid);
    if (valid) {
      out.append(reinterpret_cast<const char*>(bytes + i), len);
    } else {
      appendReplacement(out);
    }
    // Invalid bytes advance the index too; the loop ends only because each step consumes at least
    // one byte.
    i += len;
  }
  return out;
}

std::uint32_t SMCBlockReader::get32(std::size_t offset) const {
  std::uint32_t v;
  // Copied bytewise because the array promises no alignment for a 32-bit load.
  std::memcpy(&v, r_.data() + offset, sizeof v);
  return v;
}

void SMCBlockView::set32(std::size_t offset, std::uint32_t v) { std::memcpy(w_.data() + offset, &v, sizeof v); }

void SMCBlockView::setBytes(std::span<const std::uint8_t> value) {
  auto* area = w_.data() + smc_block::bytesOffset;
  // Cleared first so that a shorter value leaves no bytes of an earlier one behind it.
  std::memset(area, 0, smc_block::bytesSize);
  std::memcpy(area, value.data(), std::min(value.size(), smc_block::bytesSize));
}

SMCCallBlock makeSMCRequest(SMCCommand command, std::uint32_t keyCode, std::uint32_t dataSize, std::uint32_t index,
                            std::span<const std::uint8_t> value) {
  SMCCallBlock block{};
  SMCBlockView v(block);
  v.setKey(keyCode);
  v.setIndex(index);
  v.setDataSize(dataSize);
  v.setCommand(static_cast<std::uint8_t>(command));
  // Without a value the area keeps the zeros from the block's initialisation.
  if (!value.empty()) v.setBytes(value);
  return block;
}

}  // namespace avrine
