#pragma once

#include <functional>
#include <memory>

#include "shared/core/run_loop.h"

namespace avrine {

// The machine going to sleep, waking up, and its thermal state changing, delivered on the main run loop.
class SystemPowerEvents {
 public:
  struct Handlers {
    std::function<void()> willSleep;  // runs before the machine sleeps; state saved here is safe
    std::function<void()> didWake;
    std::function<void()> thermalStateChanged;
  };

  virtual ~SystemPowerEvents() = default;
  // Installs the handlers and starts listening. Called once.
  virtual void start(Handlers handlers) = 0;
};

// Events a test or the simulated machine raises by hand; each handler runs at once on the caller's thread.
class SimulatedPowerEvents final : public SystemPowerEvents {
 public:
  void start(Handlers handlers) override { handlers_ = std::move(handlers); }
  bool started() const { return static_cast<bool>(handlers_.willSleep || handlers_.didWake); }

  void sleep() {
    if (handlers_.willSleep) handlers_.willSleep();
  }
  void wake() {
    if (handlers_.didWake) handlers_.didWake();
  }
  void thermalChange() {
    if (handlers_.thermalStateChanged) handlers_.thermalStateChanged();
  }

 private:
  Handlers handlers_;
};

// logind's PrepareForSleep on the system bus. A delay inhibitor is held while awake so that the
// willSleep handler runs (on the main loop) before the machine actually sleeps; the inhibitor is
// released right after the handler and taken again on wake. Thermal-state changes come from polling
// `thermalState` every `thermalPollSeconds` on the main loop. Without a system bus or logind only the
// thermal polling works; the log says so.
std::unique_ptr<SystemPowerEvents> makeLogindPowerEvents(RunLoop& main, std::function<int()> thermalState,
                                                         double thermalPollSeconds = 30);

}  // namespace avrine
