#include <cstdio>
#include <iostream>

#include "app/core/app_shortcuts.h"
#include "app/main/avrine_app.h"
#include "app/main/command_line.h"
#include "app/main/diagnose.h"
#include "app/main/intent_command.h"
#include "platform/instance/instance_socket.h"
#include "platform/log/log_sinks.h"
#include "platform/process/broken_pipes.h"
#include "platform/process/stop_signals.h"
#include "shared/core/logger.h"

int main(int argc, char** argv) {
  avrine::ignoreBrokenPipes();
  // Blocked before any thread exists, so every thread inherits the mask and the signals wait for the
  // waiter instead of interrupting whatever runs.
  const sigset_t stopSignals = avrine::blockStopSignals();

  const auto parsed = avrine::parseCommandLine(argc, argv);
  if (parsed.exitCode) {
    std::fputs(parsed.output.c_str(), parsed.outputIsError ? stderr : stdout);
    return *parsed.exitCode;
  }
  const avrine::CommandLine& commandLine = parsed.commandLine;
  // Both only talk to the user, or to the running app: no log, no services.
  if (commandLine.intent)
    return avrine::runIntentCommand(*commandLine.intent, commandLine.intentJSON, std::cout, std::cerr,
                                    avrine::InstanceSocket::defaultPath());
  if (commandLine.shortcuts) {
    std::cout << avrine::shortcutsListing();
    return 0;
  }

  avrine::Logger::setSink(avrine::makeDefaultLogSink("avrine"));
  avrine::Logger::app().info("avrine starting");

  if (commandLine.diagnose) {
    std::cout << avrine::diagnose(commandLine).dump(2) << std::endl;
    return 0;
  }

  const bool headless = commandLine.once || commandLine.headless || !avrine::displayAvailable();
  return avrine::runAvrine(commandLine, headless, stopSignals, argc, argv);
}
