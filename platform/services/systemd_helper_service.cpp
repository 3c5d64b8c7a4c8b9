/*
 * Turns what systemd reports about the helper's unit into a service status, and changes that unit
 * by running setup programs through pkexec. A change lives in operation_: start stores it, runNext
 * hands its steps to the runner one after another, and the runner's callback either goes on with
 * runNext or ends in finish. While operation_ is set, status answers without asking the bus and no
 * second change is started. A registration reports its end through approvalDecided, a removal
 * through the completion its caller gave.
 */
#include "platform/services/systemd_helper_service.h"

#include <algorithm>
#include <cctype>
#include <stdexcept>

#include "shared/core/logger.h"

namespace avrine {

namespace {

const Logger& logger() {
  static const Logger l("services");
  return l;
}

const ServiceError kNoSystemd{"systemd is not available on this system."};
const ServiceError kBusy{"Another change of the Avrine helper is still waiting for authorization."};

// The name must be longer than the suffix, so ".service" alone fails, and at most 255 characters
// long.
bool validUnitName(const std::string& name) {
  static constexpr std::string_view suffix = ".service";
  if (name.size() <= suffix.size() || name.size() > 255 || name.front() == '-' || name.front() == '.') return false;
  if (name.compare(name.size() - suffix.size(), suffix.size(), suffix) != 0) return false;
  // Read as unsigned char because std::isalnum is undefined for negative values, which bytes above
  // 127 would be where char is signed.
  for (unsigned char c : name) {
    const bool ok = std::isalnum(c) || c == ':' || c == '_' || c == '.' || c == '-' || c == '@';
    if (!ok) return false;
  }
  return true;
}

bool isEnabledFile(const std::string& state) { return state == "enabled" || state == "enabled-runtime"; }

bool isRunning(const std::string& active) {
  return active == "active" || active == "activating" || active == "reloading";
}

}  // namespace

// The order matters: without an answer from systemd the other fields hold only their defaults, and
// the unit file state may be read only after the test for none.
ServiceStatus helperServiceStatus(const UnitStates& unit, bool helperPresent) {
  if (!unit.reachable) return ServiceStatus::notFound;
  if (!unit.unitFileState) return helperPresent ? ServiceStatus::notRegistered : ServiceStatus::notFound;
  const std::string& file = *unit.unitFileState;
  if (file == "masked" || file == "masked-runtime" || file == "bad") return ServiceStatus::notFound;
  // Both halves are needed: an "enabled" unit whose ActiveState is "failed" counts as
  // notRegistered, so registerService runs the setup step again instead of returning early.
  return isEnabledFile(file) && isRunning(unit.activeState) ? ServiceStatus::enabled : ServiceStatus::notRegistered;
}

SystemdHelperSettings helperSettingsFor(const std::filesystem::path& exe,
                                        const std::vector<std::filesystem::path>& unitPrefixes) {
  SystemdHelperSettings settings;
  // For /usr/bin/avrine the prefix is /usr and the helper is looked for at
  // /usr/libexec/avrine/avrine-helper.
  const auto prefix = exe.parent_path().parent_path();
  const auto installed = prefix / "libexec" / "avrine" / "avrine-helper";
  // With an error code, exists answers false on failure instead of throwing.
  std::error_code ec;
  if (exe.parent_path().filename() == "bin" && std::filesystem::exists(installed, ec)) {
    settings.setupProgram = installed;
    // An app in /opt/x/bin with its helper in place still uses that helper, but /opt/x is not
    // among the default prefixes, so buildFolderApp is set and installStep chooses "install" over
    // "enable".
    if (std::find(unitPrefixes.begin(), unitPrefixes.end(), prefix) == unitPrefixes.end()) settings.buildFolderApp = exe;
  } else {
    settings.setupProgram = exe.parent_path() / "avrine-helper";
    settings.buildFolderApp = exe;
  }
  return settings;
}

// Expects a failed exit and a step with a non-empty argv. The tests go from specific to general:
// the exit status means nothing if the process never started, and a signal is named before a
// negative exit code falls back to the runner's error text.
ServiceError describeStepFailure(const PrivilegedStep& step, const ProcessExit& exit) {
  if (!exit.started) return {"Could not run " + step.argv.front() + ": " + exit.error};
  if (exit.exitCode == 126) return {"The authorization to " + step.what + " was dismissed."};
  if (exit.exitCode == 127) return {"Not authorized to " + step.what + "."};
  if (exit.signal != 0) return {"Could not " + step.what + ": stopped by signal " + std::to_string(exit.signal) + "."};
  if (exit.exitCode < 0) return {"Could not " + step.what + ": " + exit.error};
  return {"Could not " + step.what + " (exit status " + std::to_string(exit.exitCode) + ")."};
}

SystemdHelperService::SystemdHelperService(SystemdHelperSettings settings, SystemdBus& bus, ProcessRunner& runner,
                                           RunLoop& loop)
    : settings_(std::move(settings)), bus_(bus), runner_(runner), loop_(loop) {
  // Checks the member, since the parameter has already been moved from.
  if (!validUnitName(settings_.unitName)) throw std::invalid_argument("not a service unit name: " + settings_.unitName);
}

// Runner callbacks hold only a weak reference to this flag, so one that arrives later finds it
// false or gone and returns before touching the object.
SystemdHelperService::~SystemdHelperService() { *alive_ = false; }

std::optional<std::filesystem::path> SystemdHelperService::buildFolderApp() const {
  if (settings_.buildFolderApp.empty()) return std::nullopt;
  return settings_.buildFolderApp;
}

PrivilegedStep SystemdHelperService::installStep() const {
  if (settings_.buildFolderApp.empty())
    return {"enable the Avrine helper",
            {settings_.pkexec.string(), settings_.setupProgram.string(), "--setup", "enable"}};
  return {"install the Avrine helper",
          {settings_.pkexec.string(), settings_.setupProgram.string(), "--setup", "install", "--app-path",
           settings_.buildFolderApp.string()}};
}

PrivilegedStep SystemdHelperService::removeStep() const {
  return {"remove the Avrine helper",
          {settings_.pkexec.string(), settings_.setupProgram.string(), "--setup", "remove"}};
}

ServiceStatus SystemdHelperService::status() {
  if (operation_) return ServiceStatus::requiresApproval;
  std::error_code ec;
  return helperServiceStatus(readUnitStates(bus_, settings_.unitName),
                             std::filesystem::exists(settings_.setupProgram, ec));
}

std::optional<ServiceError> SystemdHelperService::registerService() {
  // A second registration joins the one under way and hears its result through approvalDecided;
  // during a removal it is refused.
  if (operation_) return operation_->removal ? std::optional(kBusy) : std::nullopt;
  const UnitStates unit = readUnitStates(bus_, settings_.unitName);
  if (!unit.reachable) return kNoSystemd;
  std::error_code ec;
  const bool present = std::filesystem::exists(settings_.setupProgram, ec);
  switch (helperServiceStatus(unit, present)) {
    case ServiceStatus::enabled: return std::nullopt;
    case ServiceStatus::notFound:
      // As systemd did answer, notFound has two causes left: a unit file state that rules the unit
      // out, or neither a unit file nor a setup program.
      if (unit.unitFileState) return ServiceError{"The Avrine helper is masked in systemd."};
      return ServiceError{"The Avrine helper is missing: " + settings_.setupProgram.string()};
    case ServiceStatus::notRegistered:
    case ServiceStatus::requiresApproval: break;
  }
  Operation op;
  op.steps.push_back(installStep());
  start(std::move(op));
  // No error here means only that the step was started; its outcome comes later through finish.
  return std::nullopt;
}

std::optional<ServiceError> SystemdHelperService::registerServiceAtUsersRequest() {
  // Only an enabled unit is handled differently here, because registerService would return for it
  // without running the step.
  if (operation_) return registerService();
  const UnitStates unit = readUnitStates(bus_, settings_.unitName);
  std::error_code ec;
  if (!unit.reachable || helperServiceStatus(unit, std::filesystem::exists(settings_.setupProgram, ec)) !=
                             ServiceStatus::enabled)
    return registerService();
  Operation op;
  op.steps.push_back(installStep());
  start(std::move(op));
  return std::nullopt;
}

void SystemdHelperService::unregisterService(ServiceCompletion completion) {
  if (operation_) return post(std::move(completion), kBusy);
  const UnitStates unit = readUnitStates(bus_, settings_.unitName);
  if (!unit.reachable) return post(std::move(completion), kNoSystemd);
  const bool enabledFile = unit.unitFileState && isEnabledFile(*unit.unitFileState);
  // Both conditions must hold to skip the removal: a disabled unit that is still "active" goes
  // through it, and so does an enabled one that is "inactive".
  if (!enabledFile && (unit.activeState == "inactive" || unit.activeState == "failed")) {
    return post(std::move(completion), std::nullopt);
  }
  Operation op;
  op.removal = true;
  op.steps.push_back(removeStep());
  op.completion = std::move(completion);
  start(std::move(op));
}

void SystemdHelperService::start(Operation op) {
  // Callers make sure no operation is under way, as assigning over one would drop its completion.
  // It is stored before the first step runs, so status answers requiresApproval from then on.
  operation_ = std::move(op);
  runNext();
}

void SystemdHelperService::runNext() {
  // Needs operation_ to be set. A failed step never gets back here, so an empty queue means that
  // all steps succeeded.
  if (operation_->steps.empty()) return finish(std::nullopt);
  PrivilegedStep step = std::move(operation_->steps.front());
  operation_->steps.pop_front();
  // A copy, because the callback keeps the whole step for describeStepFailure, which reads the
  // program name from its argv.
  std::vector<std::string> argv = step.argv;
  runner_.run(std::move(argv), [this, alive = std::weak_ptr<bool>(alive_), step](ProcessExit exit) {
    if (auto a = alive.lock(); !a || !*a) return;
    if (!exit.succeeded()) return finish(describeStepFailure(step, exit));
    runNext();
  });
}

void SystemdHelperService::finish(std::optional<ServiceError> failure) {
  // The operation is taken out and cleared before anyone is told, so a handler that asks for the
  // status or starts another change does not meet the finished one.
  Operation op = std::move(*operation_);
  operation_.reset();
  if (failure) logger().error("helper service: " + failure->description);
  if (op.removal) {
    if (op.completion) op.completion(std::move(failure));
  } else {
    approvalDecided(std::move(failure));
  }
}

void SystemdHelperService::post(ServiceCompletion completion, std::optional<ServiceError> result) {
  // Captures the completion and the result but not this, so the posted call does not depend on the
  // service still existing.
  loop_.post([completion = std::move(completion), result = std::move(result)]() mutable {
    if (completion) completion(std::move(result));
  });
}

}  // namespace avrine
