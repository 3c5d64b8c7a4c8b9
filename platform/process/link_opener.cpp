/*
 * Decides which targets may go to the desktop and runs the handler for them. An opener checks its
 * target on the calling thread, then gives the run to `runAside`, where a failure is only logged.
 * A true result therefore means that the target was handed over, not that anything opened.
 */
#include "platform/process/link_opener.h"

#include <unistd.h>

#include <algorithm>
#include <limits>
#include <thread>

#include "shared/core/logger.h"

namespace avrine {

namespace {

// Without the cast, bytes of UTF-8 text above 127 could be negative and pass for control
// characters.
bool controlCharacter(char c) { return static_cast<unsigned char>(c) < ' ' || c == '\x7f'; }

bool asciiLetter(char c) { return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z'); }

bool schemeCharacter(char c) { return asciiLetter(c) || (c >= '0' && c <= '9') || c == '+' || c == '-' || c == '.'; }

}  // namespace

bool plainHttps(const std::string& link) {
  if (!link.starts_with("https://") || link.size() <= 8) return false;
  return std::none_of(link.begin(), link.end(), [](char c) { return c == ' ' || controlCharacter(c); });
}

bool openableTarget(const std::string& target) {
  if (target.empty() || std::any_of(target.begin(), target.end(), controlCharacter)) return false;
  if (target.front() == '/') return true;
  const auto colon = target.find(':');
  // "mailto:a" passes; "foo" has no colon and "1a:b" does not begin with a letter.
  return colon != std::string::npos && colon > 0 && asciiLetter(target.front()) &&
         std::all_of(target.begin(), target.begin() + static_cast<std::ptrdiff_t>(colon), schemeCharacter);
}

LinkOpener xdgOpener(std::string program, std::shared_ptr<ChildProcessRunner> runner,
                     std::function<void(std::function<void()>)> runAside) {
  return [program = std::move(program), runner = std::move(runner),
          runAside = std::move(runAside)](const std::string& target) {
    if (!openableTarget(target) || ::access(program.c_str(), X_OK) != 0) return false;
    // Captured by copy, as the work may still run after this call has returned.
    runAside([program, runner, target] {
      const ChildOutcome outcome = runner->run(program, {target}, std::numeric_limits<double>::infinity());
      // The target stays out of the log: a calendar's meeting links can carry their passcodes.
      if (!outcome.started)
        Logger::app().notice("links: " + outcome.launchError);
      else if (outcome.status != 0)
        Logger::app().notice("links: the desktop could not open a link (" + program + " ended with " +
                             std::to_string(outcome.status) + ")");
    });
    return true;
  };
}

LinkOpener xdgOpener() {
  return xdgOpener("/usr/bin/xdg-open", std::make_shared<PosixSpawnRunner>(),
                   [](std::function<void()> work) { std::thread(std::move(work)).detach(); });
}

}  // namespace avrine
