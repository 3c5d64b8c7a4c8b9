#pragma once

#include <spawn.h>

#include <string>
#include <vector>

namespace avrine {

// What every posix_spawn of ours shares: the argument vector (program, arguments, null; it points into
// the strings, which must outlive it) and attributes that give the child an empty signal mask and the
// default disposition of every signal (the daemon ignores some, which would otherwise pass on), plus
// `flags`. The caller destroys the attributes.
std::vector<char*> spawnArgv(const std::string& program, const std::vector<std::string>& arguments);
void initSpawnAttributes(posix_spawnattr_t& attr, short flags);

}  // namespace avrine
