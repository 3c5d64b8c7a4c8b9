/*
 * Starts a program without waiting for it. The argument vector, session attribute and file actions
 * are prepared first, then handed to posix_spawn together with this process's environment.
 */
#include <fcntl.h>
#include <spawn.h>

#include <cstring>

#include "platform/process/child_process.h"
#include "platform/process/spawn_attributes.h"

extern char** environ;

namespace avrine {

bool startDetached(const std::string& program, const std::vector<std::string>& arguments, std::string* error) {
  std::vector<char*> argv = spawnArgv(program, arguments);
  posix_spawnattr_t attr;
  // A session of its own: it goes on when this process and its terminal have gone.
  initSpawnAttributes(attr, POSIX_SPAWN_SETSID);
  posix_spawn_file_actions_t files;
  posix_spawn_file_actions_init(&files);
  // These opens happen in the child; this process's own descriptors stay as they are.
  for (int fd : {0, 1, 2}) posix_spawn_file_actions_addopen(&files, fd, "/dev/null", fd == 0 ? O_RDONLY : O_WRONLY, 0);

  pid_t pid = 0;
  const int rc = ::posix_spawn(&pid, program.c_str(), &files, &attr, argv.data(), environ);
  posix_spawn_file_actions_destroy(&files);
  posix_spawnattr_destroy(&attr);
  // posix_spawn returns the error number itself, so errno is not consulted.
  if (rc != 0 && error) *error = "cannot run " + program + ": " + std::strerror(rc);
  return rc == 0;
}

}  // namespace avrine
