#include "shared/smc/smc_block.h"

#include <algorithm>
#include <cstring>

namespace avrine {

std::optional<std::uint32_t> smcKeyCode(std::string_view key) {
  if (key.size() != 4) return std::nullopt;
  std::uint32_t code = 0;
  for (char ch : key) {
    const auto c = static_cast<unsigned char>(ch);
    if (c < 32 || c > 126) return std::nullopt;
    code = (code << 8) | c;
  }
  return code;
}

namespace {

void appendReplacement(std::string& out) { out += "\xEF\xBF\xBD"; }

// Length of a well-formed UTF-8 sequence starting at `p`, or the length of its maximal invalid prefix
// (at least 1) with `valid` false.
std::size_t utf8Sequence(const unsigned char* p, std::size_t n, bool& valid) {
  valid = false;
  const unsigned char c = p[0];
  if (c < 0x80) {
    valid = true;
    return 1;
  }
  std::size_t need = 0;
  unsigned char lo = 0x80, hi = 0xBF;  // allowed range of the second byte
  if (c >= 0xC2 && c <= 0xDF) {
    need = 1;
  } else if (c >= 0xE0 && c <= 0xEF) {
    need = 2;
    if (c == 0xE0) lo = 0xA0;
    if (c == 0xED) hi = 0x9F;
  } else if (c >= 0xF0 && c <= 0xF4) {
    need = 3;
    if (c == 0xF0) lo = 0x90;
    if (c == 0xF4) hi = 0x8F;
  } else {
    return 1;
  }
  std::size_t i = 1;
  for (; i <= need; ++i) {
    if (i >= n) return i;
    const unsigned char b = p[i];
    const unsigned char l = i == 1 ? lo : 0x80, h = i == 1 ? hi : 0xBF;
    if (b < l || b > h) return i;
  }
  valid = true;
  return i;
}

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
    i += len;
  }
  return out;
}

std::uint32_t SMCBlockReader::get32(std::size_t offset) const {
  std::uint32_t v;
  std::memcpy(&v, r_.data() + offset, sizeof v);
  return v;
}

void SMCBlockView::set32(std::size_t offset, std::uint32_t v) { std::memcpy(w_.data() + offset, &v, sizeof v); }

void SMCBlockView::setBytes(std::span<const std::uint8_t> value) {
  auto* area = w_.data() + smc_block::bytesOffset;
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
  if (!value.empty()) v.setBytes(value);
  return block;
}

}  // namespace avrine
