// estimator-trace SCENARIO HOURS OUT.csv
//
// Records a battery trace for estimator-replay from the simulated battery: runs the scenario (a name
// under resources/scenarios or a path to a scenario file) on a fake clock for HOURS and writes one row
// per sample, at the sampling engine's pace (every 60 s while current flows, else every 300 s), in
// the columns unix_time,mah,max_mah,mv,ma,external,charging.
#include <unistd.h>

#include <cstdio>
#include <filesystem>
#include <fstream>
#include <iostream>
#include <string>

#include "platform/power/sim_battery.h"
#include "shared/core/clock.h"
#include "shared/records/reading.h"

namespace avrine {
namespace {

std::string cell(const std::optional<std::int64_t>& v) { return v ? std::to_string(*v) : std::string(); }

int run(const std::string& scenarioName, double hours, const std::string& outPath) {
  std::string error;
  auto scenario = SimScenario::loadFile(scenarioName, std::filesystem::path(AVRINE_SOURCE_DIR) / "resources", &error);
  if (!scenario) {
    std::cerr << "estimator-trace: " << error << "\n";
    return 1;
  }
  const auto statePath =
      std::filesystem::temp_directory_path() / ("estimator-trace-" + std::to_string(::getpid()) + ".json");
  std::filesystem::remove(statePath);

  std::ofstream out(outPath);
  if (!out) {
    std::cerr << "estimator-trace: cannot write " << outPath << "\n";
    return 1;
  }
  out << "unix_time,mah,max_mah,mv,ma,external,charging\n";
  {
    FakeClock clock(Date::fromUnix(1699948800));  // 2023-11-14 08:00 UTC
    SimBattery battery(*scenario, clock, SimStateFile(statePath));
    const Date end = clock.now() + hours * 3600;
    while (clock.now() <= end) {
      const Reading r = Reading::fromRegistry(battery.readRegistry(), battery.readPowerSource(), clock.now(), false);
      out << static_cast<long long>(r.date.unix()) << ',' << cell(r.mah) << ',' << cell(r.maxMah) << ',' << cell(r.mv)
          << ',' << cell(r.ma) << ',' << (r.external ? 1 : 0) << ',' << (r.charging ? 1 : 0) << '\n';
      clock.advance(r.ma && *r.ma != 0 ? 60 : 300);
    }
  }
  std::filesystem::remove(statePath);
  return out ? 0 : 1;
}

}  // namespace
}  // namespace avrine

int main(int argc, char** argv) {
  if (argc != 4) {
    std::cerr << "usage: estimator-trace SCENARIO HOURS OUT.csv\n";
    return 2;
  }
  return avrine::run(argv[1], std::stod(argv[2]), argv[3]);
}
