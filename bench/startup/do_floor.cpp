#include <fcntl.h>
#include <sys/file.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <string>

// The floor of `avrine do --json get-battery-status` with no app running: the same look for a running app
// (the instance lock beside its socket, under XDG_RUNTIME_DIR, taken shared for a moment: a running app
// holds it exclusively) and the same answer printed, exit status 1. Nothing more: no command-line parser,
// no table of actions, no JSON library, no translation lookup (the bench runs in English, where the text
// is its own key).
int main() {
  const char* runtime = std::getenv("XDG_RUNTIME_DIR");
  const std::string lock = runtime && *runtime == '/' ? std::string(runtime) + "/avrine/app.sock.lock"
                                                      : "/tmp/avrine-" + std::to_string(::getuid()) + "/app.sock.lock";
  bool held = false;
  if (const int fd = ::open(lock.c_str(), O_RDONLY | O_CLOEXEC | O_NOFOLLOW); fd >= 0) {
    held = ::flock(fd, LOCK_SH | LOCK_NB) != 0 && errno == EWOULDBLOCK;
    ::close(fd);
  }
  if (held) return 2;  // an app runs: the floor has nothing to say for it
  std::fputs("{\"action\":\"get-battery-status\",\"error\":\"Avrine isn’t running. Open it and try again.\"}\n", stdout);
  return 1;
}
