/*
 * Keeps one instance per user by a file lock and lets later starts hand it messages or a question
 * over a Unix socket. acquire takes the lock, binds the socket and starts a thread, which reads
 * one connection at a time and posts the work to the main RunLoop, so handlers do not run on the
 * listener thread. send and ask are the other end: they connect, write the request, close their
 * writing side and wait for a line. The lock, not the socket file, decides who is running, so the
 * socket may be replaced only while the lock is held.
 */
#include "platform/instance/instance_socket.h"

#include <fcntl.h>
#include <poll.h>
#include <sys/eventfd.h>
#include <sys/file.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/un.h>
#include <unistd.h>

#include <atomic>
#include <cerrno>
#include <chrono>
#include <cstdlib>
#include <cstring>
#include <stdexcept>
#include <thread>

#include "shared/core/logger.h"

namespace avrine {

namespace {

// For a whole request, not for each read. Connections are served one after another, so a slow
// client holds up the others, and the destructor, for about this long.
constexpr int kReadTimeoutMs = 1000;

std::string errnoText(const std::string& what) { return what + ": " + std::strerror(errno); }

// The folder must be ours and closed to everyone else, whether we made it or found it.
void ensurePrivateFolder(const std::filesystem::path& folder) {
  if (::mkdir(folder.c_str(), 0700) != 0 && errno != EEXIST) throw std::runtime_error(errnoText("instance folder"));
  struct stat st {};
  // lstat, so that a link to a folder fails the S_ISDIR test. The mask 077 covers group and
  // others: 0700 passes, 0750 leaves 050 and is refused.
  if (::lstat(folder.c_str(), &st) != 0) throw std::runtime_error(errnoText("instance folder"));
  if (!S_ISDIR(st.st_mode) || st.st_uid != ::getuid() || (st.st_mode & 077) != 0)
    throw std::runtime_error("instance folder " + folder.string() + " is not private to this user");
}

bool makeAddress(const std::filesystem::path& path, sockaddr_un& address) {
  address = {};
  address.sun_family = AF_UNIX;
  const std::string text = path.string();
  // sun_path must also hold the closing NUL: on Linux it has 108 bytes, so 107 characters are the
  // longest path that fits.
  if (text.size() >= sizeof address.sun_path) return false;
  std::memcpy(address.sun_path, text.c_str(), text.size() + 1);
  return true;
}

// Connects to the running instance, which may still be starting up: its lock is held but it does not
// listen yet. -1 when nobody listens within `timeout` seconds.
int connectWithin(const sockaddr_un& address, double timeout) {
  const auto deadline = std::chrono::steady_clock::now() + std::chrono::duration<double>(timeout);
  for (;;) {
    const int fd = ::socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0);
    if (fd < 0) return -1;
    if (::connect(fd, reinterpret_cast<const sockaddr*>(&address), sizeof address) == 0) return fd;
    ::close(fd);
    // Checked after the attempt, so a timeout of 0 still tries once. With 0.12 the attempts come
    // at about 0, 50, 100 and 150 ms, each on a new socket.
    if (std::chrono::steady_clock::now() >= deadline) return -1;
    std::this_thread::sleep_for(std::chrono::milliseconds(50));
  }
}

// A connection that asked a question, held open until the main thread answers it.
struct QuestionConnection {
  int fd;
  explicit QuestionConnection(int f) : fd(f) {}
  QuestionConnection(const QuestionConnection&) = delete;
  QuestionConnection& operator=(const QuestionConnection&) = delete;
  // Runs when the last copy of the Answer is dropped; an asker still waiting then reads the end of
  // the connection instead of a line.
  ~QuestionConnection() {
    if (fd >= 0) ::close(fd);
  }
  void answer(const std::string& text) {
    if (fd < 0) return;
    const std::string line = text + "\n";
    // The asker is waiting to read: a short line never blocks, and the main thread must not either.
    [[maybe_unused]] auto n = ::send(fd, line.data(), line.size(), MSG_NOSIGNAL | MSG_DONTWAIT);
    ::close(std::exchange(fd, -1));
  }
};

}  // namespace

// "a\r\n\nb" yields "a" and "b": the carriage return goes and the empty line is skipped. The end
// of the text closes a last line without a line end, and an empty request gives no messages.
std::vector<std::string> splitInstanceRequest(const std::string& request) {
  std::vector<std::string> out;
  std::size_t start = 0;
  while (start <= request.size()) {
    std::size_t end = request.find('\n', start);
    if (end == std::string::npos) end = request.size();
    std::string line = request.substr(start, end - start);
    if (!line.empty() && line.back() == '\r') line.pop_back();
    if (!line.empty()) out.push_back(std::move(line));
    start = end + 1;
  }
  return out;
}

