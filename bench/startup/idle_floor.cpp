#include <QCoreApplication>
#include <fcntl.h>
#include <sqlite3.h>
#include <sys/file.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/un.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <cstring>
#include <string>

// The floor of the headless app's idle memory: the least Qt program holding what the idle app holds open,
// idle in its event loop. Its arguments: the instance lock (taken exclusively) and the socket it listens
// on, the simulated machine's state file, and the history store, opened twice in WAL mode as the store's
// writer and reader are (each reads the schema version, so each has the schema in memory). It prints one
// line once it holds them all and then waits, as the app waits after its first status line.
namespace {

bool openStore(const char* path, sqlite3** db) {
  if (sqlite3_open_v2(path, db, SQLITE_OPEN_READWRITE | SQLITE_OPEN_NOMUTEX, nullptr) != SQLITE_OK) return false;
  return sqlite3_exec(*db, "PRAGMA journal_mode=WAL; PRAGMA user_version;", nullptr, nullptr, nullptr) == SQLITE_OK;
}

}  // namespace

int main(int argc, char** argv) {
  QCoreApplication app(argc, argv);
  if (argc != 5) {
    std::fprintf(stderr, "usage: %s LOCK SOCKET STATE STORE\n", argv[0]);
    return 2;
  }
  // The socket's folder, only the user's, as the app makes it.
  const std::string folder = std::string(argv[2]).substr(0, std::string(argv[2]).rfind('/'));
  if (::mkdir(folder.c_str(), 0700) != 0 && errno != EEXIST) return 1;
  const int lock = ::open(argv[1], O_RDWR | O_CREAT | O_CLOEXEC | O_NOFOLLOW, 0600);
  if (lock < 0 || ::flock(lock, LOCK_EX | LOCK_NB) != 0) return 1;
  sockaddr_un address{};
  address.sun_family = AF_UNIX;
  std::strncpy(address.sun_path, argv[2], sizeof address.sun_path - 1);
  const int listener = ::socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC | SOCK_NONBLOCK, 0);
  ::unlink(argv[2]);
  if (listener < 0 || ::bind(listener, reinterpret_cast<const sockaddr*>(&address), sizeof address) != 0 ||
      ::listen(listener, 16) != 0)
    return 1;
  if (::open(argv[3], O_RDONLY | O_CLOEXEC) < 0) return 1;
  sqlite3 *writer = nullptr, *reader = nullptr;
  if (!openStore(argv[4], &writer) || !openStore(argv[4], &reader)) return 1;
  std::printf("idle\n");
  std::fflush(stdout);
  return QCoreApplication::exec();
}
