#pragma once

#include <functional>
#include <map>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "app/core/intent_declarations.h"
#include "app/core/open_window_proxy.h"
#include "platform/intents/intent.h"
#include "shared/core/run_loop.h"
#include "shared/records/battery_health.h"
#include "shared/records/estimate.h"
#include "shared/records/reading.h"

namespace avrine {

class AppContainer;

// The one error every action fails with, other than a cancellation. The message is localized when the
// error is made.
struct AvrineIntentError {
  std::string message;
};

// What charge control needs before an action may drive it, in the order checked.
enum class ChargePrecondition {
  noControl,       // the battery's driver offers no way to control charging: no helper can help
  helperMissing,   // the helper's registration is not enabled
  consentMissing,  // the user has not agreed that the app changes how the machine charges
  controlOff,      // charge control is off, where it has to be on
};

// The localized message of a failing precondition.
std::string chargePreconditionMessage(ChargePrecondition precondition);

// The battery-status value: the figures of the status answer, named as scripts read them.
struct BatteryStatusEntity {
  std::int64_t percent = 0;
  std::string state;                   // the power-state label
  std::optional<double> watts;         // one decimal
  std::optional<std::int64_t> health;  // percent of the design capacity
  std::optional<std::int64_t> cycles;
  std::string summary;

  IntentFields fields() const;
};

// Runs the actions inside the app, on the main thread. Every action first waits up to 3 s for the
// running app's container (the app may be starting while the action arrives), then checks what it needs
// and answers with one sentence. A wait still running when the object goes ends with a cancellation.
class AppIntents final : public IntentPerformer {
 public:
  using Done = std::function<void(IntentReply)>;
  using FindContainer = std::function<AppContainer*()>;

  static constexpr double kPause = 0.1;
  static constexpr int kPauses = 30;
  // A manual Top Up lasts at most this long; unplugging or a full battery end it earlier.
  static constexpr double kTopUpHours = 8;
  // The longest a charge action waits for the helper to take its change: the version check and each write
  // of the command have a time limit of `callTimeout` each, and this outlasts them all.
  static double chargeSentWait(double callTimeout) { return callTimeout * 6; }
  // The longest any action takes to answer: the wait for the running app, then that for the helper.
  static double longestAnswer(double callTimeout) { return kPause * kPauses + chargeSentWait(callTimeout); }

  // `findContainer`: the launched delegate's container, or none; empty: AppDelegate::shared()'s.
  AppIntents(RunLoop& loop, OpenWindowProxy& router, FindContainer findContainer = {});
  ~AppIntents() override;
  AppIntents(const AppIntents&) = delete;
  AppIntents& operator=(const AppIntents&) = delete;

  const std::vector<IntentDeclaration>& declarations() const override { return appIntentDeclarations(); }
  // Checks the request against its declaration first: an argument out of range is refused.
  void perform(const IntentRequest& request, Done done) override;

  // Calls `then` with the running app's container, at once or after one of the pauses it appeared in;
  // after 3 s without one, `done` gets "Avrine isn’t running. Open it and try again.".
  void awaitRunningContainer(std::function<void(AppContainer&)> then, Done done);
  // None when every precondition holds. When consent is missing, the main window opens on Charging.
  std::optional<AvrineIntentError> checkChargePreconditions(AppContainer& container, bool requireEnabled);
  // Switches charge control on or off and answers; shared with the widget host's toggle.
  void setChargeControl(bool on, Done done);
  // The current estimate and reading, after a first sample when there is none yet.
  using BatteryStateHandler = std::function<void(AppContainer&, const Estimate&, const std::optional<Reading>&)>;
  void currentBatteryState(BatteryStateHandler then, Done done);

  // Ends every wait still running with the cancellation.
  void cancelAll();

 private:
  // Waits for a handler of the running app's controls: up to 30 pauses, looking after each.
  void awaitControlHandlers(std::function<void()> then, Done done);
  void wait(int pause, std::function<bool()> found, std::function<void()> then, std::function<void()> timedOut,
            Done cancel, int pauses = kPauses);
  // Waits until the charge controller has carried what the action changed to the helper (or found
  // nothing to send), then calls `then`; a send that failed or did not end in time answers `done` with
  // why instead: a command that did not take effect never answers as if it had.
  void awaitChargeSent(AppContainer& container, std::function<void()> then, Done done);

  void startTopUp(Done done);
  void stopTopUp(Done done);
  void setChargeLimit(std::int64_t limit, Done done);
  void batteryTimeLeft(Done done);
  void batteryStatus(Done done);
  void temperature(Done done);
  void chargeControlToggle(bool value, Done done);
  void openAvrine(Done done);

  RunLoop& loop_;
  OpenWindowProxy& router_;
  FindContainer findContainer_;
  struct Waiting {
    Timer timer;
    Done cancel;
  };
  std::map<int, Waiting> waiting_;
  int nextWait_ = 0;
};

}  // namespace avrine
