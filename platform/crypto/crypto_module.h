#pragma once

#include <filesystem>
#include <optional>
#include <string>
#include <string_view>

#include "platform/process/app_modules.h"

namespace avrine::crypto {

// The module that holds the checks of signature.h, loaded at the first one.
inline constexpr char kCryptoModule[] = "avrine-crypto";

// The functions of signature.h as the module has them.
struct CryptoFunctions {
  std::optional<std::string> (*sha256Hex)(const std::filesystem::path& file, std::string* error);
  bool (*verifyEd25519)(std::string_view data, std::string_view signature, const std::string& publicKeyBase64);
  std::optional<std::string> (*fromBase64)(std::string_view text);
  std::string (*toBase64)(std::string_view bytes);
};

AVRINE_MODULE_EXPORT const CryptoFunctions* avrine_crypto_functions();

}  // namespace avrine::crypto
