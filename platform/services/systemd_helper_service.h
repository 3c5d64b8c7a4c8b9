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
  std::filesystem::path unitSource;  // the unit file shipped with the app
  std::filesystem::path unitDirectory = "/etc/systemd/system";
  std::filesystem::path pkexec = "/usr/bin/pkexec";
  std::filesystem::path systemctl = "/usr/bin/systemctl";
  std::filesystem::path install = "/usr/bin/install";
  // The user the helper serves (the one who registers it): written into a drop-in of the unit, which
  // the helper refuses to start without.
  unsigned allowedUid = 0;
  // A folder of the user's own where the drop-in is prepared before it is installed; a fresh private
  // folder is made when none is given.
  std::filesystem::path stagingDirectory;
};

// The drop-in that names the user the helper serves.
std::string allowedUserDropIn(unsigned uid);

// One step that needs root, run through pkexec so that the app itself never runs as root.
struct PrivilegedStep {
  std::string what;               // for messages: "enable and start the helper"
  std::vector<std::string> argv;  // pkexec first
  bool operator==(const PrivilegedStep&) const = default;
};

// The status systemd's answers amount to: enabled while the unit file is enabled and the unit runs;
// notFound without systemd, for a masked unit, and when the unit is neither installed nor shipped.
ServiceStatus helperServiceStatus(const UnitStates& unit, bool unitSourcePresent);

// Why a privileged step failed, in words (pkexec answers 126 when the user dismissed the
// authentication and 127 when it was refused).
ServiceError describeStepFailure(const PrivilegedStep& step, const ProcessExit& exit);

// The helper daemon as a systemd system unit. Registering installs the unit file (unless the
// installed one is the same), then enables and starts the unit; removing stops and disables it.
// While a step waits for polkit's authorization the status is requiresApproval; the approval
// handler hears how a registration ended.
class SystemdHelperService final : public Service {
 public:
  // Throws std::invalid_argument for a unit name systemd would not accept.
  SystemdHelperService(SystemdHelperSettings settings, SystemdBus& bus, ProcessRunner& runner, RunLoop& loop);
  ~SystemdHelperService() override;

  ServiceStatus status() override;
  std::optional<ServiceError> registerService() override;
  void unregisterService(ServiceCompletion completion) override;
  // polkit's agent asks the user by itself; there is nothing to open.
  void openApprovalSettings() override {}
  bool approvesInSettings() const override { return false; }

  // True while privileged steps are running or waiting for authorization.
  bool pending() const { return operation_.has_value(); }

  PrivilegedStep installStep() const;
  PrivilegedStep allowUserStep() const;
  std::filesystem::path installedDropIn() const;
  std::filesystem::path stagedDropIn() const;
  PrivilegedStep enableStep() const;
  PrivilegedStep disableStep() const;

 private:
  struct Operation {
    bool removal = false;
    std::deque<PrivilegedStep> steps;
    ServiceCompletion completion;  // removals only
  };
  bool installedUnitMatchesSource() const;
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
