#pragma once

// The engine of charge control: once per battery sample it brings the time-bound charge settings up to
// date, runs the Low Power Mode automation, asks the charge policy what the battery controller should do,
// publishes the status and carries the command to the helper when it has to. Main thread only.

#include <cstdint>
#include <functional>
#include <map>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <variant>

#include "app/charge/charge_control_error.h"
#include "app/charge/charge_helping.h"
#include "app/charge/helper_client.h"
#include "app/core/settings_store.h"
#include "platform/defaults/defaults.h"
#include "shared/calendar/calendar.h"
#include "shared/core/clock.h"
#include "shared/core/observable.h"
#include "shared/core/run_loop.h"
#include "shared/records/charge_control_status.h"
#include "shared/records/charge_model.h"
#include "shared/records/reading.h"

namespace avrine {

// The memory of the Low Power Mode automation, stored under ChargeController::kLowPowerStateKey.
enum class LowPowerState {
  idle,     // the app has not switched Low Power Mode on
  applied,  // the app switched it on and switches it off at the next plug-in
  userOff,  // the user switched off what the app had switched on; left alone until the next plug-in
};

std::string_view text(LowPowerState state);
// A missing or unknown text reads as idle.
LowPowerState lowPowerStateFromText(const std::optional<std::string>& text);

class ChargeController {
 public:
  // A non-neutral command may still be in force in the battery controller; survives restarts.
  static constexpr const char* kMayBeEngagedKey = "charge.mayBeEngaged";
  static constexpr const char* kLowPowerStateKey = "charge.lowPowerState";
  // The longest the sleep and quit hooks block the main thread.
  static constexpr double kRestoreTimeout = 2;
  // The limit of every single helper call in the app.
  static constexpr double kCallTimeout = 10;
  // A command that holds charging back is written again this long after it was applied, which also
  // keeps the helper's watchdog from restoring the defaults.
  static constexpr double kResendAfter = 300;
  // A scheduled Top Up keeps the battery full this long after its target.
  static constexpr double kScheduledTopUpOverrun = 3600;
  // Before sleeping, a scheduled Top Up due within this long starts at once.
  static constexpr double kEarlyTopUpWindow = 43200;
  // The scheduled start comes this early, plus kTopUpLeadPerPercent for every percent short of full.
  static constexpr double kTopUpBaseLead = 1200;
  static constexpr double kTopUpLeadPerPercent = 72;
  static constexpr double kCalibrationMaxAge = 86400;
  static constexpr double kCalibrationHoldTime = 3600;
  static constexpr int kCalibrationDischargeTo = 15;

  struct Services {
    HelperClient* helper = nullptr;
    ChargeHelping* transport = nullptr;  // the same client, as the controller's transport
    SettingsStore* settings = nullptr;
    Defaults* defaults = nullptr;  // the standard user defaults
    const Clock* clock = nullptr;
    RunLoop* mainLoop = nullptr;
    // The system's Low Power Mode flag; none reads as off.
    std::function<bool()> lowPowerMode;
    // The user's current calendar for the Top Up schedule; none: cal::Calendar::current().
    std::function<cal::Calendar()> calendar;
    // Whether the machine's battery lets charging be controlled at all; none reads as yes.
    std::function<bool()> offersControl;
  };

  // The command waiting for the running send.
  struct Queued {
    ChargeCommand command;
    bool restoring = false;
    bool operator==(const Queued&) const = default;
  };

  ChargeController(Services services, std::function<bool()> isApproved, double callTimeout);
  ~ChargeController();
  ChargeController(const ChargeController&) = delete;
  ChargeController& operator=(const ChargeController&) = delete;

  // Used directly only to remove and register the helper again when its version is stale.
  HelperClient& helper;
  // Every helper call goes through it.
  ChargeHelping& transport;
  // Whether the helper may be called (its registration is enabled).
  std::function<bool()> isApproved;
  // The limit of every single helper call, in seconds.
  const double callTimeout;

  // Announced only when they change.
  Observable<ChargeControlStatus> status{ChargeControlStatus::off()};
  Observable<std::optional<std::string>> lastError;
  // The words behind lastError when they are a diagnosis rather than a sentence for the user (a driver's
  // or the helper's own text): the charging page keeps them for a tooltip; the log has them too.
  Observable<std::optional<std::string>> lastErrorDetail;
  // What the helper answers when asked whether the battery's limit was set by something else; asked once
  // its version has been checked, none until it answered.
  Observable<std::optional<bool>> thresholdsSetElsewhere;

  ChargePolicyState policyState;
  // What the helper last carried out completely; none means unknown, and the next tick sends.
  std::optional<ChargeCommand> applied;
  // The limit that went out with it, for a battery that keeps it itself (none for a hold where the charge
  // is, and while charging to full).
  std::optional<ChargeLimit> appliedLimit;
  // While charging: the battery keeps that limit itself, so the helper counts as engaged (its read-back
  // showed the charge keys held).
  bool appliedLimitKept = false;
  Date appliedAt = Date::distantPast();
  std::optional<Reading> lastReading;
  bool asleep = false;
  bool inFlight = false;
  std::optional<Queued> queued;
  // Charging may still be held back or the adapter switched off by an earlier command or run.
  bool adapterMayBeOff = false;
  bool versionChecked = false;
  bool repaired = false;
  bool lowPowerInFlight = false;
  // Low Power Mode as the automation last read it in this run; none before the first read and after each
  // request of the app's own, so that only a change between two reads with no request in between counts
  // as the user's.
  std::optional<bool> lowPowerSeen;

