/*
 * Replaces an installed tree with the one from a signed archive, and builds the command that
 * restarts the program. install() goes in a fixed order: the prefix, the signature over the
 * archive's bytes, the unpacking, the identifier and version of the unpacked tree, and last the
 * exchange of the two folders. The tree at the prefix is not touched before that exchange.
 */
#include "app/integration/app_installer.h"

#include <algorithm>
#include <cctype>
#include <nlohmann/json.hpp>
#include <random>

#include "platform/crypto/signature.h"
#include "platform/files/regular_file.h"
#include "platform/files/replace.h"

namespace avrine::AppInstaller {

namespace {

// Each draw keeps its low four bits as one hex digit; eight digits make it unlikely that two
// staging folders of one version share a name.
std::string randomTag() {
  std::random_device random;
  const char* hex = "0123456789abcdef";
  std::string tag;
  for (int i = 0; i < 8; ++i) tag += hex[random() % 16];
  return tag;
}

// Empty when the tree is this app in `version`; else what is wrong.
std::string whatIsWrong(const std::filesystem::path& tree, const std::string& version, const std::string& identifier) {
  RegularFileOptions options;
  options.followSymlinks = false;
  FileRefusal why = FileRefusal::none;
  if (!openRegularFile(tree / "bin" / "avrine", O_RDONLY, options, &why))
    return "bin/avrine: " + std::string(describe(why));
  const auto text = readRegularFile(tree / kReleaseFile, options, &why);
  if (!text) return std::string(kReleaseFile) + ": " + describe(why);
  // With exceptions off, text that does not parse gives a discarded value, which is not an object
  // and is refused below.
  const auto json = nlohmann::json::parse(*text, nullptr, false);
  if (!json.is_object()) return std::string(kReleaseFile) + " does not read";
  // A missing key, or a value that is not a string, reads as empty instead of throwing.
  const auto field = [&](const char* key) {
    const auto it = json.find(key);
    return it != json.end() && it->is_string() ? it->get<std::string>() : std::string();
  };
  if (field("identifier") != identifier) return "the identifier is \"" + field("identifier") + "\"";
  if (field("version") != version) return "the version is \"" + field("version") + "\"";
  return {};
}

}  // namespace

const char* name(Failure failure) {
  switch (failure) {
    case Failure::notWritable: return "notWritable";
    case Failure::signature: return "signature";
    case Failure::unpack: return "unpack";
    case Failure::notAvrine: return "notAvrine";
  }
  return "?";
}

Error::Error(Failure f, const std::string& detail)
    : std::runtime_error(std::string(name(f)) + (detail.empty() ? "" : ": " + detail)), failure(f) {}

// Works on the path's text alone: /opt/avrine/bin/avrine gives /opt/avrine.
std::filesystem::path prefixOf(const std::filesystem::path& executable) {
  return executable.parent_path().parent_path();
}

bool canReplace(const std::filesystem::path& prefix) {
  std::string folder = prefix.filename().string();
  std::transform(folder.begin(), folder.end(), folder.begin(), [](unsigned char c) { return std::tolower(c); });
  // Only the start of the name counts: "Avrine-2" passes, "my-avrine" does not, nor does a path
  // ending in a slash, whose filename is empty. The parent must be writable too, since the staging
  // folder is made there and swapped with the prefix.
  return folder.rfind("avrine", 0) == 0 && canWriteFolder(prefix) && canWriteFolder(prefix.parent_path());
}

std::filesystem::path install(const std::filesystem::path& archive, const std::string& signature,
                              const std::string& version, const std::filesystem::path& prefix,
                              const Settings& settings) {
  if (!canReplace(prefix)) throw Error(Failure::notWritable, prefix.string());
  std::string error;
  const auto mapped = MappedFile::open(archive, settings.maxArchiveBytes, &error);
  if (!mapped) throw Error(Failure::unpack, error);
  if (settings.publicKey.empty()) throw Error(Failure::signature, "this build names no key");
  if (!crypto::verifyEd25519(mapped->bytes(), signature, settings.publicKey))
    throw Error(Failure::signature, "the signature does not verify");

  // Beside the prefix, so that both normally lie on one filesystem, which a rename needs.
  const std::filesystem::path staging = prefix.parent_path() / (".avrine-" + version + "-" + randomTag());
  std::filesystem::create_directory(staging);
  // Removal errors are dropped, so they neither hide the failure being reported nor turn a
  // finished swap into one.
  const auto discard = [&] {
    std::error_code ignored;
    std::filesystem::remove_all(staging, ignored);
  };
  if (const auto outcome = unpackTarball(mapped->bytes(), staging, settings.limits); !outcome) {
    discard();
    throw Error(Failure::unpack, std::string(describe(outcome.problem)) + ": " + outcome.detail);
  }
  if (const auto wrong = whatIsWrong(staging, version, settings.appIdentifier); !wrong.empty()) {
    discard();
    throw Error(Failure::notAvrine, wrong);
  }
  if (!exchangePaths(staging, prefix, &error)) {
    discard();
    throw std::filesystem::filesystem_error("cannot put the new tree in place: " + error, staging, prefix,
                                            std::make_error_code(std::errc::io_error));
  }
  // The staging folder now holds the old tree; the running program keeps its open files.
  discard();
  return prefix;
}

// kill -0 sends no signal and only tests whether the process exists; the shell asks every 0.2 s,
// then exec puts the program in its own place.
std::vector<std::string> relaunchCommand(long pid, const std::filesystem::path& program) {
  // The path reaches the shell as $0, never as part of the script.
  return {"/bin/sh", "-c", "while kill -0 " + std::to_string(pid) + " 2>/dev/null; do sleep 0.2; done; exec \"$0\"",
          program.string()};
}

}  // namespace avrine::AppInstaller
