/*
 * Chooses between real and simulated data sources, and builds one-off JSON reports from them. The
 * two factories decide separately, so one choice can mix simulated sensors with real load figures.
 * Both reports take a first reading, wait for the given interval and read again, since rates need
 * a span of time; an interval of zero or less skips the wait.
 */
#include "app/sensors/sensor_diagnosis.h"

#include <map>
#include <thread>

#include "platform/simstate/sim_state.h"
#include "platform/smc/linux_hwmon_smc.h"
#include "platform/smc/sim_smc.h"
#include "platform/system/linux_system_metrics.h"
#include "platform/system/sim_system_metrics.h"
#include "shared/core/logger.h"

namespace avrine {

SensorBackends makeSensorBackends(const SensorBackendChoice& choice) {
  SensorBackends b;
  std::error_code ec;
  // The error code overload does not throw, so a tree that cannot be examined is treated as
  // absent.
  const bool hwmon = std::filesystem::is_directory(choice.sysRoot / "class" / "hwmon", ec);
  // A present tree wins over `simulatedMachine`; only `simulate` overrides it. With neither flag
  // and no tree, the hardware reader is still used and a log line says there are no sensors.
  if (!choice.simulate && (hwmon || !choice.simulatedMachine)) {
    b.smc = std::make_shared<LinuxHwmonSMC>(choice.sysRoot);
    if (!hwmon) Logger::app().info("sensors: no hardware-monitoring tree, no sensors");
  } else {
    b.smc = std::make_shared<SimSMC>(choice.stateFile.empty() ? SimStateFile::defaultPath() : choice.stateFile);
    b.simulatedSMC = true;
    Logger::app().info(choice.simulate ? "sensors: simulated controller"
                                       : "sensors: no hardware-monitoring tree, simulated controller");
  }
  // Only `simulate` replaces the load figures. A simulated machine without a tree gets the
  // simulated controller but keeps the Linux metrics.
  if (choice.simulate) {
    auto sim = std::make_shared<SimSystemMetrics>();
    sim->setSteadyLoad(SystemClock::shared(), 0.2);
    b.system = std::move(sim);
  } else {
    LinuxSystemMetrics::Options o;
    o.sysRoot = choice.sysRoot;
    b.system = std::make_shared<LinuxSystemMetrics>(std::move(o));
  }
  return b;
}

// Unlike the sensors, usage is simulated as soon as either flag is set, even when a
// hardware-monitoring tree exists.
UsageBackends makeUsageBackends(const SensorBackendChoice& choice, const Clock& clock) {
  UsageBackends b;
  if (choice.simulate || choice.simulatedMachine) {
    b.processes = std::make_unique<SimProcessTable>(clock);
    auto path = std::make_shared<ScriptedPathMonitor>();
    path->deliver(NetworkPath{true, {PathInterfaceType::wifi}, false});
    path->setWifi(WifiLink{-58, 866.7});
    // One object serves as both path monitor and Wi-Fi source, so the connection kind and the
    // signal figures describe the same link.
    b.networkPath = path;
    b.wifi = path;
    // Its link counts what its apps move, so the link's figures and the apps' agree.
    auto traffic = std::make_shared<SimTrafficTool>(clock);
    b.interfaces = std::make_unique<SimLinkReader>(traffic);
    b.traffic = std::move(traffic);
    b.accessories = std::make_unique<SimAccessorySource>(clock);
    return b;
  }
  LinuxProcessTable::Options processes;
  processes.sysRoot = choice.sysRoot;
  // Passed by address, so the clock must outlive the returned backends.
  processes.clock = &clock;
  b.processes = std::make_unique<LinuxProcessTable>(processes);
  LinuxPathMonitor::Options path;
  path.sysRoot = choice.sysRoot;
  b.networkPath = std::make_shared<LinuxPathMonitor>(path);
  b.wifi = std::make_shared<LinuxWifiFigures>();
  b.traffic = std::make_shared<SockDiagTrafficTool>();
  b.accessories = std::make_unique<LinuxAccessorySource>(choice.sysRoot);
  return b;
}

nlohmann::json diagnoseUsage(TopAppsService& apps, PathMonitor& path, WifiFigures* wifi, AccessorySource& accessories,
                             std::chrono::milliseconds interval) {
  const Date now = SystemClock::shared().now();
  // The first result is dropped; this scan gives the second one something to compare with.
  apps.scan(now, 600);
  if (interval.count() > 0) std::this_thread::sleep_for(interval);
  nlohmann::json out = nlohmann::json::object();
  // The second time is computed from the first, not read again: an interval of 1500 ms gives `now`
  // plus 1.5 s, even if the sleep lasted longer.
  out["apps"] = apps.scan(now + interval.count() / 1000.0, 600);
  NetworkPath current;
  // Only news delivered before `cancel` is seen; without any, the default path is reported. The
  // callback refers to a local variable, so the monitor must be stopped before this function
  // returns.
  path.start([&current](const NetworkPath& p) { current = p; });
  path.cancel();
  const NetworkConnection c = NetworkService::connectionOf(current, wifi);
  // Indexed by the enum's value, so the order must follow `NetworkConnection::Kind`.
  static const char* const kinds[] = {"none", "wifi", "ethernet", "other"};
  nlohmann::json connection = {{"kind", kinds[static_cast<int>(c.kind)]}, {"metered", c.metered}};
  if (c.rssi) connection["rssi"] = *c.rssi;
  if (c.mbps) connection["mbps"] = *c.mbps;
  out["connection"] = std::move(connection);
  out["accessories"] = AccessoryBattery::list(accessories.scan());
  return out;
}

nlohmann::json diagnoseSensors(SystemLoadService& service, const SMCTransport* transport,
                               std::chrono::milliseconds interval) {
  // This early reading is discarded; it comes before the wait so that the sample at the end has an
  // earlier point to build on.
  service.cpuBusy();
  ThermalService& thermals = service.thermals();
  // The key lists below are read only once discovery is done, as they could be incomplete before
  // that.
  thermals.waitForDiscovery();
  if (interval.count() > 0) std::this_thread::sleep_for(interval);

  // What the hardware-monitoring tree calls each sensor ("coretemp/Package id 0"); the simulated
  // controller's sensors are numbered by kind.
  std::map<std::string, std::string> labels;
  // The cast gives null for another transport or a null pointer, which leaves `labels` empty.
  if (const auto* hwmon = dynamic_cast<const LinuxHwmonSMC*>(transport))
    for (const auto& sensor : hwmon->sensors()) labels[sensor.key] = sensor.label;
  // A key without a label is named by its position in its own list, counted from one: the second
  // such cpu key becomes "simulated cpu 2".
  const auto named = [&labels](const std::vector<std::string>& keys, const char* kind) {
    nlohmann::json list = nlohmann::json::array();
    for (std::size_t i = 0; i < keys.size(); ++i) {
      const auto label = labels.find(keys[i]);
      list.push_back(label != labels.end() ? label->second
                                           : "simulated " + std::string(kind) + " " + std::to_string(i + 1));
    }
    return list;
  };
  std::vector<std::string> fans;
  for (const auto& fan : thermals.fanKeys()) fans.push_back(fan.actual);
  nlohmann::json sensors = {{"cpu", named(thermals.cpuKeys(), "cpu")},
                            {"gpu", named(thermals.gpuKeys(), "gpu")},
                            {"drive", named(thermals.ssdKeys(), "drive")},
                            {"fan", named(fans, "fan")}};
  return nlohmann::json{{"load", service.sample()}, {"sensors", std::move(sensors)}};
}

}  // namespace avrine
