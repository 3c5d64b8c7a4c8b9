#pragma once

#include <cstdint>
#include <filesystem>
#include <stdexcept>
#include <string>
#include <vector>

#include "platform/files/safe_unpack.h"

namespace avrine {

// Puts a downloaded release in place of the installed tree the app runs from. The release is a compressed
// tarball of an installed tree (bin/avrine, share/avrine/release.json, ...), signed with the maker's Ed25519
// key. It is unpacked into a hidden staging folder beside the installed tree and swapped in by one rename;
// the old tree goes after the swap. Stateless; blocking, for a background thread (the update checker's
// worker, which posts the outcome to the main run loop); it calls nothing back.
namespace AppInstaller {

// Where the release says what it is: {"identifier": ..., "version": ...}.
inline constexpr const char* kReleaseFile = "share/avrine/release.json";

enum class Failure {
  notWritable,  // the tree is not ours to replace: a system prefix, or a folder the user cannot write
  signature,    // no key in this build, no signature, or one that does not verify
  unpack,       // an archive that does not read, holds unsafe entries, is too large or takes too long
  notAvrine,    // the tree holds no app, another app, or another version
};
const char* name(Failure failure);

struct Error : std::runtime_error {
  Error(Failure f, const std::string& detail);
  Failure failure;
};

struct Settings {
  std::string appIdentifier;
  std::string publicKey;  // base64 of the 32-byte Ed25519 public key; empty trusts nothing
  std::uint64_t maxArchiveBytes = std::uint64_t{512} << 20;
  UnpackLimits limits;
};

// The installed tree of the program at `executable` (<prefix>/bin/avrine).
std::filesystem::path prefixOf(const std::filesystem::path& executable);

// Whether the tree at `prefix` can be replaced in place: a folder named for the app (an "avrine…" folder,
// never a shared prefix such as /usr or /usr/local) that the user can write, in a folder the user can write.
bool canReplace(const std::filesystem::path& prefix);

// Checks `signature` over `archive`, unpacks it beside `prefix`, checks that it is this app in `version`
// and swaps it in. Returns `prefix`. Throws Error, or std::filesystem::filesystem_error when the staging
// folder cannot be made or the swap fails. On any failure the installed tree is as it was and no staging
// folder is left.
std::filesystem::path install(const std::filesystem::path& archive, const std::string& signature,
                              const std::string& version, const std::filesystem::path& prefix,
                              const Settings& settings);

// The program and arguments that wait for process `pid` to end and then start `program`.
std::vector<std::string> relaunchCommand(long pid, const std::filesystem::path& program);

}  // namespace AppInstaller
}  // namespace avrine