std::filesystem::path InstanceSocket::defaultPath() {
  const char* runtime = std::getenv("XDG_RUNTIME_DIR");
  if (runtime && *runtime == '/') return std::filesystem::path(runtime) / "avrine" / "app.sock";
  return std::filesystem::path("/tmp") / ("avrine-" + std::to_string(::getuid())) / "app.sock";
}

// A unity build includes this file into the batch's own, so GCC takes it for a header and would warn
// that this class has members of the file's private types; they are private to this file on purpose.
// (Clang has no such warning.)
#ifndef __clang__
#pragma GCC diagnostic push
#pragma GCC diagnostic ignored "-Wsubobject-linkage"
#endif
// Owned jointly by the InstanceSocket and its thread. The descriptors are set before the thread
// starts and closed after it is joined. alive is owned apart, so that tasks still queued can read
// it after the Listener is gone.
struct InstanceSocket::Listener {
  RunLoop& main;
  std::function<void(std::string)> onMessage;
  QuestionHandler onQuestion;
  int socket = -1;
  int wake = -1;
  std::shared_ptr<std::atomic<bool>> alive = std::make_shared<std::atomic<bool>>(true);
  std::thread thread;

  Listener(RunLoop& loop, std::function<void(std::string)> handler, QuestionHandler questions)
      : main(loop), onMessage(std::move(handler)), onQuestion(std::move(questions)) {}

  void run() {
    for (;;) {
      pollfd fds[2] = {{socket, POLLIN, 0}, {wake, POLLIN, 0}};
      if (::poll(fds, 2, -1) < 0) {
        if (errno == EINTR) continue;
        return;
      }
      // Looked at first, so stopping wins over a connection that arrived at the same time. The
      // destructor's write is never read back, so wake stays readable.
      if (fds[1].revents) return;
      if (!(fds[0].revents & POLLIN)) continue;
      const int client = ::accept4(socket, nullptr, nullptr, SOCK_CLOEXEC);
      if (client < 0) continue;
      // After true, client belongs to a QuestionConnection, which closes it; a second close here
      // could hit a descriptor number reused since.
      if (!serve(client)) ::close(client);
    }
  }

  // True when the connection was kept to answer a question later.
  bool serve(int client) {
    ucred peer{};
    socklen_t length = sizeof peer;
    if (::getsockopt(client, SOL_SOCKET, SO_PEERCRED, &peer, &length) != 0 || peer.uid != ::getuid()) {
      Logger::app().error("instance: refused a connection of another user");
      return false;
    }
    std::string request;
    char buffer[4096];
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::milliseconds(kReadTimeoutMs);
    // Ends at the client's half-close, an error, the deadline or the size limit; what has arrived
    // by then is taken as the request. One read can pass the limit: 65,535 bytes held and 4096
    // read make 69,631, cut below to 65,536.
    while (request.size() < kMaxRequest) {
      const auto left =
          std::chrono::duration_cast<std::chrono::milliseconds>(deadline - std::chrono::steady_clock::now()).count();
      pollfd p{client, POLLIN, 0};
      if (left <= 0 || ::poll(&p, 1, static_cast<int>(left)) <= 0) break;
      const ssize_t n = ::read(client, buffer, sizeof buffer);
      if (n <= 0) break;
      request.append(buffer, static_cast<std::size_t>(n));
    }
    if (request.size() > kMaxRequest) request.resize(kMaxRequest);
    if (request.rfind(kQuestionPrefix, 0) == 0) {
      if (!onQuestion) return false;
      auto connection = std::make_shared<QuestionConnection>(client);
      // Only the first line counts: "ask status" gives the question "status". Element 0 exists,
      // since the request starts with the non-empty prefix.
      std::string question = splitInstanceRequest(request)[0].substr(std::strlen(kQuestionPrefix));
      // The task holds its own copies of alive, the handler and the connection, since it may run
      // after the Listener is gone. If alive is false by then, the question is dropped and the
      // connection closes with the task.
      main.post([alive = alive, handler = onQuestion, question = std::move(question), connection] {
        if (*alive) handler(question, [connection](const std::string& answer) { connection->answer(answer); });
      });
      return true;
    }
    auto messages = splitInstanceRequest(request);
    if (messages.size() > kMaxMessages) {
      Logger::app().notice("instance: a request of " + std::to_string(messages.size()) + " messages; only the first " +
                           std::to_string(kMaxMessages) + " are taken");
      messages.resize(kMaxMessages);
    }
    // One request is one turn of the main loop, so that its handler can take its messages together.
    main.post([alive = alive, handler = onMessage, messages = std::move(messages)] {
      for (const auto& message : messages)
        if (*alive) handler(message);
    });
    // Answered once the messages are queued, so the sender may exit at once. A sender that is gone
    // already is a closed connection like any other: no signal for the write that finds it so.
    const char ok[] = "ok\n";
    [[maybe_unused]] auto written = ::send(client, ok, sizeof ok - 1, MSG_NOSIGNAL | MSG_DONTWAIT);
    return false;
  }
};
#ifndef __clang__
#pragma GCC diagnostic pop
#endif

