#include <cstdio>
#include <iostream>

#include "app/core/app_shortcuts.h"
#include "app/main/command_line.h"
#include "app/main/front.h"
#include "app/main/intent_command.h"
#include "platform/instance/instance_socket.h"
#include "platform/process/broken_pipes.h"
#include "platform/process/stop_signals.h"

// `avrine`: answers what needs no app itself, and runs the app's program in its place for the rest. It
// links none of the app's services or windows, so those answers start as fast as a plain program.
int main(int argc, char** argv) {
  avrine::ignoreBrokenPipes();
  // Blocked before any thread exists, so every thread inherits the mask and the signals wait for the
  // waiter instead of interrupting whatever runs; the app's program inherits it too.
  avrine::blockStopSignals();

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
  std::cout.flush();
  return avrine::startApp(commandLine, argv);
}
