#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <string>

#include "platform/ipc/peer_check.h"

namespace avrine {

namespace {

std::string describeErrno(int e) { return std::strerror(e); }

}  // namespace

std::optional<std::string> checkPeer(const PeerRequirement& requirement, const IpcPeer& peer) {
  if (requirement.uid && peer.uid != *requirement.uid)
    return "uid " + std::to_string(peer.uid) + " is not the allowed uid " + std::to_string(*requirement.uid);
  if (!requirement.executable) return std::nullopt;

  // The kernel's link to the program the peer runs: its path text, and (through stat) the file itself,
  // which stays the same file even when something else has since been put at that path.
  const std::string exe = "/proc/" + std::to_string(peer.pid) + "/exe";
  char buffer[4096];
  const ssize_t n = ::readlink(exe.c_str(), buffer, sizeof buffer - 1);
  if (n < 0) return "cannot read the executable of pid " + std::to_string(peer.pid) + ": " + describeErrno(errno);
  const std::string path(buffer, static_cast<std::size_t>(n));
  const std::filesystem::path* program = path == requirement.executable->string() ? &*requirement.executable : nullptr;
  for (const auto& companion : requirement.companions)
    if (!program && path == companion.string()) program = &companion;
  if (!program) return "executable " + path + " is not " + requirement.executable->string();

  struct stat running {
  }, allowed{};
  if (::stat(exe.c_str(), &running) != 0)
    return "cannot inspect the executable of pid " + std::to_string(peer.pid) + ": " + describeErrno(errno);
  if (::stat(program->c_str(), &allowed) != 0)
    return "cannot inspect " + program->string() + ": " + describeErrno(errno);
  if (running.st_dev != allowed.st_dev || running.st_ino != allowed.st_ino)
    return "executable of pid " + std::to_string(peer.pid) + " is not the file at " + program->string();
  return std::nullopt;
}

}  // namespace avrine
