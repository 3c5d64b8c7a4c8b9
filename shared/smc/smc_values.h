#pragma once

#include <cstdint>
#include <optional>
#include <span>
#include <vector>

namespace avrine {

// Decoders of the value forms the program reads. The client itself only moves raw bytes.

// Data type "flt ": a 4-byte IEEE-754 single, little-endian. None unless exactly 4 bytes.
std::optional<float> decodeFlt(std::span<const std::uint8_t> bytes);
std::vector<std::uint8_t> encodeFlt(float value);

// A sensor reading: a "flt " value widened to a real; none when it is not 4 bytes, infinite or not a number.
std::optional<double> decodeSensorValue(std::span<const std::uint8_t> bytes);

// Unsigned integers ("ui8 ", "ui16", "ui32", "ui64") are stored most significant byte first.
// None unless the value is 1, 2, 4 or 8 bytes long.
std::optional<std::uint64_t> decodeUnsigned(std::span<const std::uint8_t> bytes);
std::vector<std::uint8_t> encodeUnsigned(std::uint64_t value, std::size_t size);

// The value of "#KEY": the number of keys, exactly 4 bytes, most significant first.
std::optional<std::uint32_t> decodeKeyCount(std::span<const std::uint8_t> bytes);

// Data type "flag": one byte, non-zero is set.
std::optional<bool> decodeFlag(std::span<const std::uint8_t> bytes);

}  // namespace avrine
