#pragma once

#include <deque>
#include <filesystem>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "platform/services/process_runner.h"
#include "platform/services/service.h"
#include "platform/services/systemd_bus.h"
#include "shared/core/run_loop.h"

namespace avrine {

struct SystemdHelperSettings {
  std::string unitName = AVRINE_HELPER_ID ".service";
  std::filesystem::path pkexec = "/usr/bin/pkexec";
  // The helper that installs, enables and removes itself as root (`--setup`): the package's, or the one
  // built beside the running app.
  std::filesystem::path setupProgram;
  // From a build folder: the app the installed helper serves, the running one. Empty for an installed
  // app, whose unit names it already.
  std::filesystem::path buildFolderApp;
};

// How the app at `exe` gets its helper: installed (`<prefix>/bin/avrine` with
// `<prefix>/libexec/avrine/avrine-helper`) in a prefix whose units systemd reads, where enabling the
// installed unit is all; else installed for this app by that helper, or in a build folder by the one
// beside the app.
SystemdHelperSettings helperSettingsFor(const std::filesystem::path& exe,
                                        const std::vector<std::filesystem::path>& unitPrefixes = {"/usr",
                                                                                                  "/usr/local"});

// One step that needs root, run through pkexec so that the app itself never runs as root.
struct PrivilegedStep {
  std::string what;               // for messages: "install the Avrine helper"
  std::vector<std::string> argv;  // pkexec first
  bool operator==(const PrivilegedStep&) const = default;
};

// The status systemd's answers amount to: enabled while the unit file is enabled and the unit runs;
// notFound without systemd, for a masked unit, and when the unit is not installed and there is no
// helper to install it.
ServiceStatus helperServiceStatus(const UnitStates& unit, bool helperPresent);

// Why a privileged step failed, in words (pkexec answers 126 when the user dismissed the
// authentication and 127 when it was refused).
ServiceError describeStepFailure(const PrivilegedStep& step, const ProcessExit& exit);

// The helper daemon as a systemd system unit. Registering runs the helper's own setup as root, in one
// authorized step: it enables the installed unit for this user, or from a build folder first installs
// the helper and a unit serving this app; removing undoes what registering put there. While the step
// waits for polkit's authorization the status is requiresApproval; the approval handler hears how a
// registration ended.
class SystemdHelperService final : public Service {
 public:
  // Throws std::invalid_argument for a unit name systemd would not accept.
  SystemdHelperService(SystemdHelperSettings settings, SystemdBus& bus, ProcessRunner& runner, RunLoop& loop);
  ~SystemdHelperService() override;

  ServiceStatus status() override;
  std::optional<ServiceError> registerService() override;
  // Runs the setup step also while the unit is enabled and runs: the helper's setup replaces what differs
  // from this app's install (and restarts the helper), and leaves an install that is this app's as it is.
  std::optional<ServiceError> registerServiceAtUsersRequest() override;
  void unregisterService(ServiceCompletion completion) override;
  // polkit's agent asks the user by itself; there is nothing to open.
  void openApprovalSettings() override {}
  bool approvesInSettings() const override { return false; }
  std::optional<std::filesystem::path> buildFolderApp() const override;

  // True while privileged steps are running or waiting for authorization.
  bool pending() const { return operation_.has_value(); }

  PrivilegedStep installStep() const;
  PrivilegedStep removeStep() const;

 private:
  struct Operation {
    bool removal = false;
    std::deque<PrivilegedStep> steps;
    ServiceCompletion completion;  // removals only
  };
  void start(Operation op);
  void runNext();
  void finish(std::optional<ServiceError> failure);
  void post(ServiceCompletion completion, std::optional<ServiceError> result);

  SystemdHelperSettings settings_;
  SystemdBus& bus_;
  ProcessRunner& runner_;
  RunLoop& loop_;
  std::optional<Operation> operation_;
  std::shared_ptr<bool> alive_ = std::make_shared<bool>(true);
};

}  // namespace avrine
