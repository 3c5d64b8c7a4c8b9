#include <fcntl.h>
#include <poll.h>
#include <sys/file.h>
#include <sys/socket.h>
#include <sys/un.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <string>

// The floor of `avrine`'s answers that need no app and of a URL handed to the running app, with bare system
// calls: no command-line parser, no library, no translation lookup.
//   bench_startup_bare_floor print TEXT          writes TEXT (what `--version` or `--help` prints)
//   bench_startup_bare_floor hand-over SOCKET URL  the same look for the running app (its lock beside the
//       socket, taken shared for a moment), then the same request ("open URL") and its "ok" over the socket
int main(int argc, char** argv) {
  if (argc == 3 && std::strcmp(argv[1], "print") == 0) {
    const std::size_t n = std::strlen(argv[2]);
    return ::write(1, argv[2], n) == static_cast<ssize_t>(n) ? 0 : 1;
  }
  if (argc != 4 || std::strcmp(argv[1], "hand-over") != 0) return 2;
  const std::string lock = std::string(argv[2]) + ".lock";
  const int lockFd = ::open(lock.c_str(), O_RDONLY | O_CLOEXEC | O_NOFOLLOW);
  if (lockFd < 0) return 1;
  const bool running = ::flock(lockFd, LOCK_SH | LOCK_NB) != 0 && errno == EWOULDBLOCK;
  ::close(lockFd);
  if (!running) return 1;
  sockaddr_un address{};
  address.sun_family = AF_UNIX;
  std::strncpy(address.sun_path, argv[2], sizeof address.sun_path - 1);
  const int fd = ::socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0);
  if (fd < 0 || ::connect(fd, reinterpret_cast<const sockaddr*>(&address), sizeof address) != 0) return 1;
  const std::string request = std::string("open ") + argv[3] + "\n";
  bool ok = ::send(fd, request.data(), request.size(), MSG_NOSIGNAL) == static_cast<ssize_t>(request.size());
  ::shutdown(fd, SHUT_WR);
  char answer[8] = {};
  pollfd p{fd, POLLIN, 0};
  ok = ok && ::poll(&p, 1, 5000) > 0 && ::read(fd, answer, sizeof answer) > 0 && std::strncmp(answer, "ok", 2) == 0;
  ::close(fd);
  return ok ? 0 : 1;
}
