#include "app/main/seed_history.h"

#include <unistd.h>

#include <algorithm>
#include <cmath>
#include <cstdlib>
#include <map>
#include <string>
#include <vector>

#include "app/sensors/app_naming.h"
#include "platform/power/sim_battery.h"
#include "platform/process/process_table.h"
#include "platform/tools/process_traffic.h"
#include "shared/records/reading.h"

namespace avrine {

namespace {

// The day of the week the seeded past ends on, and when on that day: mid-afternoon, on battery since
// its morning.
constexpr int kEndDay = 1;
constexpr double kEndDayUnplug = 1800;
constexpr double kEndInDay = 13500;

// The end day's draw: the working day's from the step the end falls in, and before that step a
// livelier morning on battery that averages the same draw, so that what the battery has given since it
// left the charger and what it gives at the end are one draw, as the time left and the day's use say.
void addEndDayLoad(SimScenario& week, const SimScenario& workday, double base) {
  auto steady = std::find_if(workday.load.rbegin(), workday.load.rend(), [](auto& s) { return s.at <= kEndInDay; });
  if (steady == workday.load.rend()) return;
  if (steady->at > kEndDayUnplug) {
    const double busier = 1.2 * steady->watts, quieter = 0.8 * steady->watts;
    week.load.push_back({base, busier});
    week.load.push_back({base + (kEndDayUnplug + steady->at) / 2, quieter});
  }
  for (auto step = steady.base() - 1; step != workday.load.end(); ++step) week.load.push_back({base + step->at, step->watts});
}

// The week: the working day scenario on weekdays, each a little different, and weekends mostly
// plugged in with light use.
SimScenario seedWeek(const SimScenario& workday) {
  SimScenario week = workday;
  week.name = "seeded week";
  week.periodSeconds = 7 * 86400;
  week.load.clear();
  week.bursts.clear();
  week.plugged.clear();
  // The day the seeded past ends on draws what the working day draws at its end, so that the battery
  // going on from there draws what its last hours did.
  static constexpr double kDayScale[] = {1.15, 1.0, 0.9, 1.3, 0.8};
  static constexpr double kUnplugDelay[] = {0, kEndDayUnplug, 3600, 0, 5400};
  for (int day = 0; day < 7; ++day) {
    const double base = day * 86400.0;
    if (day < 5) {
      if (day == kEndDay)
        addEndDayLoad(week, workday, base);
      else
        for (const auto& step : workday.load) week.load.push_back({base + step.at, step.watts * kDayScale[day]});
      for (const auto& burst : workday.bursts)
        // Each day's bursts end with its day: the next day's run beside them, never on top of them.
        week.bursts.push_back({burst.every, burst.length, burst.watts * kDayScale[day], base + burst.offset,
                               std::min(base + burst.until, base + 86400.0)});
      for (const auto& p : workday.plugged) week.plugged.push_back({base + p.from, base + p.to});
      // Mornings start on the charger before the day's unplugging.
      if (kUnplugDelay[day] > 0) week.plugged.push_back({base, base + kUnplugDelay[day]});
    } else {
      week.load.push_back({base, 2.5});
      week.load.push_back({base + 36000, 6.5});  // an afternoon away from the desk
      week.load.push_back({base + 46800, 2.0});
      week.plugged.push_back({base, base + 36000});
      week.plugged.push_back({base + 50400, base + 86400});
    }
  }
  std::sort(week.plugged.begin(), week.plugged.end(), [](auto& a, auto& b) { return a.from < b.from; });
  return week;
}

SystemLoad loadFor(const SimBatteryState& s) {
  SystemLoad load;
  load.cpu = std::clamp(s.loadWatts / 25.0, 0.02, 1.0);
  load.load1 = *load.cpu * 8;
  // The builds of the week's hardest afternoon (its fourth day's) run hot enough that the system slows
  // the laptop to cool it.
  const double inWeek = std::fmod(s.time, 7 * 86400.0);
  const bool hardestAfternoon = inWeek >= 3 * 86400.0 + 18000 && inWeek < 3 * 86400.0 + 25200;
  load.thermal = s.loadWatts > 18 ? (hardestAfternoon ? 2 : 1) : 0;
  // Temperatures rise with the draw and level off below the chip's limit, as the fans and the slowing
  // hold them there; the fans stop at their maximum.
  load.cpuTemp = 38 + 62 * (1 - std::exp(-s.loadWatts / 20));
  load.gpuTemp = 35 + 50 * (1 - std::exp(-s.loadWatts / 22));
  load.fanMaxRPM = 5800;
  load.fanRPM = s.loadWatts > 10 ? std::min(*load.fanMaxRPM, 1200 + (s.loadWatts - 10) * 180) : 0;
  return load;
}

// A live battery's days as the past: a week of them when they repeat daily, else the scenario itself.
SimScenario seededScenario(const SimScenario& live) {
  if (live.periodSeconds != 86400) return live;
  SimScenario week = seedWeek(live);
  week.name = live.name;
  return week;
}

// The seeded battery starts fresh at `start`, at the first whole week of its scenario after whatever the
// live battery of the same name has run: the live battery takes up the seeded state where it ends, as
// the later one, and a week's days line up with the scenario's own.
void startAfterLive(const SimScenario& scenario, SimStateFile file, Date start) {
  constexpr double kWeek = 7 * 86400.0;
  SimBatteryState fresh;
  const nlohmann::json contents = file.read();
  const auto saved = contents.find("battery");
  if (saved != contents.end() && saved->is_object() && saved->value("scenario", std::string()) == scenario.name)
    fresh.time = std::ceil(saved->value("time", 0.0) / kWeek + 1e-9) * kWeek;
  fresh.wall = start;
  fresh.mah = scenario.stateOfCharge * scenario.fullChargeMah;
  fresh.temperatureC = scenario.ambientC;
  fresh.full = scenario.stateOfCharge >= 1;
  file.update([&](nlohmann::json& j) {
    nlohmann::json section = fresh;
    section["scenario"] = scenario.name;
    j["battery"] = std::move(section);
  });
}

// The simulated machine's apps as its network scans name them: by the rules that name a live process,
// from the same process table.
const std::map<int, std::string>& seededAppNames() {
  static const std::map<int, std::string> names = [] {
    std::map<int, std::string> out;
    for (const auto& p : SimProcessTable::tableAt(0))
      out[p.pid] = app_naming::appName(app_naming::ProcessFacts{p.pid, p.path, p.arguments, p.cgroup, p.name});
    return out;
  }();
  return names;
}

// The apps' traffic between two moments of the past, summed per app as a scan stores it.
std::vector<AppNetwork> seededAppTraffic(double from, double to) {
  std::map<std::string, AppNetwork> byApp;
  for (const auto& a : SimTrafficTool::appsBetween(from, to)) {
    const auto name = seededAppNames().find(a.pid);
    if (name == seededAppNames().end()) continue;
    AppNetwork& entry = byApp[name->second];
    entry.app = name->second;
    entry.bytesIn += static_cast<std::int64_t>(a.bytesIn);
    entry.bytesOut += static_cast<std::int64_t>(a.bytesOut);
  }
  std::vector<AppNetwork> out;
  for (auto& [name, entry] : byApp)
    if (entry.bytesIn > 0 || entry.bytesOut > 0) out.push_back(std::move(entry));
  return out;
}

}  // namespace

std::optional<SimScenario> seededWeekScenario(const std::filesystem::path& resources, std::string* error) {
  const auto workday = SimScenario::loadFile("workday", resources, error);
  if (!workday) return std::nullopt;
  return seedWeek(*workday);
}

SeedHistoryResult seedHistory(HistoryStore& store, const SeedHistoryOptions& options, Date end) {
  SeedHistoryResult result;
  if (options.days < 1 || options.days > kMaxSeedDays) {
    result.error = "the number of days must be between 1 and " + std::to_string(kMaxSeedDays);
    return result;
  }
  std::string error;
  const auto week =
      options.live ? std::optional(seededScenario(*options.live)) : seededWeekScenario(options.resources, &error);
  if (!week) {
    result.error = "cannot load the workday scenario: " + error;
    return result;
  }
  // A state file of its own unless one is given, so the simulated machine the app runs on is left as it is.
  const auto folder = std::filesystem::temp_directory_path() / ("avrine-seed-" + std::to_string(::getpid()) + "-" +
                                                                std::to_string(static_cast<long long>(end.seconds)));
  const auto stateFile = options.stateFile.empty() ? folder / "state.json" : options.stateFile;
  std::error_code ec;
  std::filesystem::create_directories(stateFile.parent_path(), ec);
  // The battery runs from the start of a week of its scenario, whole weeks and a bit before the end, so
  // that the end falls on a weekday afternoon on battery; only the days asked for are written, the run-up
  // before them is not.
  constexpr double kWeek = 7 * 86400.0, kEndInWeek = kEndDay * 86400.0 + kEndInDay;
  const double asked = options.days * 86400.0;
  const double span = std::max(0.0, std::ceil((asked - kEndInWeek) / kWeek)) * kWeek + kEndInWeek;
  const Date start = end - span;
  const Date written = end - asked;
  SimScenario scenario = *week;
  if (options.endsOnCharger) {
    // In the scenario's time, which starts at `start` or a whole number of its periods later.
    const double endAt = scenario.periodSeconds > 0 ? std::fmod(span, scenario.periodSeconds) : span;
    scenario.plugged.push_back({endAt - options.endsOnCharger->pluggedFor, endAt + 86400});
  }
  if (options.live && !options.stateFile.empty()) startAfterLive(scenario, SimStateFile(stateFile), start);
  {
    FakeClock clock(start);
    SimBattery battery(scenario, clock, SimStateFile(stateFile));
    // Held: charging stops as soon as the charge reaches the hold, looked at every few seconds so that it
    // stops there and not a step beyond.
    std::optional<double> holdAt = options.endsOnCharger ? options.endsOnCharger->holdAt : std::nullopt;
    const Date plugged = end - (options.endsOnCharger ? options.endsOnCharger->pluggedFor : 0.0);
    const auto holdIfThere = [&] {
      if (!holdAt || clock.now() < plugged || battery.state().mah < *holdAt / 100 * scenario.fullChargeMah) return;
      SimStateFile(stateFile).update([](nlohmann::json& j) { j["smc"]["CHTE"] = "01000000"; });
      holdAt.reset();
    };
    double sinceApps = 0;
    // The past's traffic is the live machine's model, whose start is the end of the past: the link moves
    // its apps' bytes and the system's own, and the apps' are stored every five minutes or so, as the
    // scheduled scans store them, over the same samples' time.
    const auto simSeconds = [end](Date t) { return t - end; };
    Date appsFrom = written;  // the run-up before it writes nothing
    for (Date t = start; t <= end; t = t + options.step) {
      for (Date fine = t - options.step + 10; holdAt && fine < t; fine = fine + 10) {
        if (fine < plugged) continue;
        clock.setWall(fine);
        battery.advance();
        holdIfThere();
      }
      clock.setWall(t);
      battery.advance();
      holdIfThere();
      const auto& s = battery.state();
      if (t < written) continue;
      Sample sample;
      sample.reading = Reading::fromRegistry(battery.readRegistry(), battery.readPowerSource(), t, false);
      sample.load = loadFor(s);
      const InterfaceBytes link = SimTrafficTool::linkBetween(simSeconds(t - options.step), simSeconds(t));
      sample.network = NetworkDelta{static_cast<std::int64_t>(link.bytesIn), static_cast<std::int64_t>(link.bytesOut),
                                    0, 0, options.step};
      store.record(std::move(sample));
      ++result.samples;
      if (t - appsFrom >= 300) {
        store.insertAppNet(seededAppTraffic(simSeconds(appsFrom), simSeconds(t)), t);
        appsFrom = t;
      }
      // Only time on battery counts: a stretch on the charger charges no app's energy to the battery.
      if (s.external) continue;
      sinceApps += options.step;
      if (sinceApps >= 300) {
        const double joules = s.loadWatts * sinceApps;
        store.insertAppUsage({{"firefox", joules * 0.34},
                              {"code", joules * 0.22},
                              {"thunderbird", joules * 0.09},
                              {"gnome-shell", joules * 0.08},
                              {"pipewire", joules * 0.03}},
                             t);
        sinceApps = 0;
      }
    }
    // A failed write is logged by the store; the rows that were written stay.
    store.waitIdle();
  }
  if (options.stateFile.empty()) std::filesystem::remove_all(folder, ec);
  return result;
}

}  // namespace avrine
