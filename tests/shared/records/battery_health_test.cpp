/*
 * Runs BatteryHealth::assess under the standard policy over a table of health records and compares
 * the whole verdict, numbers included. A condition text other than normal or good is decided
 * first, and after it come low capacity, the cycle count against the design count, and last normal
 * or unknown.
 */
#include "shared/records/battery_health.h"

#include <gtest/gtest.h>

namespace avrine::test_battery_health {
namespace {

using V = ServiceVerdict;

TEST(ServiceVerdictTest, FirstApplicableRuleWins) {
  struct Row {
    const char* name;
    BatteryHealth health;
    V expected;
  };
  // Nearing begins at 85 % of the design count: 850 of 1000 or 510 of a reported 600, while 849 of
  // 1000 is still normal. An absent or zero design count is taken as 1000, and the verdict carries
  // that replaced number. One known value, capacity or cycles, is enough for normal instead of
  // unknown.
  const Row rows[] = {
      {"normal condition with blanks and few cycles", {0.95, 400, 1000, {}, {}, " normal "}, V::makeNormal()},
      {"good in any case is normal", {0.95, 400, 1000, {}, {}, "\tGOOD"}, V::makeNormal()},
      {"other condition wins over everything",
       {0.5, 2000, 1000, {}, {}, "  Service Recommended "},
       V::makeCondition("Service Recommended")},
      {"condition of blanks only is ignored", {0.95, 10, 1000, {}, {}, "  "}, V::makeNormal()},
      {"low capacity with few cycles", {0.79, 10, 1000, {}, {}, {}}, V::makeLowCapacity()},
      {"capacity at the floor is fine", {0.8, 10, 1000, {}, {}, {}}, V::makeNormal()},
      {"nearing at 85 %", {0.9, 850, 1000, {}, {}, {}}, V::makeNearingCycles(850, 1000)},
      {"just below nearing", {0.9, 849, 1000, {}, {}, {}}, V::makeNormal()},
      {"past at the design count", {0.9, 1000, 1000, {}, {}, {}}, V::makePastCycles(1000, 1000)},
      {"reported design 0 is replaced", {0.9, 1000, 0, {}, {}, {}}, V::makePastCycles(1000, 1000)},
      {"no design reported", {0.9, 900, {}, {}, {}, {}}, V::makeNearingCycles(900, 1000)},
      {"reported design used", {0.9, 510, 600, {}, {}, {}}, V::makeNearingCycles(510, 600)},
      {"nothing known", {}, V::makeUnknown()},
      {"capacity without cycles", {0.9, {}, {}, {}, {}, {}}, V::makeNormal()},
      {"cycles without capacity", {{}, 100, {}, {}, {}, {}}, V::makeNormal()},
  };
  for (const auto& row : rows) {
    SCOPED_TRACE(row.name);
    EXPECT_EQ(BatteryHealth::assess(row.health, ServicePolicy::standard()), row.expected);
  }
}

}  // namespace
}  // namespace avrine::test_battery_health
