#pragma once

#include <filesystem>
#include <optional>
#include <string>
#include <vector>

#include "shared/ipc/ipc.h"

namespace avrine {

// What a peer must be for a connection to be served: the user it runs as, and the program it runs
// (compared by path and by file identity, so a different file put at the same path does not pass).
// An empty requirement accepts every peer.
struct PeerRequirement {
  std::optional<uid_t> uid;
  // The program the peer runs: the very file at this path, or at one of `companions` (the other programs
  // of the same app).
  std::optional<std::filesystem::path> executable;
  std::vector<std::filesystem::path> companions;
};

// None when `peer` satisfies `requirement`, else why it does not.
std::optional<std::string> checkPeer(const PeerRequirement& requirement, const IpcPeer& peer);

}  // namespace avrine
