// The cost of the sensor discovery (two controller calls per key, up to 5000 keys, once per run) and of
// the per-sample read (at most 16 CPU and 8 GPU keys, the SSD keys and two calls per fan).
//
// Floors, on the same simulated controller: for the discovery, the calls it makes in a plain loop (the
// connection opened, "#KEY"'s information and value for the key count, then for each index the key at
// that index and that key's information, the connection closed); for the read, the same value reads of
// the same keys (those the discovery chose, in the order the read makes them) in a plain loop. Both in
// CPU over all threads.
#include <benchmark/benchmark.h>

#include <algorithm>
#include <bit>
#include <cstdio>
#include <vector>

#include "app/sensors/thermal_service.h"
#include "bench/support/floors.h"
#include "platform/smc/sim_smc.h"
#include "shared/core/logger.h"
#include "shared/smc/smc_block.h"

namespace {

using avrine::SimSMC;
using avrine::SMCBlockReader;
using avrine::SMCCallBlock;
using avrine::SMCCommand;
using avrine::ThermalService;

// The standard table padded with keys of no interest up to `total` keys.
std::shared_ptr<SimSMC> tableOf(int total) {
  auto sim = std::make_shared<SimSMC>();
  for (int i = static_cast<int>(sim->keys().size()); i < total; ++i) {
    char key[5];
    std::snprintf(key, sizeof key, "Z%03x", i);
    sim->setKey(key, "ui8 ", {0});
  }
  return sim;
}

void runNow(std::function<void()> task) { task(); }

// The discovery logs a line each time; a benchmark has no use for them.
struct Quiet : avrine::LogSink {
  void write(avrine::LogLevel, std::string_view, std::string_view, std::string_view) override {}
};
const bool quiet = (avrine::Logger::setSink(std::make_shared<Quiet>()), true);

constexpr std::uint32_t code(const char (&key)[5]) {
  return std::uint32_t(std::uint8_t(key[0])) << 24 | std::uint32_t(std::uint8_t(key[1])) << 16 |
         std::uint32_t(std::uint8_t(key[2])) << 8 | std::uint32_t(std::uint8_t(key[3]));
}

// One call; true when the controller took it, its answer in `out`.
bool ask(SimSMC& sim, const SMCCallBlock& in, SMCCallBlock& out) {
  return sim.call(avrine::kSMCStructSelector, in, out) == avrine::kSmcSuccess &&
         SMCBlockReader(out).result() == avrine::smc_result::success;
}

void BM_Discovery(benchmark::State& state) {
  auto sim = tableOf(static_cast<int>(state.range(0)));
  for (auto _ : state) {
    ThermalService service(sim, runNow);
    benchmark::DoNotOptimize(service.cpuKeys().size());
  }
  state.SetItemsProcessed(state.iterations() * state.range(0));
}
BENCHMARK(BM_Discovery)->Arg(500)->Arg(5000)->Unit(benchmark::kMillisecond)->MeasureProcessCPUTime();

void BM_DiscoveryFloor(benchmark::State& state) {
  auto sim = tableOf(static_cast<int>(state.range(0)));
  SMCCallBlock out{};
  for (auto _ : state) {
    if (sim->open() != avrine::kSmcSuccess) return state.SkipWithError("the controller did not open");
    std::uint32_t count = 0, floats = 0;
    if (ask(*sim, avrine::makeSMCRequest(SMCCommand::readKeyInfo, code("#KEY")), out) &&
        ask(*sim, avrine::makeSMCRequest(SMCCommand::readBytes, code("#KEY"), SMCBlockReader(out).dataSize()), out)) {
      const auto bytes = SMCBlockReader(out).bytes();
      count = std::uint32_t(bytes[0]) << 24 | std::uint32_t(bytes[1]) << 16 | std::uint32_t(bytes[2]) << 8 | bytes[3];
    }
    for (std::uint32_t i = 0; i < std::min(count, ThermalService::kMaxKeys); ++i) {
      if (!ask(*sim, avrine::makeSMCRequest(SMCCommand::keyAtIndex, 0, 0, i), out)) continue;
      if (ask(*sim, avrine::makeSMCRequest(SMCCommand::readKeyInfo, SMCBlockReader(out).key()), out) &&
          SMCBlockReader(out).dataType() == code("flt "))
        ++floats;
    }
    sim->close();
    benchmark::DoNotOptimize(floats);
  }
  state.SetItemsProcessed(state.iterations() * state.range(0));
}
BENCHMARK(BM_DiscoveryFloor)->Arg(500)->Arg(5000)->Unit(benchmark::kMillisecond)->MeasureProcessCPUTime();

void BM_Read(benchmark::State& state) {
  ThermalService service(tableOf(0), runNow);
  for (auto _ : state) benchmark::DoNotOptimize(service.read());
}
BENCHMARK(BM_Read)->Unit(benchmark::kMicrosecond)->MeasureProcessCPUTime();

void BM_ReadFloor(benchmark::State& state) {
  auto sim = tableOf(0);
  ThermalService service(sim, runNow);  // only for the keys its discovery chose; the loop reads them itself
  std::vector<std::uint32_t> keys;
  for (const auto& fan : service.fanKeys())
    for (const auto& key : {fan.actual, fan.max}) keys.push_back(*avrine::smcKeyCode(key));
  for (const auto& list : {service.cpuKeys(), service.gpuKeys(), service.ssdKeys()})
    for (const auto& key : list) keys.push_back(*avrine::smcKeyCode(key));
  SMCCallBlock out{};
  for (auto _ : state) {
    float hottest = 0;
    for (const std::uint32_t key : keys)
      if (ask(*sim, avrine::makeSMCRequest(SMCCommand::readBytes, key, 4), out)) {
        const auto b = SMCBlockReader(out).bytes();
        hottest = std::max(hottest, std::bit_cast<float>(std::uint32_t(b[0]) | std::uint32_t(b[1]) << 8 |
                                                         std::uint32_t(b[2]) << 16 | std::uint32_t(b[3]) << 24));
      }
    benchmark::DoNotOptimize(hottest);
  }
  state.counters["reads"] = static_cast<double>(keys.size());
}
BENCHMARK(BM_ReadFloor)->Unit(benchmark::kMicrosecond)->MeasureProcessCPUTime();

}  // namespace

int main(int argc, char** argv) {
  using avrine::bench::Measure;
  return avrine::bench::runWithFloors(
      argc, argv,
      {{"BM_Discovery/500/process_time", "BM_DiscoveryFloor/500/process_time", Measure::cpu},
       {"BM_Discovery/5000/process_time", "BM_DiscoveryFloor/5000/process_time", Measure::cpu},
       {"BM_Read/process_time", "BM_ReadFloor/process_time", Measure::cpu}});
}
