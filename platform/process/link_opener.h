#pragma once

#include <functional>
#include <memory>
#include <string>

#include "platform/process/child_process.h"

namespace avrine {

// Whether `link` is a plain https address: nothing else is handed to the desktop from a calendar, and
// no other scheme from anywhere the app shows a web link.
bool plainHttps(const std::string& link);

// Whether `target` can go to the desktop's handler as it stands: an absolute path or an address with a
// scheme (so never a word the handler would read as an option of its own), without control characters.
bool openableTarget(const std::string& target);

// Opens a link or file with the desktop's handler; false when it cannot be handed over.
using LinkOpener = std::function<bool(const std::string& target)>;

// "xdg-open" with the target as its only argument; no shell sees it. It runs beside the caller and is
// never stopped: where xdg-open waits for the program it started (a browser, or Avrine itself for an
// avrine: address), that program goes on. A handler that fails is logged.
LinkOpener xdgOpener();

// The same with another program, runner, and way of running beside the caller (tests run it in place).
LinkOpener xdgOpener(std::string program, std::shared_ptr<ChildProcessRunner> runner,
                     std::function<void(std::function<void()>)> runAside);

}  // namespace avrine
