/*
 * Converts raw value bytes to numbers and back without keeping any state. The "flt " pair works
 * from the lowest byte up and the unsigned pair from the highest down, so the two families can't
 * be swapped. Each decoder checks the length before it touches a byte.
 */
#include "shared/smc/smc_values.h"

#include <bit>
#include <cmath>
#include <cstring>

namespace avrine {

std::optional<float> decodeFlt(std::span<const std::uint8_t> bytes) {
  if (bytes.size() != 4) return std::nullopt;
  const std::uint32_t bits = std::uint32_t(bytes[0]) | std::uint32_t(bytes[1]) << 8 | std::uint32_t(bytes[2]) << 16 |
                             std::uint32_t(bytes[3]) << 24;
  // The bytes 00 00 80 3F assemble to 0x3F800000, which is 1.0. Building the word by shifts keeps
  // the result independent of the host's byte order.
  return std::bit_cast<float>(bits);
}

std::vector<std::uint8_t> encodeFlt(float value) {
  const auto bits = std::bit_cast<std::uint32_t>(value);
  return {static_cast<std::uint8_t>(bits), static_cast<std::uint8_t>(bits >> 8), static_cast<std::uint8_t>(bits >> 16),
          static_cast<std::uint8_t>(bits >> 24)};
}

std::optional<double> decodeSensorValue(std::span<const std::uint8_t> bytes) {
  const auto f = decodeFlt(bytes);
  if (!f || !std::isfinite(*f)) return std::nullopt;
  return static_cast<double>(*f);
}

std::optional<std::uint64_t> decodeUnsigned(std::span<const std::uint8_t> bytes) {
  const auto n = bytes.size();
  if (n != 1 && n != 2 && n != 4 && n != 8) return std::nullopt;
  std::uint64_t v = 0;
  for (auto b : bytes) v = (v << 8) | b;
  return v;
}

std::vector<std::uint8_t> encodeUnsigned(std::uint64_t value, std::size_t size) {
  std::vector<std::uint8_t> out(size);
  // Fills from the back: 0x1234 with size 2 puts 0x34 in out[1], then 0x12 in out[0].
  for (std::size_t i = 0; i < size; ++i) out[size - 1 - i] = static_cast<std::uint8_t>(value >> (8 * i));
  return out;
}

std::optional<std::uint32_t> decodeKeyCount(std::span<const std::uint8_t> bytes) {
  if (bytes.size() != 4) return std::nullopt;
  // The dereference can't meet an empty optional, because 4 is a length decodeUnsigned accepts.
  return static_cast<std::uint32_t>(*decodeUnsigned(bytes));
}

std::optional<bool> decodeFlag(std::span<const std::uint8_t> bytes) {
  if (bytes.size() != 1) return std::nullopt;
  return bytes[0] != 0;
}

}  // namespace avrine