  // The charge tick of one sample: publishes and returns the status. Never fails.
  ChargeControlStatus update(const Reading& reading);

  // Whether the machine's battery lets charging be controlled. Where it does not, nothing is ever sent to
  // the helper for charging (there is nothing it could change, and nothing to give back).
  bool offersControl() const;

  // The system is about to sleep: puts the adapter back, starts a scheduled Top Up due before morning,
  // and runs the tick as asleep.
  void willSleep();
  // The system woke: the battery controller may have been reset meanwhile, so the next tick sends the
  // current command again.
  void wake();
  // Asks the helper to restore normal charging when charge control is or may still be engaged, waiting
  // at most kRestoreTimeout; without an answer the helper's watchdog restores it.
  void restoreOnQuit();
  // The low-battery notification's action: Low Power Mode on at once, on battery only.
  void turnOnLowPowerModeNow();

  // User operations: each saves the settings, then runs the tick with the last reading.
  void startTopUp(double hours);
  void stopTopUp();
  void startCalibration();
  void stopCalibration();
  // Installs the helper because the user pressed for it: registers it (setting up anew one that is enabled
  // already but may serve something else) and switches charge control on for a helper that is now
  // installed or waits for the user's approval. A registration that fails, at once or when the user
  // decides, leaves charge control off; `done` hears how it ended (as HelperClient::registerHelper's).
  void installHelper(ServiceCompletion done = {});

  // Hands a command to the send job and returns at once. `restoring` asks for the helper's restore of
  // every default instead of the command's writes. While a send runs only the newest command waits.
  void apply(const ChargeCommand& command, bool restoring);

  // Switches Low Power Mode on below `below` percent on battery and off again at the next plug-in, but
  // only a Low Power Mode that the app switched on.
  void automateLowPowerMode(std::optional<int> below, bool pluggedIn, double percent);

  // Checks once per run that the helper speaks the expected protocol version, re-installing a stale one
  // and repairing (once per run) one that cannot be reached. Never fails; `done` runs in every case.
  void ensureHelperVersion(std::function<void()> done);

 private:
  void askThresholdsSetElsewhere();
  template <class T>
  using Outcome = std::variant<T, ChargeError>;
  struct SendJob;

  bool consent() const;
  bool mayBeEngaged() const;
  // Where a battery that keeps the limit itself is to stop charging and start again with `command`: the
  // status's limit and band while charging towards a limit below 100, held at it or discharging to it;
  // none while charging to full (Top Up, a calibration, no limit) and for a hold where the charge is now.
  std::optional<ChargeLimit> limitPoint(const ChargeCommand& command) const;
  // Whether the helper carried out `command` last, with the limit it has now.
  bool sentAsApplied(const ChargeCommand& command) const;
  // Changes the store's charge settings (saved at once) and the tick's copy alike.
  void changeCharge(ChargeSettings& copy, const std::function<void(ChargeSettings&)>& edit);
  std::optional<Calibration> calibrationStep(const Calibration& calibration, Date now, std::int64_t percent,
                                             const Reading& reading) const;
  void startScheduledTopUpIfDue(ChargeSettings& copy, const Reading& reading, std::int64_t percent);
  cal::Calendar calendar() const;

  // Races `operation` against callTimeout; on time-out the connection is dropped and the result is
  // ChargeControlError::timedOut. `resume` runs exactly once, on the main thread.
  template <class T>
  void withTimeout(std::function<void(HelperCompletion<T>)> operation, std::function<void(Outcome<T>)> resume);
  // Asks the helper's version; a version other than the expected one fails with versionMismatch.
  void verifyHelperVersion(HelperCompletion<std::string> done);

  void send(std::shared_ptr<SendJob> job);
  void sendAdapterOn(std::shared_ptr<SendJob> job);
  void sendCharging(std::shared_ptr<SendJob> job);
  void sendAdapterOff(std::shared_ptr<SendJob> job);
  void sendLight(std::shared_ptr<SendJob> job);
  void sendWrite(std::shared_ptr<SendJob> job, std::function<void(HelperCompletion<HelperWriteReply>)> write,
                 std::function<void()> next);
  void sendSucceeded(std::shared_ptr<SendJob> job);
  void sendFailed(std::shared_ptr<SendJob> job, const ChargeError& error);
  void sendFinished();

  // The helper answered a heartbeat with "not engaged" although the applied command holds charging back
  // or switches the adapter off: it let go by itself (its watchdog ran out, or it restarted).
  void helperLetGo();

  void requestLowPowerMode(bool on, LowPowerState onSuccess);
  void storeLowPowerState(LowPowerState state);

  // Runs `task` on the main thread later, unless the controller is gone by then.
  void post(std::function<void()> task);

  SettingsStore& settings_;
  Defaults& defaults_;
  const Clock& clock_;
  RunLoop& loop_;
  std::function<bool()> lowPowerMode_;
  std::function<cal::Calendar()> calendar_;
  std::function<bool()> offersControl_;
  // The time limits of the calls in flight, by call.
  std::map<std::uint64_t, Timer> timeouts_;
  std::uint64_t lastTimeout_ = 0;
  std::shared_ptr<bool> alive_ = std::make_shared<bool>(true);
  Subscription heartbeatAnswers_;
};

}  // namespace avrine
