/*
 * Makes release material for tests in memory. A list of entries becomes a gzip-compressed tar
 * archive, and a fresh Ed25519 key signs bytes and gives out its public half for checking them.
 * releaseTree returns a plain list, so a test can change or add entries before makeTarball writes
 * them. The signature covers exactly the bytes passed to sign, so sign the finished archive, not
 * the entries.
 */
#include "tests/support/release_fixture.h"

#include <archive.h>
#include <archive_entry.h>
#include <openssl/evp.h>
#include <sys/stat.h>
#include <sys/sysmacros.h>

#include <stdexcept>

#include "platform/crypto/signature.h"

namespace avrine::test {

std::string makeTarball(const std::vector<TarEntry>& entries) {
  archive* a = archive_write_new();
  archive_write_add_filter_gzip(a);
  archive_write_set_format_pax_restricted(a);
  // libarchive writes into this fixed block and cannot enlarge it, so the room is reserved before
  // opening: 1 MiB for headers and padding, plus twice the content. A 3,000-byte file adds 6,000
  // bytes. The string must not be resized again until the archive is closed, since libarchive
  // holds a pointer to its bytes.
  std::string out(1 << 20, '\0');
  for (const auto& e : entries) out.resize(std::max(out.size(), out.size() + e.content.size() * 2));
  std::size_t used = 0;
  if (archive_write_open_memory(a, out.data(), out.size(), &used) != ARCHIVE_OK)
    throw std::runtime_error("tarball: cannot open");
  for (const auto& e : entries) {
    archive_entry* entry = archive_entry_new();
    archive_entry_set_pathname(entry, e.name.c_str());
    archive_entry_set_perm(entry, static_cast<mode_t>(e.mode));
    switch (e.kind) {
      case TarEntry::Kind::file:
        archive_entry_set_filetype(entry, AE_IFREG);
        archive_entry_set_size(entry, static_cast<la_int64_t>(e.content.size()));
        break;
      case TarEntry::Kind::folder: archive_entry_set_filetype(entry, AE_IFDIR); break;
      case TarEntry::Kind::symlink:
        archive_entry_set_filetype(entry, AE_IFLNK);
        archive_entry_set_symlink(entry, e.target.c_str());
        break;
      case TarEntry::Kind::hardlink:
        // A hard link is a regular entry with a link target. It has no bytes of its own, so
        // `content` is ignored here.
        archive_entry_set_filetype(entry, AE_IFREG);
        archive_entry_set_hardlink(entry, e.target.c_str());
        break;
      case TarEntry::Kind::fifo: archive_entry_set_filetype(entry, AE_IFIFO); break;
      case TarEntry::Kind::device:
        archive_entry_set_filetype(entry, AE_IFCHR);
        archive_entry_set_rdev(entry, makedev(1, 3));
        break;
    }
    // The header goes first because it carries the size, and libarchive accepts no more data than
    // the size declared there.
    archive_write_header(a, entry);
    if (e.kind == TarEntry::Kind::file && !e.content.empty()) archive_write_data(a, e.content.data(), e.content.size());
    archive_entry_free(entry);
  }
  // Closing flushes the gzip stream and the end of the archive, so `used` is final only afterwards
  // and the cut to size has to wait for it.
  archive_write_close(a);
  archive_write_free(a);
  out.resize(used);
  return out;
}

// Only the root and bin have folder entries, so unpacking must create share/avrine and lib/avrine
// itself. Both arguments go into the JSON unescaped, so a quote in them would break it. The
// symlink's target is relative to its own folder.
std::vector<TarEntry> releaseTree(const std::string& identifier, const std::string& version) {
  return {
      {"./", TarEntry::Kind::folder, "", "", 0755},
      {"./bin/", TarEntry::Kind::folder, "", "", 0755},
      {"./bin/avrine", TarEntry::Kind::file, "#!/bin/sh\necho avrine " + version + "\n", "", 0755},
      {"./share/avrine/release.json", TarEntry::Kind::file,
       R"({"identifier": ")" + identifier + R"(", "version": ")" + version + R"("})", "", 0644},
      {"./lib/avrine/libexample.so.1", TarEntry::Kind::file, std::string(3000, 'x'), "", 0644},
      {"./lib/avrine/libexample.so", TarEntry::Kind::symlink, "", "libexample.so.1", 0777},
  };
}

SigningKey::SigningKey() : key_(EVP_PKEY_Q_keygen(nullptr, nullptr, "ED25519")) {
  if (!key_) throw std::runtime_error("no Ed25519 key");
}

// The key is owned by this object alone, which is why the class cannot be copied: two owners would
// free it twice.
SigningKey::~SigningKey() { EVP_PKEY_free(static_cast<EVP_PKEY*>(key_)); }

std::string SigningKey::publicKeyBase64() const {
  unsigned char raw[32];
  // Goes in as the room available and comes back as the bytes written; a raw Ed25519 public key is
  // 32 bytes.
  std::size_t length = sizeof raw;
  EVP_PKEY_get_raw_public_key(static_cast<EVP_PKEY*>(key_), raw, &length);
  return crypto::toBase64(std::string_view(reinterpret_cast<const char*>(raw), length));
}

std::string SigningKey::sign(std::string_view data) const {
  EVP_MD_CTX* ctx = EVP_MD_CTX_new();
  std::string signature(64, '\0');
  std::size_t length = signature.size();
  // No digest is named because Ed25519 does its own hashing. For the same reason the data is
  // signed in one call, not fed in pieces.
  EVP_DigestSignInit(ctx, nullptr, nullptr, nullptr, static_cast<EVP_PKEY*>(key_));
  EVP_DigestSign(ctx, reinterpret_cast<unsigned char*>(signature.data()), &length,
                 reinterpret_cast<const unsigned char*>(data.data()), data.size());
  EVP_MD_CTX_free(ctx);
  signature.resize(length);
  return signature;
}

}  // namespace avrine::test
