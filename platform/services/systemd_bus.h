#pragma once

#include <optional>
#include <string>

namespace avrine {

// One answer of systemd on the system bus: the value, or the D-Bus error name.
struct BusAnswer {
  std::optional<std::string> value;
  std::string error;  // empty with a value
  bool operator==(const BusAnswer&) const = default;
};

// The two questions the helper service asks systemd. Kept apart from their reading so that the
// reading can be tried against scripted answers.
class SystemdBus {
 public:
  virtual ~SystemdBus() = default;
  // org.freedesktop.systemd1.Manager.GetUnitFileState: "enabled", "disabled", "masked", ...
  virtual BusAnswer unitFileState(const std::string& unit) = 0;
  // The ActiveState of the loaded unit (Manager.GetUnit, then the Unit's property).
  virtual BusAnswer activeState(const std::string& unit) = 0;
};

// Talks to systemd over the system bus with sd-bus, a fresh connection per question (so a restarted
// bus is no concern) and a short time-out (the questions are asked on the main thread).
class SdBusSystemd final : public SystemdBus {
 public:
  explicit SdBusSystemd(double timeoutSeconds = 2.0) : timeout_(timeoutSeconds) {}
  BusAnswer unitFileState(const std::string& unit) override;
  BusAnswer activeState(const std::string& unit) override;

  static constexpr const char* noServerError = "org.freedesktop.DBus.Error.NoServer";

 private:
  double timeout_;
};

// What systemd knows of one unit.
struct UnitStates {
  bool reachable = false;                    // systemd answered
  std::optional<std::string> unitFileState;  // none: no such unit file is installed
  std::string activeState = "inactive";      // "inactive" also when the unit is not loaded
  bool operator==(const UnitStates&) const = default;
};

UnitStates readUnitStates(SystemdBus& bus, const std::string& unit);

}  // namespace avrine
