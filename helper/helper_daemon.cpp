#include "helper/helper_daemon.h"

#include <pwd.h>
#include <signal.h>
#include <unistd.h>

#include <asio/io_context.hpp>
#include <asio/post.hpp>
#include <asio/signal_set.hpp>
#include <asio/thread_pool.hpp>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <future>
#include <string_view>
#include <thread>
#include <vector>

#include "helper/helper_service.h"
#include "helper/helper_setup.h"
#include "helper/strand_run_loop.h"
#include "platform/ipc/unix_socket_ipc.h"
#include "platform/log/log_sinks.h"
#include "shared/core/app_programs.h"
#include "platform/smc/linux_charge_keys.h"
#include "platform/smc/sim_smc.h"
#include "platform/system/low_power_mode_switch.h"
#include "shared/core/logger.h"

namespace avrine {

namespace {

// Threads of the event loop besides the main thread: one may be busy on the strand while the others
// keep accepting, reading and answering the version.
constexpr int kExtraIoThreads = 2;
// Low Power Mode switches that may run at once.
constexpr int kBackgroundThreads = 2;
// The app keeps one connection and opens a second for a blocking restore; the rest is slack for the
// command line and a restarting app. Bounded, so that no peer can take the descriptors the helper needs.
constexpr std::size_t kMaxConnections = 32;
// Three of the app's 120 s heartbeat periods: a connection quiet for longer is one the app has left
// (it connects again on its next call).
constexpr double kIdleSeconds = 360;

// The group of the allowed user, so that its app can reach the socket (mode 0660). Only root can give a
// file to another group.
std::optional<gid_t> socketGroup(uid_t uid) {
  if (::geteuid() != 0) return std::nullopt;
  struct passwd pw {};
  struct passwd* found = nullptr;
  std::vector<char> buffer(16384);
  if (::getpwuid_r(uid, &pw, buffer.data(), buffer.size(), &found) != 0 || !found) return std::nullopt;
  return pw.pw_gid;
}

// Waits for `work` (run on a thread of its own) at most `seconds`; false when it is still running.
bool finishesWithin(std::function<void()> work, double seconds) {
  auto task = std::make_shared<std::packaged_task<void()>>(std::move(work));
  auto done = task->get_future();
  std::thread([task] { (*task)(); }).detach();
  return done.wait_for(std::chrono::duration<double>(seconds)) == std::future_status::ready;
}

}  // namespace

int HelperDaemon::run() {
  const Logger& log = Logger::helper();
  asio::io_context io;
  // First, so that a SIGTERM from now on always restores the defaults.
  asio::signal_set signals(io, SIGTERM);

  StrandRunLoop queue(io);
  asio::thread_pool background(kBackgroundThreads);
  LowPowerModeSwitch lowPower(
      runner_, {options_.powerProfilesCtl, options_.sysfsRoot / "firmware" / "acpi" / "platform_profile", 10});
  HelperService service(queue, [&background](std::function<void()> work) { asio::post(background, std::move(work)); },
                        transport_, lowPower, {options_.watchdogSeconds, options_.watchdogRetrySeconds});

  const auto group = socketGroup(options_.allowedUid);
  UnixSocketListener::Options listening;
  listening.path = options_.socket;
  // The app runs as the programs `avrine` starts in its place.
  listening.requirement = {
      options_.allowedUid,
      options_.appPath,
      {companionProgram(options_.appPath, kGuiProgram), companionProgram(options_.appPath, kHeadlessProgram)}};
  listening.mode = 0660;
  listening.group = group;
  listening.maxConnections = kMaxConnections;
  listening.idleTimeout = kIdleSeconds;
  UnixSocketListener listener(io, std::move(listening), service);
  if (auto error = listener.listen()) {
    log.fault("cannot listen: " + *error);
    return 1;
  }

  signals.async_wait([&](const std::error_code& ec, int) {
    if (ec) return;
    std::promise<void> restored;
    auto finished = restored.get_future();
    queue.post([&service, &restored] {
      service.restoreOnTerminate();
      restored.set_value();
    });
    if (finished.wait_for(std::chrono::duration<double>(options_.stopSeconds)) != std::future_status::ready) {
      log.fault("SIGTERM restore did not finish within " + std::to_string(int(options_.stopSeconds)) +
                " s; exiting without it");
      std::_Exit(0);
    }
    listener.close();
    io.stop();
  });

  log.notice(std::string("AvrineHelper ") + kHelperVersion + " listening");
  std::vector<std::thread> threads;
  for (int i = 0; i < kExtraIoThreads; ++i) threads.emplace_back([&io] { io.run(); });
  io.run();
  for (auto& t : threads) t.join();

  // A Low Power Mode switch still running is bounded by its own time limit; do not wait past ours.
  background.stop();
  if (!finishesWithin([&background] { background.join(); }, options_.stopSeconds)) std::_Exit(0);
  return 0;
}

int helperMain(int argc, char** argv) {
  ::signal(SIGPIPE, SIG_IGN);
  if (argc > 1 && std::string_view(argv[1]).starts_with("--setup")) return helperSetupMain(argc, argv);
  const auto parsed = parseHelperOptions(argc, argv);
  if (!parsed.options) {
    std::fputs(parsed.message.c_str(), parsed.exitCode == 0 ? stdout : stderr);
    return parsed.exitCode;
  }
  const auto& options = *parsed.options;
  Logger::setSink(makeDefaultLogSink(AVRINE_HELPER_ID));

  std::shared_ptr<SMCTransport> transport;
  if (options.simState) {
    // The folder is the allowed user's: the helper works in it as that user's guest.
    transport = std::make_shared<SimSMC>(SimStateFile(*options.simState, options.allowedUid));
  } else {
    transport = std::make_shared<LinuxChargeSMC>(options.sysfsRoot, options.stateDirectory / "thresholds.json");
  }
  PosixSpawnRunner runner;
  return HelperDaemon(options, transport, runner).run();
}

}  // namespace avrine
