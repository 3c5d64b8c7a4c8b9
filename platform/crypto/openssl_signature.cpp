// The module avrine-crypto: the checks of downloads over OpenSSL, which only this module links.
#include <openssl/evp.h>

#include <array>
#include <cstdio>
#include <fstream>
#include <memory>

#include "platform/crypto/crypto_module.h"

namespace avrine::crypto {

namespace {

// Deleters for unique_ptr, so that each early return below frees the OpenSSL objects made so far.
struct PkeyFree {
  void operator()(EVP_PKEY* k) const { EVP_PKEY_free(k); }
};
struct MdCtxFree {
  void operator()(EVP_MD_CTX* c) const { EVP_MD_CTX_free(c); }
};

std::optional<std::string> sha256Hex(const std::filesystem::path& file, std::string* error) {
  std::ifstream in(file, std::ios::binary);
  std::unique_ptr<EVP_MD_CTX, MdCtxFree> ctx(EVP_MD_CTX_new());
  if (!in || !ctx || EVP_DigestInit_ex(ctx.get(), EVP_sha256(), nullptr) != 1) {
    if (error) *error = "cannot read " + file.string();
    return std::nullopt;
  }
  std::array<char, 64 * 1024> buffer;
  // The last read usually comes up short and sets the fail bit, yet gcount still tells how many
  // bytes arrived: a file of 70000 bytes is hashed as 65536 and then 4464 before the loop ends.
  while (in) {
    in.read(buffer.data(), buffer.size());
    if (in.gcount() > 0) EVP_DigestUpdate(ctx.get(), buffer.data(), static_cast<std::size_t>(in.gcount()));
  }
  // Reaching the end sets the fail bit as well, so only bad() tells a read error from a file read
  // to its end. Without this check the digest of a partial file would be returned.
  if (in.bad()) {
    if (error) *error = "cannot read " + file.string();
    return std::nullopt;
  }
  unsigned char digest[EVP_MAX_MD_SIZE];
  unsigned int length = 0;
  EVP_DigestFinal_ex(ctx.get(), digest, &length);
  std::string hex;
  for (unsigned int i = 0; i < length; ++i) {
    // Two digits and the terminating zero that snprintf writes.
    char two[3];
    std::snprintf(two, sizeof two, "%02x", digest[i]);
    hex += two;
  }
  return hex;
}

std::optional<std::string> fromBase64(std::string_view text) {
  if (text.size() % 4 != 0) return std::nullopt;
  std::string out(text.size() / 4 * 3, '\0');
  const int n = EVP_DecodeBlock(reinterpret_cast<unsigned char*>(out.data()),
                                reinterpret_cast<const unsigned char*>(text.data()), static_cast<int>(text.size()));
  if (n < 0) return std::nullopt;
  // EVP_DecodeBlock counts the padding as zero bytes.
  std::size_t padding = 0;
  // "TQ==" decodes to 3 bytes with 2 of padding, which leaves the single byte "M".
  for (auto it = text.rbegin(); it != text.rend() && *it == '=' && padding < 2; ++it) ++padding;
  out.resize(static_cast<std::size_t>(n) - padding);
  return out;
}

std::string toBase64(std::string_view bytes) {
  // The extra byte takes the zero that EVP_EncodeBlock writes after the text. For 32 bytes the
  // buffer is 45 long, n is 44, and the resize below drops the zero.
  std::string out((bytes.size() + 2) / 3 * 4 + 1, '\0');
  const int n = EVP_EncodeBlock(reinterpret_cast<unsigned char*>(out.data()),
                                reinterpret_cast<const unsigned char*>(bytes.data()), static_cast<int>(bytes.size()));
  out.resize(static_cast<std::size_t>(n));
  return out;
}

bool verifyEd25519(std::string_view data, std::string_view signature, const std::string& publicKeyBase64) {
  const auto key = fromBase64(publicKeyBase64);
  // The sizes are checked before OpenSSL sees the bytes. An empty key decodes to no bytes and is
  // turned away here.
  if (!key || key->size() != 32 || signature.size() != 64) return false;
  std::unique_ptr<EVP_PKEY, PkeyFree> pkey(EVP_PKEY_new_raw_public_key(
      EVP_PKEY_ED25519, nullptr, reinterpret_cast<const unsigned char*>(key->data()), key->size()));
  std::unique_ptr<EVP_MD_CTX, MdCtxFree> ctx(EVP_MD_CTX_new());
  // No digest is named, since Ed25519 does its own hashing and OpenSSL requires null here. For the
  // same reason the data goes through in one call, not in pieces.
  if (!pkey || !ctx || EVP_DigestVerifyInit(ctx.get(), nullptr, nullptr, nullptr, pkey.get()) != 1) return false;
  // Only 1 means a valid signature; errors may come back negative, which would read as true if
  // converted to bool.
  return EVP_DigestVerify(ctx.get(), reinterpret_cast<const unsigned char*>(signature.data()), signature.size(),
                          reinterpret_cast<const unsigned char*>(data.data()), data.size()) == 1;
}

}  // namespace

AVRINE_MODULE_EXPORT const CryptoFunctions* avrine_crypto_functions() {
  // Static, so the pointer handed out stays valid after the call. The order follows the fields of
  // CryptoFunctions.
  static const CryptoFunctions functions{sha256Hex, verifyEd25519, fromBase64, toBase64};
  return &functions;
}

}  // namespace avrine::crypto
