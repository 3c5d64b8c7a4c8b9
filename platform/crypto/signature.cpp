/*
 * Forwards each check to the table of functions that the crypto module exports. Every call fetches
 * the table first, and falls back to none, false or an empty string without it. Only sha256Hex
 * passes the reason on to its caller.
 */
#include "platform/crypto/signature.h"

#include "platform/crypto/crypto_module.h"

namespace avrine::crypto {

namespace {

// The module's functions; null with the reason in `error` when it cannot be loaded.
const CryptoFunctions* functions(std::string* error) {
  // The type comes from the declaration in crypto_module.h, but the name is plain text and must be
  // kept equal to the exported function's by hand.
  auto* get = appModuleFunction<decltype(avrine_crypto_functions)>(kCryptoModule, "avrine_crypto_functions", error);
  return get ? get() : nullptr;
}

}  // namespace

std::optional<std::string> sha256Hex(const std::filesystem::path& file, std::string* error) {
  const auto* f = functions(error);
  return f ? f->sha256Hex(file, error) : std::nullopt;
}

bool verifyEd25519(std::string_view data, std::string_view signature, const std::string& publicKeyBase64) {
  const auto* f = functions(nullptr);
  return f && f->verifyEd25519(data, signature, publicKeyBase64);
}

std::optional<std::string> fromBase64(std::string_view text) {
  const auto* f = functions(nullptr);
  return f ? f->fromBase64(text) : std::nullopt;
}

std::string toBase64(std::string_view bytes) {
  const auto* f = functions(nullptr);
  return f ? f->toBase64(bytes) : std::string();
}

}  // namespace avrine::crypto
