#include "platform/services/systemd_helper_service.h"

#include <cctype>
#include <cstdlib>
#include <fstream>
#include <sstream>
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

bool validUnitName(const std::string& name) {
  static constexpr std::string_view suffix = ".service";
  if (name.size() <= suffix.size() || name.size() > 255 || name.front() == '-' || name.front() == '.') return false;
  if (name.compare(name.size() - suffix.size(), suffix.size(), suffix) != 0) return false;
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

std::optional<std::string> contents(const std::filesystem::path& p) {
  std::ifstream in(p, std::ios::binary);
  if (!in) return std::nullopt;
  std::stringstream ss;
  ss << in.rdbuf();
  return ss.str();
}

}  // namespace

ServiceStatus helperServiceStatus(const UnitStates& unit, bool unitSourcePresent) {
  if (!unit.reachable) return ServiceStatus::notFound;
  if (!unit.unitFileState) return unitSourcePresent ? ServiceStatus::notRegistered : ServiceStatus::notFound;
  const std::string& file = *unit.unitFileState;
  if (file == "masked" || file == "masked-runtime" || file == "bad") return ServiceStatus::notFound;
  return isEnabledFile(file) && isRunning(unit.activeState) ? ServiceStatus::enabled : ServiceStatus::notRegistered;
}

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
  if (!validUnitName(settings_.unitName)) throw std::invalid_argument("not a service unit name: " + settings_.unitName);
}

SystemdHelperService::~SystemdHelperService() { *alive_ = false; }

PrivilegedStep SystemdHelperService::installStep() const {
  return {"install the Avrine helper",
          {settings_.pkexec.string(), settings_.install.string(), "-m", "0644", "-T", "--",
           settings_.unitSource.string(), (settings_.unitDirectory / settings_.unitName).string()}};
}

std::string allowedUserDropIn(unsigned uid) {
  return "[Service]\nEnvironment=AVRINE_HELPER_ALLOWED_UID=" + std::to_string(uid) + "\n";
}

std::filesystem::path SystemdHelperService::installedDropIn() const {
  return settings_.unitDirectory / (settings_.unitName + ".d") / "allowed-user.conf";
}

std::filesystem::path SystemdHelperService::stagedDropIn() const {
  return settings_.stagingDirectory / (settings_.unitName + "-allowed-user.conf");
}

PrivilegedStep SystemdHelperService::allowUserStep() const {
  return {"allow you to use the Avrine helper",
          {settings_.pkexec.string(), settings_.install.string(), "-D", "-m", "0644", "-T", "--",
           stagedDropIn().string(), installedDropIn().string()}};
}

PrivilegedStep SystemdHelperService::enableStep() const {
  return {"enable and start the Avrine helper",
          {settings_.pkexec.string(), settings_.systemctl.string(), "enable", "--now", "--", settings_.unitName}};
}

PrivilegedStep SystemdHelperService::disableStep() const {
  return {"stop and disable the Avrine helper",
          {settings_.pkexec.string(), settings_.systemctl.string(), "disable", "--now", "--", settings_.unitName}};
}

ServiceStatus SystemdHelperService::status() {
  if (operation_) return ServiceStatus::requiresApproval;
  return helperServiceStatus(readUnitStates(bus_, settings_.unitName), std::filesystem::exists(settings_.unitSource));
}

std::optional<ServiceError> SystemdHelperService::registerService() {
  if (operation_) return operation_->removal ? std::optional(kBusy) : std::nullopt;
  const UnitStates unit = readUnitStates(bus_, settings_.unitName);
  if (!unit.reachable) return kNoSystemd;
  const bool shipped = std::filesystem::exists(settings_.unitSource);
  switch (helperServiceStatus(unit, shipped)) {
    case ServiceStatus::enabled: return std::nullopt;
    case ServiceStatus::notFound:
      if (unit.unitFileState) return ServiceError{"The Avrine helper is masked in systemd."};
      return ServiceError{"The Avrine helper’s unit file is missing: " + settings_.unitSource.string()};
    case ServiceStatus::notRegistered:
    case ServiceStatus::requiresApproval: break;
  }
  Operation op;
  if (shipped && !installedUnitMatchesSource()) op.steps.push_back(installStep());
  const std::string dropIn = allowedUserDropIn(settings_.allowedUid);
  if (contents(installedDropIn()) != dropIn) {
    if (settings_.stagingDirectory.empty()) {
      // A fresh folder only this user can write, so that what root installs is what was written here.
      std::string folder = (std::filesystem::temp_directory_path() / "avrine-helper-XXXXXX").string();
      if (!::mkdtemp(folder.data())) return ServiceError{"Could not prepare the Avrine helper’s settings."};
      settings_.stagingDirectory = folder;
    }
    std::error_code ec;
    std::filesystem::create_directories(settings_.stagingDirectory, ec);
    std::ofstream out(stagedDropIn(), std::ios::trunc);
    out << dropIn;
    out.close();
    if (!out)
      return ServiceError{"Could not prepare the Avrine helper’s settings in " + settings_.stagingDirectory.string() +
                          "."};
    op.steps.push_back(allowUserStep());
  }
  op.steps.push_back(enableStep());
  start(std::move(op));
  return std::nullopt;
}

void SystemdHelperService::unregisterService(ServiceCompletion completion) {
  if (operation_) return post(std::move(completion), kBusy);
  const UnitStates unit = readUnitStates(bus_, settings_.unitName);
  if (!unit.reachable) return post(std::move(completion), kNoSystemd);
  const bool enabledFile = unit.unitFileState && isEnabledFile(*unit.unitFileState);
  if (!enabledFile && (unit.activeState == "inactive" || unit.activeState == "failed")) {
    return post(std::move(completion), std::nullopt);
  }
  Operation op;
  op.removal = true;
  op.steps.push_back(disableStep());
  op.completion = std::move(completion);
  start(std::move(op));
}

bool SystemdHelperService::installedUnitMatchesSource() const {
  const auto installed = contents(settings_.unitDirectory / settings_.unitName);
  return installed && installed == contents(settings_.unitSource);
}

void SystemdHelperService::start(Operation op) {
  operation_ = std::move(op);
  runNext();
}

void SystemdHelperService::runNext() {
  if (operation_->steps.empty()) return finish(std::nullopt);
  PrivilegedStep step = std::move(operation_->steps.front());
  operation_->steps.pop_front();
  std::vector<std::string> argv = step.argv;
  runner_.run(std::move(argv), [this, alive = std::weak_ptr<bool>(alive_), step](ProcessExit exit) {
    if (auto a = alive.lock(); !a || !*a) return;
    if (!exit.succeeded()) return finish(describeStepFailure(step, exit));
    runNext();
  });
}

void SystemdHelperService::finish(std::optional<ServiceError> failure) {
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
  loop_.post([completion = std::move(completion), result = std::move(result)]() mutable {
    if (completion) completion(std::move(result));
  });
}

}  // namespace avrine
