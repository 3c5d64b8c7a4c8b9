#pragma once

#include <filesystem>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "shared/core/run_loop.h"

namespace avrine {

// One running app per user. The first instance holds a lock and listens on a per-user Unix socket; an
// instance started later hands its request (URLs to open, or a plain reopen) to the first and exits. A
// question (a request whose one line starts with kQuestionPrefix) waits for the running app's one-line
// answer instead, which the app gives on its main thread whenever it is ready.
//
// The socket and its lock live in a folder only the user can enter. Connections from other users are
// refused (SO_PEERCRED); a request is at most kMaxRequest bytes of newline-separated messages (of which
// the first kMaxMessages are taken) and is read with a time-out, so a client that never writes cannot
// hold the listener.
class InstanceSocket {
 public:
  static constexpr std::size_t kMaxRequest = 64 * 1024;
  static constexpr std::size_t kMaxMessages = 64;
  static constexpr const char* kQuestionPrefix = "ask ";

  // Answers one question, once, on the main thread; the connection closes with it. Dropped unanswered,
  // the connection closes without an answer.
  using Answer = std::function<void(const std::string&)>;
  using QuestionHandler = std::function<void(std::string question, Answer answer)>;

  // $XDG_RUNTIME_DIR/avrine/app.sock, else /tmp/avrine-<uid>/app.sock.
  static std::filesystem::path defaultPath();

  // Becomes the running instance: takes the lock and listens. Messages are handed to `onMessage` on
  // `main`'s thread, one per line, in the order sent; those of one request in one turn of the loop. None when another
  // instance holds the lock; throws std::runtime_error when the folder, lock or socket cannot be set up safely.
  // Questions go to `onQuestion` the same way; without one they are closed unanswered.
  static std::unique_ptr<InstanceSocket> acquire(const std::filesystem::path& socketPath, RunLoop& main,
                                                 std::function<void(std::string)> onMessage,
                                                 QuestionHandler onQuestion = {});

  // Whether an instance holds the lock (it may still be starting up). Creates nothing.
  static bool running(const std::filesystem::path& socketPath);

  // What keeps `messages` from being handed over as they stand: a line break inside one ("holds a line
  // break"), more than kMaxMessages ("holds N messages, more than the M the running app takes"), or a
  // request longer than kMaxRequest ("is N bytes long, more than the M the running app takes"). None when
  // they can go.
  static std::optional<std::string> requestProblem(const std::vector<std::string>& messages);

  // Hands `messages` to the running instance, waiting up to `timeout` seconds for it to listen. True when
  // it took them; false at once for messages with a problem.
  static bool send(const std::filesystem::path& socketPath, const std::vector<std::string>& messages,
                   double timeout = 3);
  // The same with the two waits apart: 0 s to listen tries once, for a sender that must not wait for an
  // instance that is not there.
  static bool send(const std::filesystem::path& socketPath, const std::vector<std::string>& messages,
                   double connectTimeout, double answerTimeout);

  struct Reply {
    enum class Status { answered, notRunning, noAnswer };
    Status status = Status::noAnswer;
    std::string answer;
  };
  // Asks the running instance `question` (one line), waiting up to `connectTimeout` seconds for it to
  // listen and then up to `answerTimeout` seconds for its answer.
  static Reply ask(const std::filesystem::path& socketPath, const std::string& question, double connectTimeout,
                   double answerTimeout);

  // Stops listening and removes the socket; the lock goes with the process.
  ~InstanceSocket();
  InstanceSocket(const InstanceSocket&) = delete;
  InstanceSocket& operator=(const InstanceSocket&) = delete;

  const std::filesystem::path& path() const { return path_; }

 private:
  struct Listener;
  InstanceSocket(std::filesystem::path path, int lockFd, std::shared_ptr<Listener> listener);

  std::filesystem::path path_;
  int lockFd_;
  std::shared_ptr<Listener> listener_;
};

// Splits a request into its messages: non-empty lines, without their line ends.
std::vector<std::string> splitInstanceRequest(const std::string& request);

}  // namespace avrine
