#include <pthread.h>
#include <signal.h>

#include <cstdio>
#include <iostream>

#include "app/main/avrine_app.h"
#include "app/main/command_line.h"
#include "app/main/diagnose.h"
#include "platform/log/log_sinks.h"
#include "shared/core/logger.h"

namespace {

// SIGINT and SIGTERM are blocked before any thread exists, so every thread inherits the mask and the
// signals wait for sigwait() instead of interrupting whatever runs.
sigset_t blockStopSignals() {
  sigset_t set;
  sigemptyset(&set);
  sigaddset(&set, SIGINT);
  sigaddset(&set, SIGTERM);
  pthread_sigmask(SIG_BLOCK, &set, nullptr);
  return set;
}

}  // namespace

int main(int argc, char** argv) {
  const sigset_t stopSignals = blockStopSignals();

  const auto parsed = avrine::parseCommandLine(argc, argv);
  if (parsed.exitCode) {
    std::fputs(parsed.output.c_str(), parsed.outputIsError ? stderr : stdout);
    return *parsed.exitCode;
  }
  const avrine::CommandLine& commandLine = parsed.commandLine;

  avrine::Logger::setSink(avrine::makeDefaultLogSink("avrine"));
  avrine::Logger::app().info("avrine starting");

  if (commandLine.diagnose) {
    std::cout << avrine::diagnose(commandLine).dump(2) << std::endl;
    return 0;
  }

  const bool headless = commandLine.once || commandLine.headless || !avrine::displayAvailable();
  return avrine::runAvrine(commandLine, headless, stopSignals, argc, argv);
}
