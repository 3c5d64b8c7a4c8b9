/*
 * Runs each transfer in a child process and turns what the child prints into a response. get()
 * starts a thread per request; that thread blocks in fetch(), which spawns the program, reads
 * records from its standard output through a pipe and applies them to the response. The result is
 * then posted to the main loop, where the caller's handler runs. A shared stop flag ties these
 * together: the destructor sets it, running fetches notice it and kill their child, and results
 * not yet delivered are dropped.
 */
#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <array>
#include <atomic>
#include <cerrno>
#include <cstring>
#include <list>
#include <thread>

#include "platform/net/fetch_protocol.h"
#include "platform/net/http_client.h"
#include "shared/core/app_programs.h"
#include "platform/process/spawn_attributes.h"

extern char** environ;

namespace avrine {

namespace {

// How often a running transfer looks whether it is to stop.
constexpr int kStopLookMs = 100;

// Signal 9 gives "ended by signal 9", exit code 3 "ended with status 3". The exit code has meaning
// only when no signal ended the child, hence the order.
std::string exitText(int status) {
  if (WIFSIGNALED(status)) return "ended by signal " + std::to_string(WTERMSIG(status));
  return "ended with status " + std::to_string(WEXITSTATUS(status));
}

}  // namespace

// Owned through a shared_ptr so that a handler still queued on the main loop can tell that the
// client is gone. `m` guards `threads`; `stopping` is atomic because it is read without the lock.
struct CurlHttpClient::Shared {
  std::mutex m;
  std::atomic<bool> stopping{false};
  std::list<std::thread> threads;
};

CurlHttpClient::CurlHttpClient(RunLoop& main, std::optional<std::filesystem::path> caFile,
                               std::filesystem::path program)
    : main_(main),
      caFile_(std::move(caFile)),
      program_(program.empty() ? companionProgram(appExecutable(), fetch::kProgram) : std::move(program)),
      shared_(std::make_shared<Shared>()) {}

CurlHttpClient::~CurlHttpClient() {
  // The flag must be set before joining, or each join would wait for its transfer to finish by
  // itself. The list is swapped out so that no join happens under the lock.
  shared_->stopping = true;
  std::list<std::thread> threads;
  {
    std::lock_guard l(shared_->m);
    threads.swap(shared_->threads);
  }
  for (auto& t : threads) t.join();
}

void CurlHttpClient::get(HttpRequest request, std::function<void(HttpResponse)> done) {
  std::weak_ptr<Shared> weak = shared_;
  std::lock_guard l(shared_->m);
  shared_->threads.emplace_back(
      [this, weak, request = std::move(request), done = std::move(done), ca = caFile_, program = program_] {
        auto shared = weak.lock();
        if (!shared) return;
        HttpResponse response = fetch(request, ca, program, [shared] { return shared->stopping.load(); });
        if (shared->stopping) return;
        // The thread may use main_ because the destructor joins it first. The posted handler has
        // no such protection, so it looks at the weak pointer and the flag again before calling
        // `done`.
        main_.post([weak, done, response = std::move(response)]() mutable {
          if (auto s = weak.lock(); s && !s->stopping) done(std::move(response));
        });
      });
}

HttpResponse CurlHttpClient::fetch(const HttpRequest& request, const std::optional<std::filesystem::path>& caFile,
                                   const std::filesystem::path& program, const std::function<bool()>& stop) {
  HttpResponse response;
  // Discards whatever records were already applied and removes the target file, so a failure
  // leaves neither a half-filled response nor a partial download.
  const auto fail = [&](std::string why) {
    response = HttpResponse{};
    response.error = std::move(why);
    if (request.toFile) {
      std::error_code ignored;
      std::filesystem::remove(*request.toFile, ignored);
    }
    return response;
  };
  int out[2];
  // Close-on-exec keeps the pipe out of children spawned by other threads; one holding the write
  // end would delay the end of file awaited below. The dup2 onto standard output clears the flag
  // for this child's copy.
  if (::pipe2(out, O_CLOEXEC) != 0) return fail(std::string("no pipe for the transfer: ") + std::strerror(errno));
  posix_spawn_file_actions_t actions;
  posix_spawn_file_actions_init(&actions);
  posix_spawn_file_actions_addopen(&actions, STDIN_FILENO, "/dev/null", O_RDONLY, 0);
  posix_spawn_file_actions_adddup2(&actions, out[1], STDOUT_FILENO);
  posix_spawnattr_t attr;
  initSpawnAttributes(attr, 0);
  const std::string name = program.string();
  const auto arguments = fetch::requestArguments(request, caFile);
  std::vector<char*> argv = spawnArgv(name, arguments);
  pid_t pid = -1;
  const int spawned = ::posix_spawn(&pid, program.c_str(), &actions, &attr, argv.data(), environ);
  posix_spawnattr_destroy(&attr);
  posix_spawn_file_actions_destroy(&actions);
  ::close(out[1]);
  if (spawned != 0) {
    ::close(out[0]);
    // posix_spawn returns the error number, so errno is not consulted.
    return fail("cannot run " + program.string() + ": " + std::strerror(spawned));
  }

  fetch::RecordReader reader;
  bool stopped = false, unreadable = false;
  std::array<char, 64 * 1024> buffer;
  while (!unreadable) {
    if (stop && stop()) {
      ::kill(pid, SIGKILL);
      stopped = true;
      break;
    }
    pollfd p{out[0], POLLIN, 0};
    const int ready = ::poll(&p, 1, kStopLookMs);
    // A timeout or an interruption goes back to the stop check, so a silent child cannot delay
    // stopping by much more than kStopLookMs.
    if (ready == 0 || (ready < 0 && errno == EINTR)) continue;
    const ssize_t n = ready < 0 ? -1 : ::read(out[0], buffer.data(), buffer.size());
    if (n < 0 && errno == EINTR) continue;
    if (n <= 0) break;
    reader.feed(std::string_view(buffer.data(), static_cast<std::size_t>(n)));
    // One read can complete several records or none, so the reader is drained after each feed and
    // keeps an unfinished tail for the next.
    while (auto r = reader.next())
      if (!fetch::apply(*r, request, response)) unreadable = true;
    unreadable = unreadable || reader.broken();
  }
  // Killed before the wait below, which could otherwise last as long as the child keeps running.
  if (unreadable) ::kill(pid, SIGKILL);
  ::close(out[0]);
  int status = 0;
  // Every path after a successful spawn comes through here, so no zombie is left behind.
  while (::waitpid(pid, &status, 0) < 0 && errno == EINTR) {
  }
  // The order matters: a child killed above would otherwise be reported as "ended by signal 9"
  // instead of the reason it was killed.
  if (stopped) return fail("the transfer was stopped");
  if (unreadable || reader.partial()) return fail(program.filename().string() + " answered what is not a response");
  if (!WIFEXITED(status) || WEXITSTATUS(status) != 0)
    return fail(program.filename().string() + " " + exitText(status));
  // A clean exit alone is not enough: without a status or an error, the child said nothing about
  // the outcome.
  if (response.status == 0 && !response.error) return fail(program.filename().string() + " gave no response");
  return response;
}

}  // namespace avrine
