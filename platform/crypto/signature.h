#pragma once

#include <filesystem>
#include <optional>
#include <string>
#include <string_view>

namespace avrine {

// Checks on downloaded files, over OpenSSL, which is loaded with the module avrine-crypto at the first
// check. Where the module cannot be loaded, sha256Hex says so in `error` and the others give none or false.
namespace crypto {

// The SHA-256 of a file, read piece by piece, as 64 lower-case hexadecimal digits. None when the file
// cannot be read, with the reason in `error`.
std::optional<std::string> sha256Hex(const std::filesystem::path& file, std::string* error = nullptr);

// Whether `signature` (the 64 bytes of a detached Ed25519 signature) signs `data` under the public key
// `publicKeyBase64` (its 32 raw bytes in base64). False as well for a key or signature that does not read,
// and for an empty key (a build that names none trusts nothing).
bool verifyEd25519(std::string_view data, std::string_view signature, const std::string& publicKeyBase64);

// Base64 without line breaks; none for text that is not base64.
std::optional<std::string> fromBase64(std::string_view text);
std::string toBase64(std::string_view bytes);

}  // namespace crypto
}  // namespace avrine
