// estimator-trace SCENARIO HOURS OUT.csv [--sleep FROM-TO]...
//
// Records a battery trace for estimator-replay from the simulated battery: runs the scenario (a name
// under resources/scenarios or a path to a scenario file) on a fake clock for HOURS and writes one row
// per sample, at the sampling engine's pace (every 60 s while current flows, else every 300 s), in
// the columns unix_time,mah,max_mah,mv,ma,external,charging. Each --sleep FROM-TO (hours from the start)
// is a sleep: no sample is taken from FROM until TO, while the battery drains at the scenario's load.
#include <unistd.h>

#include <algorithm>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <iostream>
#include <string>
#include <vector>

#include "platform/power/sim_battery.h"
#include "shared/core/clock.h"
#include "shared/records/reading.h"
#include "avrine_source_dir.h"

namespace avrine {
namespace {

std::string cell(const std::optional<std::int64_t>& v) { return v ? std::to_string(*v) : std::string(); }

struct Sleep {
  double from = 0;  // s from the start
  double to = 0;
};

int run(const std::string& scenarioName, double hours, const std::string& outPath, const std::vector<Sleep>& sleeps) {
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
    const Date start = clock.now();
    const Date end = clock.now() + hours * 3600;
    while (clock.now() <= end) {
      const double at = clock.now() - start;
      if (auto s =
              std::find_if(sleeps.begin(), sleeps.end(), [&](const Sleep& s) { return at >= s.from && at < s.to; });
          s != sleeps.end()) {
        clock.advance(s->to - at);
        continue;
      }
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
  std::vector<avrine::Sleep> sleeps;
  bool ok = argc >= 4;
  for (int i = 4; ok && i < argc; i += 2) {
    double from = 0, to = 0;
    ok = std::string(argv[i]) == "--sleep" && i + 1 < argc && std::sscanf(argv[i + 1], "%lf-%lf", &from, &to) == 2 &&
         from >= 0 && to > from;
    sleeps.push_back({from * 3600, to * 3600});
  }
  if (!ok) {
    std::cerr << "usage: estimator-trace SCENARIO HOURS OUT.csv [--sleep FROM-TO]...\n";
    return 2;
  }
  return avrine::run(argv[1], std::stod(argv[2]), argv[3], sleeps);
}
