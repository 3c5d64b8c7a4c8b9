#pragma once

#include <filesystem>
#include <functional>
#include <optional>
#include <string>

// A service that the system starts on the app's behalf: the app's own login item or the privileged
// helper daemon. The app registers it, removes it, reads its status and sends the user to where a
// registration is approved.
namespace avrine {

enum class ServiceStatus { notRegistered, enabled, requiresApproval, notFound };

const char* toString(ServiceStatus status);

// Why an operation failed; `description` is the text shown to the user and logged.
struct ServiceError {
  std::string description;
  bool operator==(const ServiceError&) const = default;
};

using ServiceCompletion = std::function<void(std::optional<ServiceError>)>;

// Every operation runs on the main thread.
class Service {
 public:
  virtual ~Service() = default;

  // Reads the status afresh.
  virtual ServiceStatus status() = 0;

  // Asks for the service to be registered. A registration that now waits for the user's approval is
  // reported by status() as requiresApproval; whether that wait itself counts as a failure is the
  // backend's (the system's) answer.
  virtual std::optional<ServiceError> registerService() = 0;

  // Asks for the service to be registered because the user pressed for it (an Install button), also when it
  // is enabled already: where the service manager can set it up anew it does, so that a running service left
  // serving something else (another build of the app, another user) comes to serve this app, or says why
  // not. Elsewhere the same as registerService(). The app never calls it by itself: it may bring up an
  // authorization prompt.
  virtual std::optional<ServiceError> registerServiceAtUsersRequest() { return registerService(); }

  // Asks for the service to be removed. `completion` runs exactly once on the main thread, never
  // before this returns, with the failure if there was one (a removal still waiting when its service
  // is destroyed is dropped with it).
  virtual void unregisterService(ServiceCompletion completion) = 0;

  // Brings up the place where the user approves a registration (nothing where approval is asked for
  // by the operation itself).
  virtual void openApprovalSettings() = 0;

  // Whether the user approves a waiting registration in the system's settings (where
  // openApprovalSettings() leads), rather than in a prompt that the registration brings up by itself.
  virtual bool approvesInSettings() const { return true; }

  // The app a registration makes the service serve when it installs the service from a build folder
  // (the running build); nothing where the service comes installed.
  virtual std::optional<std::filesystem::path> buildFolderApp() const { return std::nullopt; }

  // Called on the main thread when a registration that waited for approval has been decided, with
  // the failure if it was refused or failed; the status may have changed. Optional.
  void setApprovalHandler(ServiceCompletion handler) { approvalHandler_ = std::move(handler); }

 protected:
  void approvalDecided(std::optional<ServiceError> failure) {
    if (approvalHandler_) approvalHandler_(std::move(failure));
  }

 private:
  ServiceCompletion approvalHandler_;
};

}  // namespace avrine
