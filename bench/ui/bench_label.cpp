// The tray label while charging: one cycle of the fill animation (eleven steps, 0.3 s apart), each step
// as the app takes it (the content, the icon at three sizes, the accessible name, the tooltip, the look
// handed to the tray item). The first cycle draws the steps' icons; later cycles find them drawn. Its
// floor: eleven refreshes of a step whose look is unchanged (the label recomputed without drawing).

#include <benchmark/benchmark.h>

#include "app/core/app_container.h"
#include "app/ui/menubar/tray/menu_bar_label.h"
#include "bench/support/floors.h"
#include "bench/support/seeded_machine.h"

namespace avrine {
namespace {

constexpr const char* kName = "bench_label";

Estimate charging(Date now) {
  Estimate e;
  e.state = PowerState::charging;
  e.fraction = 0.62;
  e.to80 = now + 1800;
  e.full = now + 6300;
  return e;
}

// The label on a run loop of its own, so that only its animation runs: the machine's sampling engine,
// whose loop is never advanced here, leaves the charging estimate as it is.
struct Label {
  SimulatedMachine& machine = bench::seededMachine(kName);
  FakeClock clock{machine.clock.now()};
  ManualRunLoop loop{clock};
  SimStatusItem item;
  std::unique_ptr<MenuBarLabelView> view;

  Label() {
    machine.container->monitor().estimate.set(charging(clock.now()));
    MenuBarLabelView::Inputs in{machine.container->monitor(),
                                machine.container->settings(),
                                loop,
                                clock,
                                [] { return false; },
                                [] { return std::string("Charging"); },
                                [] { return 2.0; }};
    view = std::make_unique<MenuBarLabelView>(std::move(in), item);
  }
  void cycle() {
    for (int i = 0; i < MenuBarLabel::kFrames; ++i) loop.advance(MenuBarLabel::kFrameInterval);
  }
};

void BM_ChargingLabelFirstCycle(benchmark::State& state) {
  for (auto _ : state) {
    state.PauseTiming();
    Label label;
    state.ResumeTiming();
    label.cycle();
    state.PauseTiming();
    label.view.reset();
    state.ResumeTiming();
  }
}
BENCHMARK(BM_ChargingLabelFirstCycle)->Unit(benchmark::kMillisecond);

void BM_ChargingLabelLaterCycle(benchmark::State& state) {
  Label label;
  label.cycle();
  const int before = label.item.updates();
  for (auto _ : state) label.cycle();
  state.counters["looks_per_cycle"] =
      static_cast<double>(label.item.updates() - before) / static_cast<double>(state.iterations());
}
BENCHMARK(BM_ChargingLabelLaterCycle)->Unit(benchmark::kMillisecond);

// Eleven refreshes of the charging label at one step, whose look stays as it is: the label recomputed,
// nothing drawn and nothing handed to the tray.
void BM_UnchangedLabelElevenTimes(benchmark::State& state) {
  Label label;
  label.cycle();
  for (auto _ : state)
    for (int i = 0; i < MenuBarLabel::kFrames; ++i) label.view->refresh();
}
BENCHMARK(BM_UnchangedLabelElevenTimes)->Unit(benchmark::kMillisecond);

}  // namespace
}  // namespace avrine

int main(int argc, char** argv) {
  const int status =
      avrine::bench::runWithFloors(argc, argv,
                                   {{"BM_ChargingLabelLaterCycle", "BM_UnchangedLabelElevenTimes"},
                                    {"BM_ChargingLabelFirstCycle", "BM_UnchangedLabelElevenTimes"}});
  avrine::bench::removeSeededFolder(avrine::kName);
  return status;
}
