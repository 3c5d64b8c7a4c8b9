/*
 * Builds the app's container around simulated hardware, a clock set by the caller and a folder of
 * its own. The constructor seeds the main history store first, then fills an AppPlatform with
 * pointers to the machine's members, moves it into the container and takes three samples. Further
 * stores, ending in another charger state or at another time, are seeded on first request and kept
 * in maps. Loads finish on the stores and land through the manual loop, so settle() has to run
 * before their results are read.
 */
#include "app/shots/simulated_machine.h"

#include <fstream>
#include <stdexcept>

#include "app/main/seed_history.h"
#include "app/sensors/sensor_diagnosis.h"
#include "platform/net/network_path.h"
#include "platform/power/linux_power_source.h"
#include "platform/process/process_control.h"
#include "platform/process/process_table.h"
#include "shared/l10n/l10n.h"

namespace avrine {

SimulatedMachine::SimulatedMachine(Date now, int days, const std::filesystem::path& dir, Live live)
    : clock(now), folder(dir), seededDays(days) {
  std::filesystem::create_directories(folder);
  const auto resources = L10n::resourceDirectory();
  AppPlatform p;
  p.defaults = &defaults;
  p.appGroup = &appGroup;
  // The in-memory defaults set above stay in use unless JSON files are asked for. The choice has
  // to be made before `p` is moved into the container.
  if (live.jsonFiles) {
    fileDefaults = makeStandardDefaults(folder / "config");
    fileAppGroup = makeAppGroupDefaults(folder / "config");
    p.defaults = fileDefaults.get();
    p.appGroup = fileAppGroup.get();
  }
  p.mainLoop = &loop;
  p.clock = &clock;
  std::string error;
  auto week = seededWeekScenario(resources, &error);
  if (!week) throw std::runtime_error(error);
  {
    // The past first, on a store of its own that is closed before the app's opens the same file.
    HistoryStore seedStore(folder / "avrine.sqlite", loop, clock);
    SeedHistoryOptions options;
    options.days = days;
    options.resources = resources;
    options.stateFile = folder / "state.json";
    const auto seeded = seedHistory(seedStore, options, now);
    if (!seeded.error.empty()) throw std::runtime_error(seeded.error);
  }
  if (live.sysfsRoot.empty())
    p.powerSource = std::make_unique<SimBattery>(*week, clock, SimStateFile(folder / "state.json"));
  else
    p.powerSource = std::make_unique<LinuxPowerSource>(live.sysfsRoot);
  p.powerEvents = &powerEvents;
  SensorBackendChoice sensors;
  sensors.simulate = true;
  auto backends = makeSensorBackends(sensors);
  p.system = backends.system;
  p.smc = backends.smc;
  // Runs the work on the calling thread before returning, so settle() has no thermal work on
  // another thread to wait for.
  p.thermalBackground = [](std::function<void()> work) { work(); };
  p.helperDaemon = &helperDaemon;
  p.loginItem = &loginItem;
  p.helperConnector = unixSocketHelperConnector(io, HelperClientSettings::defaults());
  // The apps the quit buttons find running are the simulated machine's, never this computer's.
  p.quitterProcesses = std::make_unique<SimProcessTable>(clock);
  // Built on the table `p` already holds, so it has to follow it. Moving `p` later hands on the
  // pointer and leaves the table at its address.
  p.processControl = std::make_unique<SimProcessControl>(*p.quitterProcesses);
  p.chargeHardware = {.chargeLight = true, .lowPowerProfile = "power-saver", .lowPowerSwitch = "powerprofilesctl"};
  p.notifications = &notifications;
  p.widgets = &widgets;
  p.historyURL = folder / "avrine.sqlite";
  p.sysfsRoot = folder / "sys";
  // Its apps, named from its own process table as the laptop's desktop names them, their traffic and the
  // Wi-Fi link that carries it, counted on its own clock.
  p.processes = std::make_unique<SimProcessTable>(clock);
  // The link reader and p.traffic share this one tool. The reader gets its copy before the move
  // below empties the pointer.
  auto traffic = std::make_shared<SimTrafficTool>(clock);
  p.interfaces = std::make_unique<SimLinkReader>(traffic);
  p.traffic = std::move(traffic);
  // On Wi-Fi through wlan0, with a signal and a link rate, as a laptop on a desk is.
  auto path = std::make_shared<ScriptedPathMonitor>();
  path->deliver({true, {PathInterfaceType::wifi}, false});
  path->setWifi(WifiLink{-58, 866});
  p.networkPath = path;
  p.wifi = path;
  if (live.wifiFigures) {
    std::filesystem::create_directories(folder / "proc" / "net");
    // The temporary stream closes at the end of the statement, so the file is complete before
    // LinuxWifiFigures is made.
    std::ofstream(folder / "proc" / "net" / "wireless")
        << "Inter-| sta-|   Quality        |   Discarded packets               | Missed | WE\n"
           " face | tus | link level noise |  nwid  crypt   frag  retry   misc | beacon | 22\n"
           "wlan0: 0000   52.  -58.  -256        0      0      0      0      0        0\n";
    p.wifi = std::make_shared<LinuxWifiFigures>(folder / "proc");
  }
  container = std::make_unique<AppContainer>(std::move(p));
  // The clock moves before each sample, so the three fall 60, 120 and 180 after `now`. The store
  // is drained before the loop runs, so that what it has finished can land in the same round.
  for (int i = 0; i < 3; ++i) {
    clock.advance(60);
    container->monitor().sample();
    container->history().waitIdle();
    loop.runPending();
  }
}

HistoryStore& SimulatedMachine::pastOnCharger(double pluggedFor, std::optional<double> holdAt) {
  // No hold is keyed as -1, which keeps plain charging apart from a hold at, say, 80. operator[]
  // has already added the empty entry, so the first file name ends in 1.
  auto& store = pastsOnCharger[{pluggedFor, holdAt.value_or(-1)}];
  if (store) return *store;
  SeedHistoryOptions options;
  options.endsOnCharger = SeedHistoryOptions::OnCharger{pluggedFor, holdAt};
  store = seededPast("past-on-charger-" + std::to_string(pastsOnCharger.size()), options, clock.now());
  return *store;
}

std::unique_ptr<HistoryStore> SimulatedMachine::seededPast(const std::string& name, SeedHistoryOptions options,
                                                           Date end) {
  auto store = std::make_unique<HistoryStore>(folder / (name + ".sqlite"), loop, clock);
  // Overwrites whatever days the caller set, so these pasts are seeded with the same number of
  // days as the main store.
  options.days = seededDays;
  options.resources = L10n::resourceDirectory();
  const auto seeded = seedHistory(*store, options, end);
  if (!seeded.error.empty()) throw std::runtime_error(seeded.error);
  return store;
}

HistoryStore& SimulatedMachine::pastUntil(Date end) {
  auto& store = pastsUntil[end.seconds];
  if (store) return *store;
  store = seededPast("past-until-" + std::to_string(pastsUntil.size()), {}, end);
  return *store;
}

void SimulatedMachine::settle() {
  // Goes round until a pass over the loop runs nothing: a callback that starts another load makes
  // runPending() return more than 0, and the stores are waited for again.
  do {
    container->history().waitIdle();
    for (auto& [kind, past] : pastsOnCharger) past->waitIdle();
    for (auto& [end, past] : pastsUntil) past->waitIdle();
  } while (loop.runPending() > 0);
  // Flushed last, since the callbacks just run may have changed settings. Both pointers are null
  // without Live::jsonFiles.
  for (JsonFileDefaults* file : {fileDefaults.get(), fileAppGroup.get()})
    if (file) file->flush();
}

}  // namespace avrine
