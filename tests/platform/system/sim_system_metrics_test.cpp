/*
 * Pins down two ways to feed processor ticks to the simulated metrics: a scripted list read one
 * entry per call, and a steady load computed from a fake clock.
 */
#include "platform/system/sim_system_metrics.h"

#include <gtest/gtest.h>

namespace avrine::test_sim_system_metrics {
namespace {

TEST(SimSystemMetricsTest, ScriptedTicksThenTheLastRepeats) {
  SimSystemMetrics sim;
  EXPECT_EQ(sim.cpuTicks(), std::nullopt);
  sim.scriptTicks({CPUTicks{1, 1, 1, 1}, std::nullopt, CPUTicks{2, 2, 2, 2}});
  EXPECT_EQ(sim.cpuTicks(), (CPUTicks{1, 1, 1, 1}));
  EXPECT_EQ(sim.cpuTicks(), std::nullopt);
  EXPECT_EQ(sim.cpuTicks(), (CPUTicks{2, 2, 2, 2}));
  EXPECT_EQ(sim.cpuTicks(), (CPUTicks{2, 2, 2, 2}));
}

TEST(SimSystemMetricsTest, SteadyLoadFollowsTheClock) {
  FakeClock clock;
  SimSystemMetrics sim;
  sim.setSteadyLoad(clock, 0.25);
  const auto a = *sim.cpuTicks();
  clock.advance(10);
  const auto b = *sim.cpuTicks();
  const double busy = double(b.user + b.system + b.nice) - double(a.user + a.system + a.nice);
  // Ticks are running totals, so only differences count: 10 s add 1000 ticks, 250 of them busy.
  const double total = busy + double(b.idle) - double(a.idle);
  EXPECT_EQ(total, 1000);
  EXPECT_EQ(busy / total, 0.25);
}

}  // namespace
}  // namespace avrine::test_sim_system_metrics
