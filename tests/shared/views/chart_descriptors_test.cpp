/*
 * Checks how ChartDescriptorSource turns samples into the titles, axes, series and value labels of
 * a chart's description. The first test calls the building blocks, series and timeAxis, with plain
 * dates and numbers; the next two hand whole points to the chart builders and look at the series
 * and ranges that come out. Much of this concerns the range an axis falls back to without data and
 * the readings that widen it. The last test changes the current locale halfway, so its
 * expectations depend on their order.
 */
#include "shared/views/chart_descriptors.h"

#include "shared/calendar/calendar.h"
#include "tests/shared/views/views_test_support.h"

namespace avrine::views::test_chart_descriptors {
namespace {

using Source = ChartDescriptorSource;

class ChartDescriptorsTest : public test::ViewsTest {
 protected:
  // Point i lies i minutes after the zero date and has the value i, so an x tells which input was
  // kept: 99 * 60 is index 99.
  static std::vector<std::pair<Date, double>> pairs(int n) {
    std::vector<std::pair<Date, double>> out;
    for (int i = 0; i < n; ++i) out.emplace_back(Date(i * 60.0), i);
    return out;
  }
  static std::pair<double, double> range(const ChartAxis& a) { return {a.lower, a.upper}; }
  static std::vector<std::string> names(const ChartDescriptor& d) {
    std::vector<std::string> out;
    for (const auto& s : d.series) out.push_back(s.name);
    return out;
  }
};

TEST_F(ChartDescriptorsTest, SeriesAreThinnedToAHundredKeepingTheFirst) {
  // The kept counts follow from a whole step between points, the smallest that leaves at most 100.
  // For 101 points the step is 2, keeping indices 0, 2 to 100, which is 51; for 250 it is 3,
  // keeping 0, 3 to 249, which is 84.
  const struct {
    int n;
    std::size_t kept;
    double lastX;
  } cases[] = {{1, 1, 0}, {100, 100, 99 * 60}, {101, 51, 100 * 60}, {250, 84, 249 * 60}};
  for (const auto& c : cases) {
    const auto s = Source::series("S", pairs(c.n), false, true);
    ASSERT_TRUE(s);
    EXPECT_EQ(s->points.size(), c.kept) << c.n;
    EXPECT_EQ(s->points.front().x, 0);
    EXPECT_EQ(s->points.back().x, c.lastX) << c.n;
  }
  EXPECT_FALSE(Source::series("S", {}, false, true));
  const auto additional = Source::series("S", pairs(2), true, false);
  // With the third argument true the value goes into the additional list and y stays empty.
  EXPECT_EQ(additional->points[1], (ChartDataPoint{60, std::nullopt, {1}}));
  EXPECT_FALSE(additional->continuous);

  EXPECT_EQ(range(Source::timeAxis({})), std::make_pair(0.0, 1.0));
  // A single date would give an axis of no length, so the upper end is moved one second on.
  EXPECT_EQ(range(Source::timeAxis({Date(500)})), std::make_pair(500.0, 501.0));
  EXPECT_EQ(range(Source::timeAxis({Date(900), Date(500)})), std::make_pair(500.0, 900.0));
}

TEST_F(ChartDescriptorsTest, ChargeAndPower) {
  const auto empty = Source::chargeAndPower({}, "Charge and power");
  EXPECT_EQ(empty.title, "Charge and power");
  EXPECT_EQ(range(empty.xAxis), std::make_pair(0.0, 1.0));
  EXPECT_EQ(range(empty.yAxis), std::make_pair(0.0, 100.0));
  EXPECT_EQ(range(empty.additionalAxes.at(0)), std::make_pair(0.0, 10.0));
  EXPECT_TRUE(empty.series.empty());

  // The 20 W reading belongs to a point that is not on battery: it makes no power series and does
  // not lift the power axis above its 10.
  const auto pluggedOnly =
      Source::chargeAndPower({{Date(0), 0.5, 20.0, false}, {Date(60), 0.6, std::nullopt, false}}, "T");
  EXPECT_EQ(names(pluggedOnly), std::vector<std::string>{"Charge"});
  EXPECT_EQ(range(pluggedOnly.additionalAxes.at(0)), std::make_pair(0.0, 10.0));

  const auto both = Source::chargeAndPower({{Date(0), 0.5, 35.0, true}, {Date(60), 0.45, 12.0, true}}, "T");
  EXPECT_EQ(names(both), (std::vector<std::string>{"Charge", "Power"}));
  EXPECT_EQ(range(both.additionalAxes.at(0)), std::make_pair(0.0, 35.0));
  EXPECT_EQ(both.series[0].points[0].y, 50);
  EXPECT_EQ(both.series[1].points[0].additional, std::vector<double>{35});
  EXPECT_EQ(spokenDescription(both).substr(0, 3), "T. ");
}

TEST_F(ChartDescriptorsTest, LoadTemperaturesAndNetwork) {
  LoadPoint warm{Date(0), 0.2, 30.0, 35.0, 80.0, std::nullopt, false};
  const auto load = Source::cpuLoad({warm}, "CPU load and temperature");
  EXPECT_EQ(range(load.additionalAxes.at(0)), std::make_pair(20.0, 40.0)) << "until a reading lies outside";
  warm.temperature = 45;
  EXPECT_EQ(range(Source::cpuLoad({warm}, "T").additionalAxes.at(0)), std::make_pair(20.0, 45.0));

  const auto temps = Source::temperatures({warm}, "T", std::string("hot"));
  EXPECT_EQ(range(temps.yAxis), std::make_pair(20.0, 110.0));
  EXPECT_EQ(temps.summary, "hot");
  warm.gpuTemp = 115;
  EXPECT_EQ(range(Source::temperatures({warm}, "T", std::nullopt).yAxis), std::make_pair(20.0, 115.0));
  // The only date is 5, so an axis of 5 to 6 would mean that the empty point had been counted.
  EXPECT_EQ(range(Source::temperatures(
                      {LoadPoint{Date(5), std::nullopt, std::nullopt, std::nullopt, std::nullopt, std::nullopt, false}},
                      "T", std::nullopt)
                      .xAxis),
            std::make_pair(0.0, 1.0))
      << "points without temperatures do not widen the time axis";

  const auto silent = Source::network({NetworkPoint{Date(100), 0, 0, 0, 0}}, "T");
  EXPECT_TRUE(silent.series.empty());
  EXPECT_EQ(range(silent.xAxis), std::make_pair(0.0, 1.0));
  EXPECT_EQ(range(silent.yAxis), std::make_pair(0.0, 1.0));
  const auto wired =
      Source::network({NetworkPoint{Date(100), 0, 0, 4000, 1000}, NetworkPoint{Date(200), 0, 0, 0, 0}}, "T");
  EXPECT_EQ(names(wired), std::vector<std::string>{"Ethernet"});
  EXPECT_FALSE(wired.series[0].continuous);
  // Both directions are added for the height: 4000 + 1000 = 5000.
  EXPECT_EQ(range(wired.yAxis), std::make_pair(0.0, 5000.0));
}

TEST_F(ChartDescriptorsTest, ValueLabels) {
  EXPECT_EQ(Source::percentLabel(49.5), "50%");
  EXPECT_EQ(Source::wattsLabel(7.44), "7.4\u00a0W");
  EXPECT_EQ(Source::temperatureLabel(35), "95\u00a0°F");
  // A negative count is shown as zero.
  EXPECT_EQ(Source::bytesLabel(-5), "0\u00a0KB");
  EXPECT_EQ(Source::bytesLabel(1500000), "1.5\u00a0MB");
  // The label takes an x value, which is seconds since the default Date, hence the subtraction.
  EXPECT_EQ(Source::timeLabel(*cal::Calendar("en_US", "Europe/Berlin").date({2026, 3, 10, 18, 5, 0}) - Date()),
            "Mar 10, 2026, 6:05 PM");
  L10n::setCurrentLocale("de_DE");
  EXPECT_EQ(Source::temperatureLabel(35.4), "35\u00a0°C");
  EXPECT_EQ(Source::bytesLabel(1500000), "1,5\u00a0MB");
  {
    L10n::ScopedOverride us(std::nullopt, "en_US");
    EXPECT_EQ(Source::temperatureLabel(35), "95\u00a0°F") << "the override wins";
  }
}

}  // namespace
}  // namespace avrine::views::test_chart_descriptors
