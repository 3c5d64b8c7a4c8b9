/*
 * Checks how a SystemLoad survives JSON, which inputs its decoder refuses, and how readings become
 * labels and a list of component temperatures. Absent values are the common thread: optional
 * readings are left out of the JSON, decode back to nullopt and give no list entry, while the
 * thermal level and the low-power flag are required.
 */
#include "shared/records/system_load.h"

#include <gtest/gtest.h>

#include <nlohmann/json.hpp>

#include "shared/core/json_coding.h"
#include "shared/records/component_temp.h"

namespace avrine::test_system_load {
namespace {

TEST(SystemLoadTest, JsonKeepsPresentFieldsAndOmitsAbsentOnes) {
  const SystemLoad full{0.25, 1.5, 2, true, 61.5, 48.0, 1850.0, 5800.0, 39.0};
  const nlohmann::json j = full;
  // Compared as parsed JSON, so key order and number spelling such as 48.0 don't matter.
  EXPECT_EQ(j, nlohmann::json::parse(R"({"cpu":0.25,"load1":1.5,"thermal":2,"lowPower":true,"cpuTemp":61.5,
      "gpuTemp":48.0,"fanRPM":1850.0,"fanMaxRPM":5800.0,"ssdTemp":39.0})"));
  EXPECT_EQ(j.get<SystemLoad>(), full);

  const SystemLoad bare{};
  // Compared as text to show that absent readings write no key at all, not even a null.
  EXPECT_EQ(nlohmann::json(bare).dump(), R"({"lowPower":false,"thermal":0})");
  EXPECT_EQ(nlohmann::json(bare).get<SystemLoad>(), bare);
}

TEST(SystemLoadTest, DecodingNeedsThermalAndLowPowerOfTheRightTypes) {
  struct Row {
    const char* json;
    bool decodes;
  };
  // A null optional reading counts as absent, but one of the wrong type fails the whole decode.
  // The required fields aren't converted either: 1.5 isn't a level and 0 isn't false.
  const Row rows[] = {
      {R"({"thermal":1,"lowPower":false})", true},
      {R"({"thermal":1,"lowPower":false,"cpuTemp":null})", true},
      {R"({"lowPower":false,"cpuTemp":50})", false},
      {R"({"thermal":1})", false},
      {R"({"thermal":1.5,"lowPower":false})", false},
      {R"({"thermal":1,"lowPower":0})", false},
      {R"({"thermal":1,"lowPower":false,"cpu":"0.5"})", false},
  };
  for (const auto& row : rows) EXPECT_EQ(json::decode<SystemLoad>(row.json).has_value(), row.decodes) << row.json;

  const auto noTemp = json::decode<SystemLoad>(R"({"thermal":3,"lowPower":true,"cpu":0.5})");
  ASSERT_TRUE(noTemp);
  EXPECT_EQ(noTemp->cpuTemp, std::nullopt);
  EXPECT_EQ(noTemp->cpu, 0.5);
  EXPECT_EQ(noTemp->thermal, 3);
}

TEST(SystemLoadTest, ThermalLabels) {
  // 7 and -1 lie outside the named levels and get the most severe label, not the normal one.
  const std::pair<int, const char*> rows[] = {{0, "temperature normal"},   {1, "warm"},
                                              {2, "hot, slowing down"},    {3, "very hot, throttling"},
                                              {7, "very hot, throttling"}, {-1, "very hot, throttling"}};
  for (const auto& [thermal, label] : rows) {
    SystemLoad load;
    load.thermal = thermal;
    EXPECT_EQ(load.thermalLabel(), label) << thermal;
  }
}

TEST(ComponentTempTest, KindOfASensorKey) {
  // Case matters, as tp01 shows, and so does the digit: TH0a is the ssd but TH1a is nothing.
  const std::pair<const char*, std::optional<ComponentKind>> rows[] = {
      {"Tp01", ComponentKind::cpu}, {"Te05", ComponentKind::cpu}, {"Tg0D", ComponentKind::gpu},
      {"TH0a", ComponentKind::ssd}, {"TH1a", std::nullopt},       {"TB0T", std::nullopt},
      {"TC0P", std::nullopt},       {"F0Ac", std::nullopt},       {"tp01", std::nullopt},
  };
  for (const auto& [key, kind] : rows) EXPECT_EQ(componentKind(key), kind) << key;
  EXPECT_STREQ(toString(ComponentKind::battery), "battery");
}

TEST(ComponentTempTest, ListInDisplayOrderWithoutAbsentValues) {
  BatteryHealth health;
  health.temperature = 31.5;
  EXPECT_EQ(ComponentTemp::list(std::nullopt, health), (std::vector<ComponentTemp>{{ComponentKind::battery, 31.5}}));

  SystemLoad load;
  load.cpuTemp = 60;
  load.gpuTemp = 50;
  load.ssdTemp = 40;
  EXPECT_EQ(ComponentTemp::list(load, health), (std::vector<ComponentTemp>{{ComponentKind::cpu, 60},
                                                                           {ComponentKind::gpu, 50},
                                                                           {ComponentKind::ssd, 40},
                                                                           {ComponentKind::battery, 31.5}}));

  // With one reading gone the others close up and keep their order.
  load.gpuTemp.reset();
  EXPECT_EQ(ComponentTemp::list(load, std::nullopt),
            (std::vector<ComponentTemp>{{ComponentKind::cpu, 60}, {ComponentKind::ssd, 40}}));
  EXPECT_TRUE(ComponentTemp::list(SystemLoad{}, BatteryHealth{}).empty());
}

}  // namespace
}  // namespace avrine::test_system_load