InstanceSocket::InstanceSocket(std::filesystem::path path, int lockFd, std::shared_ptr<Listener> listener)
    : path_(std::move(path)), lockFd_(lockFd), listener_(std::move(listener)) {}

namespace {

std::filesystem::path lockPathOf(const std::filesystem::path& socketPath) {
  // app.sock gives app.sock.lock beside it. The lock needs a file of its own, because the socket
  // is unlinked and made anew while the lock must stay on one file.
  return socketPath.parent_path() / (socketPath.filename().string() + ".lock");
}

}  // namespace

// A lock file left by an earlier run does not count, since a flock lock ends when its holder's
// descriptor closes. A lock file that cannot be opened gives false.
bool InstanceSocket::running(const std::filesystem::path& socketPath) {
  const int fd = ::open(lockPathOf(socketPath).c_str(), O_RDONLY | O_CLOEXEC | O_NOFOLLOW);
  if (fd < 0) return false;
  // A shared lock for a moment: refused while the running instance holds its exclusive one.
  const bool held = ::flock(fd, LOCK_SH | LOCK_NB) != 0 && errno == EWOULDBLOCK;
  ::close(fd);
  return held;
}

std::unique_ptr<InstanceSocket> InstanceSocket::acquire(const std::filesystem::path& socketPath, RunLoop& main,
                                                        std::function<void(std::string)> onMessage,
                                                        QuestionHandler onQuestion) {
  ensurePrivateFolder(socketPath.parent_path());
  const auto lockPath = lockPathOf(socketPath);
  const int lockFd = ::open(lockPath.c_str(), O_RDWR | O_CREAT | O_CLOEXEC | O_NOFOLLOW, 0600);
  if (lockFd < 0) throw std::runtime_error(errnoText("instance lock"));
  if (::flock(lockFd, LOCK_EX | LOCK_NB) != 0) {
    const int error = errno;
    ::close(lockFd);
    if (error == EWOULDBLOCK) return nullptr;
    errno = error;
    throw std::runtime_error(errnoText("instance lock"));
  }

  sockaddr_un address;
  if (!makeAddress(socketPath, address)) {
    ::close(lockFd);
    throw std::runtime_error("instance socket path too long: " + socketPath.string());
  }
  // Whoever held the lock before is gone; its socket is stale.
  ::unlink(socketPath.c_str());
  auto listener = std::make_shared<Listener>(main, std::move(onMessage), std::move(onQuestion));
  listener->socket = ::socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0);
  listener->wake = ::eventfd(0, EFD_CLOEXEC);
  if (listener->socket < 0 || listener->wake < 0 ||
      ::bind(listener->socket, reinterpret_cast<sockaddr*>(&address), sizeof address) != 0 ||
      ::listen(listener->socket, 8) != 0) {
    const std::string why = errnoText("instance socket");
    if (listener->socket >= 0) ::close(listener->socket);
    if (listener->wake >= 0) ::close(listener->wake);
    ::close(lockFd);
    throw std::runtime_error(why);
  }
  // Starts last, when both descriptors are ready. The thread's own shared pointer keeps the
  // Listener while run() uses it.
  listener->thread = std::thread([l = listener] { l->run(); });
  return std::unique_ptr<InstanceSocket>(new InstanceSocket(socketPath, lockFd, std::move(listener)));
}

