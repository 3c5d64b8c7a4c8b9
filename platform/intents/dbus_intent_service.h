#pragma once

#include <memory>
#include <string>

#include "platform/intents/intent.h"
#include "shared/core/run_loop.h"

namespace avrine {

// The app's actions on the D-Bus session bus, for desktop automation and keyboard-shortcut settings: under
// the app's id as bus name, one method per declared action at `objectPath` on `interface`. A method takes
// the action's parameters in declaration order (whole numbers as "i", switches as "b") and returns the
// answer sentence and the action's value as "sa{sv}"; a failure returns the error `interface`.Failed with
// its message, a cancellation `interface`.Cancelled. Arguments are checked like every other request.
//
// A worker thread owns the bus connection; each call is performed on the main thread and its reply sent
// back from the worker. Without a session bus the service logs why and offers nothing.
class DBusIntentService {
 public:
  struct Settings {
    std::string busName;     // "org.avrine.Avrine"
    std::string objectPath;  // "/org/avrine/Avrine"
    std::string interface;   // "org.avrine.Avrine.Actions"
    std::string address;     // a bus address; empty: the user's session bus
  };

  // `performer` must outlive the service.
  DBusIntentService(RunLoop& main, IntentPerformer& performer, Settings settings);
  ~DBusIntentService();
  DBusIntentService(const DBusIntentService&) = delete;
  DBusIntentService& operator=(const DBusIntentService&) = delete;

  // Blocks until the worker has connected and taken the name, or failed to.
  bool ready();

 private:
  struct Worker;
  std::shared_ptr<Worker> worker_;
};

// The object path of a bus name: "org.avrine.Avrine" -> "/org/avrine/Avrine".
std::string objectPathOf(const std::string& busName);

}  // namespace avrine
