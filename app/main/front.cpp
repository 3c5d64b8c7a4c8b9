/*
 * Decides what becomes of a start that needs the app: its request goes to the instance already
 * running, or this process is replaced by the program with or without windows. startApp makes that
 * choice; the other functions tell it whether windows are possible and what to send.
 */
#include "app/main/front.h"

#include <cstdlib>
#include <cstring>

#include "platform/instance/instance_socket.h"
#include "platform/log/log_sinks.h"
#include "platform/process/run_in_place.h"
#include "shared/core/app_programs.h"
#include "platform/process/process_table.h"
#include "shared/core/logger.h"

namespace avrine {

namespace {

// A variable set to the empty string counts as not set.
bool hasEnv(const char* name) {
  const char* v = std::getenv(name);
  return v && *v;
}

}  // namespace

bool displayAvailable() { return hasEnv("DISPLAY") || hasEnv("WAYLAND_DISPLAY") || hasEnv("QT_QPA_PLATFORM"); }

bool runsHeadless(const CommandLine& cl) { return cl.once || cl.headless || !displayAvailable(); }

// Never empty, so even a start without URLs has something to say. Only URLs are carried over:
// options such as --simulate do not reach the running app.
std::vector<std::string> instanceRequest(const CommandLine& cl) {
  std::vector<std::string> messages;
  for (const auto& url : cl.urls) messages.push_back("open " + url);
  if (messages.empty()) messages.emplace_back("reopen");
  return messages;
}

int handOverToRunningApp(const CommandLine& cl, const std::filesystem::path& socketPath) {
  const auto request = instanceRequest(cl);
  // Checked before anything is sent, so one unfit URL holds back the whole request.
  if (auto problem = InstanceSocket::requestProblem(request)) {
    Logger::app().error(std::string(cl.urls.size() > 1 ? "avrine: the URLs " : "avrine: the URL ") + *problem +
                        "; nothing was handed over to the running app");
    return 1;
  }
  if (InstanceSocket::send(socketPath, request)) {
    Logger::app().info("avrine: handed over to the running app");
    return 0;
  }
  Logger::app().error("avrine: another instance is running but does not answer");
  return 1;
}

int startApp(const CommandLine& cl, char** argv) {
  // One sample and the diagnosis run beside a running app; every other start hands over to it.
  if (!cl.once && !cl.diagnose) {
    const auto socketPath = InstanceSocket::defaultPath();
    if (InstanceSocket::running(socketPath)) {
      Logger::setSink(makeDefaultLogSink("avrine"));
      return handOverToRunningApp(cl, socketPath);
    }
  }
  // Only a start with windows loads the libraries they need.
  const bool windowed = !cl.diagnose && !runsHeadless(cl);
  auto self = currentExecutable();
  if (self.empty()) self = "/usr/bin/avrine";
  const auto program = companionProgram(self, windowed ? kGuiProgram : kHeadlessProgram);
  // Comes back only when the program could not be run, with the errno value that strerror explains
  // below; on success nothing after this line happens.
  const int error = runInPlace(program, argv);
  Logger::setSink(makeDefaultLogSink("avrine"));
  Logger::app().error("avrine: cannot run " + program.string() + ": " + std::strerror(error));
  return 1;
}

}  // namespace avrine