// The order matters. alive goes false first, so tasks that start later do nothing; the write to
// wake then ends run(), and only after the join are the descriptors closed that the thread polled.
// The socket file is removed while the lock is still held: afterwards a new instance might already
// have bound its own at that path.
InstanceSocket::~InstanceSocket() {
  *listener_->alive = false;
  const std::uint64_t one = 1;
  [[maybe_unused]] auto n = ::write(listener_->wake, &one, sizeof one);
  listener_->thread.join();
  ::unlink(path_.c_str());
  ::close(listener_->socket);
  ::close(listener_->wake);
  ::close(lockFd_);
}

std::optional<std::string> InstanceSocket::requestProblem(const std::vector<std::string>& messages) {
  std::size_t size = 0;
  for (const auto& m : messages) {
    // The listener splits at line ends, and drops a carriage return before one.
    if (m.find_first_of("\r\n") != std::string::npos) return std::string("holds a line break");
    // One more for the line end that send adds: "a" and "bc" count 2 + 3 = 5, so a single message
    // may have at most 65,535 bytes.
    size += m.size() + 1;
  }
  if (messages.size() > kMaxMessages)
    return "holds " + std::to_string(messages.size()) + " messages, more than the " + std::to_string(kMaxMessages) +
           " the running app takes";
  if (size > kMaxRequest)
    return "is " + std::to_string(size) + " bytes long, more than the " + std::to_string(kMaxRequest) +
           " the running app takes";
  return std::nullopt;
}

bool InstanceSocket::send(const std::filesystem::path& socketPath, const std::vector<std::string>& messages,
                          double timeout) {
  // Each wait gets the full timeout, so the default of 3 can take about 6 seconds in all.
  return send(socketPath, messages, timeout, timeout);
}

bool InstanceSocket::send(const std::filesystem::path& socketPath, const std::vector<std::string>& messages,
                          double connectTimeout, double answerTimeout) {
  sockaddr_un address;
  if (!makeAddress(socketPath, address) || requestProblem(messages)) return false;
  std::string request;
  for (const auto& m : messages) request += m + "\n";
  const int fd = connectWithin(address, connectTimeout);
  if (fd < 0) return false;
  // The shutdown after it marks the end of the request: the listener's read then returns 0 instead
  // of waiting out kReadTimeoutMs.
  bool ok = ::send(fd, request.data(), request.size(), MSG_NOSIGNAL) == static_cast<ssize_t>(request.size());
  ::shutdown(fd, SHUT_WR);
  char answer[8] = {};
  pollfd p{fd, POLLIN, 0};
  // "ok" says that the messages are queued, not that a handler has run.
  ok = ok && ::poll(&p, 1, static_cast<int>(answerTimeout * 1000)) > 0 && ::read(fd, answer, sizeof answer) > 0 &&
       std::strncmp(answer, "ok", 2) == 0;
  ::close(fd);
  return ok;
}

InstanceSocket::Reply InstanceSocket::ask(const std::filesystem::path& socketPath, const std::string& question,
                                          double connectTimeout, double answerTimeout) {
  sockaddr_un address;
  const std::string line = kQuestionPrefix + question;
  // The prefixed line is tested as one message, so a line break in the question is refused before
  // connecting and gives noAnswer, not notRunning.
  if (!makeAddress(socketPath, address) || requestProblem({line})) return {Reply::Status::noAnswer, {}};
  const int fd = connectWithin(address, connectTimeout);
  if (fd < 0) return {Reply::Status::notRunning, {}};
  Reply reply;
  const std::string request = line + "\n";
  if (::send(fd, request.data(), request.size(), MSG_NOSIGNAL) == static_cast<ssize_t>(request.size())) {
    ::shutdown(fd, SHUT_WR);
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::duration<double>(answerTimeout);
    std::string received;
    char buffer[4096];
    while (received.find('\n') == std::string::npos && received.size() < kMaxRequest) {
      const auto left =
          std::chrono::duration_cast<std::chrono::milliseconds>(deadline - std::chrono::steady_clock::now()).count();
      pollfd p{fd, POLLIN, 0};
      if (left <= 0 || ::poll(&p, 1, static_cast<int>(left)) <= 0) break;
      const ssize_t n = ::read(fd, buffer, sizeof buffer);
      if (n <= 0) break;
      received.append(buffer, static_cast<std::size_t>(n));
    }
    // Without a full line the status stays noAnswer, whatever has arrived. Only the first line is
    // kept: "yes\nno" gives "yes".
    if (const auto end = received.find('\n'); end != std::string::npos) {
      reply.status = Reply::Status::answered;
      reply.answer = received.substr(0, end);
    }
  }
  ::close(fd);
  return reply;
}

}  // namespace avrine
