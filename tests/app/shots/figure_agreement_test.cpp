/*
 * Pins how figures read off several views of one machine are checked against each other. The
 * parsing tests turn view texts into numbers, some with the rounding their last digit allows. The
 * comparison tests take such figures as name, place, value and rounding, and expect one message
 * for each contradiction, or an empty list. StateFigures gathers figures and part-to-whole bounds
 * under a state's name over several calls, and then reports on each state separately. The sleep
 * test instead holds a listed sleep against CPU load and draw.
 */
#include "app/shots/figure_agreement.h"

#include <gtest/gtest.h>

namespace avrine {
namespace {

using FigureAgreement::Bound;
using FigureAgreement::Shown;

TEST(FigureAgreement, ViewsAgreeWithinTheirRounding) {
  struct Case {
    const char* name;
    std::vector<Shown> shown;
    // Full messages in the order they are reported; the vectors are compared element by element,
    // so a change of wording or order fails the case.
    std::vector<std::string> expected;
  };
  const std::vector<Case> cases{
      {"one decimal against a whole number",
       {{"using", "overview tile", 13.4, 0.05}, {"using", "panel status", 13, 0.5}},
       {}},
      {"three powers at one moment",
       {{"using", "panel status", 30, 0.05}, {"using", "power widget", 13, 0.05}, {"using", "avrine do", 19, 0.05}},
       {"using: panel status 30, power widget 13", "using: panel status 30, avrine do 19"}},
      {"just beyond both roundings",
       {{"percent", "panel header", 53, 0.5}, {"percent", "chart legend", 54.01, 0.5}},
       {"percent: panel header 53, chart legend 54.01"}},
      {"figures of different names are not compared",
       {{"percent", "panel header", 53, 0.5}, {"using", "panel status", 7.4, 0.05}},
       {}},
      {"nothing shown", {}, {}},
  };
  for (const Case& c : cases) EXPECT_EQ(FigureAgreement::disagreements(c.shown), c.expected) << c.name;
}

// What a demanding user read off one machine's views, each item a contradiction the check must name,
// beside the same views agreeing.
TEST(FigureAgreement, NamesTheContradictionsUsersFound) {
  struct Case {
    const char* name;
    std::vector<Shown> shown;
    // Number of messages, not of names at fault: one name shown three ways gives two.
    std::size_t faults;
  };
  // Times of day are seconds since midnight and durations are seconds, so a rounding of 30 is half
  // a minute: 82200 is 22:50 and 60780 is 16:53. Yes-or-no facts are 1 or 0 with no rounding, so
  // any difference counts. In the agreeing case the peaks 25 and 24.6 still differ by 0.4, which
  // 0.5 + 0.05 covers.
  const std::vector<Case> cases{
      {"the seeded past ends where the live battery does not start",
       {{"percent", "panel header", 96, 0.5}, {"percent", "chart's end", 55, 0.5}},
       1},
      {"the headline's draw is not the draw of the hours the chart shows",
       {{"using", "overview tile", 3.5, 0.05}, {"using", "chart legend", 7.6, 0.05}},
       1},
      {"the legend names the last stored sample under the live header",
       {{"percent", "panel header", 80, 0.5},
        {"percent", "panel chart legend", 53, 0.5},
        {"plugged in", "reading", 1, 0},
        {"plugged in", "panel chart legend", 0, 0}},
       2},
      {"Using is three powers at one moment",
       {{"using", "panel status", 30, 0.05}, {"using", "power widget", 13, 0.05}, {"using", "avrine do", 19, 0.05}},
       2},
      {"the tile's peak above the chart's highest bucket",
       {{"peak", "history tile", 25, 0.5}, {"peak", "history chart's top", 17, 0.05}},
       1},
      {"the calendar warning's end is not the header's",
       {{"end of the battery", "panel header", 82200, 30}, {"end of the battery", "calendar warning", 60780, 30}},
       1},
      {"first start: plugged in so far beside a battery source",
       {{"plugged in", "reading", 0, 0}, {"plugged in", "overview today tile", 1, 0}},
       1},
      {"the same machine, agreeing",
       {{"percent", "panel header", 53, 0.5},
        {"percent", "panel chart legend", 53, 0.5},
        {"percent", "battery widget", 53, 0.5},
        {"plugged in", "reading", 0, 0},
        {"plugged in", "panel chart legend", 0, 0},
        {"using", "panel status", 7.4, 0.05},
        {"using", "overview tile", 7.4, 0.05},
        {"using", "avrine do", 7.4, 0.05},
        {"time left", "panel header", 12900, 30},
        {"time left", "avrine do", 12900, 30},
        {"time left", "tray label", 12900, 30},
        {"end of the battery", "panel header", 82200, 30},
        {"end of the battery", "battery widget", 82200, 30},
        {"end of the battery", "calendar warning", 82200, 30},
        {"peak", "history tile", 25, 0.5},
        {"peak", "history chart's top", 24.6, 0.05}},
       0},
  };
  for (const Case& c : cases) EXPECT_EQ(FigureAgreement::disagreements(c.shown).size(), c.faults) << c.name;
}

// A bound is a pair whose order matters: the first figure must not be above the second by more
// than both roundings together. Unlike in a disagreement, the two names may differ, and a first
// figure far below the second is fine.
TEST(FigureAgreement, PartsStayWithinTheirWholes) {
  const Shown chartTop{"chart's highest bucket", "history chart", 17.2, 0.05};
  const Shown rsync{"app traffic today", "panel connection", 208.72e9, 5e6};
  const Shown link{"link traffic today", "panel connection", 8.32e9, 5e6};
  const Shown now{"now", "clock", 55200, 0};
  // 54120 is 15:02, earlier than the 15:20 of the clock figure. Paired as now and end, it says
  // that a battery's end must not already have passed.
  const Shown pastEnd{"end of the battery", "panel header", 54120, 30};
  // 17.2 is well under 25, and it passes 17 by only 0.2, inside the 0.55 the two roundings allow.
  EXPECT_EQ(FigureAgreement::exceeded({{chartTop, {"peak", "history tile", 25, 0.5}},
                                       {chartTop, {"peak", "history tile", 17, 0.5}}}),
            std::vector<std::string>{});
  // The first pair above turned round: 25 as the part is 7.8 over 17.2, so the same two figures
  // now give a message. It names the part first, then the whole.
  EXPECT_EQ(FigureAgreement::exceeded({{{"peak", "history tile", 25, 0.5}, chartTop}}),
            std::vector<std::string>{"peak history tile 25 beyond chart's highest bucket history chart 17.2"});
  // Both bounds fail, one by about 200 GB and one by 18 minutes, and each adds its own message.
  EXPECT_EQ(FigureAgreement::exceeded({{rsync, link}, {now, pastEnd}}).size(), 2u);
  // "Using now 7.5 W · Peak 5 W in the last 8 hours": a peak below the draw beside it.
  EXPECT_EQ(
      FigureAgreement::exceeded({{{"using", "overview tile", 7.5, 0.05}, {"peak", "overview tile", 5, 0.5}}}).size(),
      1u);
  // The draw is below the peak here, so the bound holds without help from the roundings.
  EXPECT_EQ(FigureAgreement::exceeded({{{"using", "overview tile", 5.5, 0.05}, {"peak", "overview tile", 6, 0.5}}}),
            std::vector<std::string>{});
}

// Byte counts as the network texts write them, each with the rounding its unit's digits allow.
TEST(FigureAgreement, ReadsByteCounts) {
  struct Case {
    const char* text;
    double bytes, rounding;
  };
  // Units are decimal, and the rounding is half a step of the last digit written: 8.32 GB has
  // steps of 0.01 GB, so 5e6 bytes, while 1.5 MB has steps of 0.1 MB, so 5e4. Of two amounts in
  // one text the first is taken. The comma in 1,234 KB groups digits, and a no-break space before
  // the unit reads like a plain one.
  for (const Case& c : {Case{"Today 8.32 GB", 8.32e9, 5e6}, Case{"↓ 1.5 MB · ↑ 3 KB", 1.5e6, 5e4}, Case{"0 KB", 0, 500},
                        Case{"1,234 KB", 1.234e6, 500}, Case{"2.05 TB", 2.05e12, 5e9}, Case{"Today 8.32\u00a0GB", 8.32e9, 5e6}}) {
    const auto amount = FigureAgreement::byteAmount(c.text);
    // Must stop the test before the amount is dereferenced; the cases after a failing one are then
    // not run.
    ASSERT_TRUE(amount) << c.text;
    EXPECT_DOUBLE_EQ(amount->bytes, c.bytes) << c.text;
    EXPECT_DOUBLE_EQ(amount->rounding, c.rounding) << c.text;
  }
  EXPECT_FALSE(FigureAgreement::byteAmount("Wi-Fi"));
  // A number alone is not enough: its unit has to be one of bytes.
  EXPECT_FALSE(FigureAgreement::byteAmount("7.4 W"));
}

TEST(FigureAgreement, ReadsTheViewsTexts) {
  EXPECT_EQ(FigureAgreement::firstNumber("Using 7.4 W"), 7.4);
  // The comma groups thousands here, so the number does not end at 1.
  EXPECT_EQ(FigureAgreement::firstNumber("Today 1,234.5 MB"), 1234.5);
  EXPECT_EQ(FigureAgreement::firstNumber("53%"), 53);
  // A text without digits gives no value rather than 0, which would be compared as a real figure.
  EXPECT_EQ(FigureAgreement::firstNumber("On adapter"), std::nullopt);

  // Each number is multiplied by its unit and the products are added: 7 × 3600 + 27 × 60 = 26820.
  // Words after the last unit are ignored.
  EXPECT_EQ(FigureAgreement::durationSeconds("7 h 27 min left"), 26820);
  EXPECT_EQ(FigureAgreement::durationSeconds("12 min"), 720);
  EXPECT_EQ(FigureAgreement::durationSeconds("7\u00a0h\u00a027\u00a0min left"), 26820) << "figures joined to their units";
  EXPECT_EQ(FigureAgreement::durationSeconds("About 3 h"), 10800);
  // Days count too: 2 × 86400 + 3 × 3600 = 183600.
  EXPECT_EQ(FigureAgreement::durationSeconds("2 d 3 h"), 183600);
  EXPECT_EQ(FigureAgreement::durationSeconds("Estimating…"), std::nullopt);

  // Seconds since midnight: 10:50 PM is 22 × 3600 + 50 × 60 = 82200. The next text has a narrow
  // no-break space before PM and must give the same.
  EXPECT_EQ(FigureAgreement::clockSeconds("Until about 10:50 PM"), 82200);
  EXPECT_EQ(FigureAgreement::clockSeconds("Until about 10:50\u202fPM"), 82200);
  // Twelve AM is hour 0, so only the five minutes remain.
  EXPECT_EQ(FigureAgreement::clockSeconds("12:05 AM"), 300);
  // Without AM or PM the hour is taken as written, on a 24-hour clock.
  EXPECT_EQ(FigureAgreement::clockSeconds("at 16:05"), 57900);
  EXPECT_EQ(FigureAgreement::clockSeconds("no time"), std::nullopt);
}

// Each state of the machine is one moment: its views, drawn one after the other, show it one way; two
// states are never held against each other.
TEST(FigureAgreement, HoldsTheViewsOfEachStateAgainstEachOther) {
  FigureAgreement::StateFigures states;
  // The hot state's overview drawn with the build's draw, its panel and label with the idle one.
  states.add("hot", {{"using", "overview tile", 24, 0.05}, {"time left", "overview header", 6240, 30}});
  // Added between two calls for the hot state, so figures must be gathered by state name and not
  // by neighbouring calls. Its draw of 4.5 would contradict the hot overview's 24 if states were
  // mixed.
  states.add("battery", {{"using", "overview tile", 4.5, 0.05}, {"percent", "overview ring", 76, 0.5}});
  states.add("hot", {{"using", "panel status", 4.5, 0.05}, {"time left", "panel header", 31320, 30}});
  states.add("hot", {{"time left", "tray label", 31320, 30}});
  // The held limit on the Charging page and in the panel.
  states.add("held", {{"charge limit", "charging page", 75, 0}, {"charging resumes below", "charging page", 70, 0}});
  states.add("held", {{"charge limit", "panel header", 80, 0}, {"charging resumes below", "panel header", 75, 0}});
  // Thermals says the system slows the laptop at 207 °F now, under a chart that ends near 130 °F unshaded.
  states.addBounds("hot", {{{"CPU temperature (°C)", "thermals tile", 97.22, 0.28},
                            {"highest CPU temperature (°C)", "thermals chart's newest point", 54.4, 1}},
                           {{"slowed to cool (1 yes)", "thermals tile", 1, 0},
                            {"slowed to cool (1 yes)", "thermals chart's newest point", 0, 0}}});
  // The battery state's views agree within their roundings.
  states.add("battery", {{"using", "panel status", 4.5, 0.05}, {"percent", "History's chart legend", 76, 0.5}});
  // States come in the order they were first added, and battery gives no line. Within the hot
  // state the disagreements come before the exceeded bounds. The temperature bound fails because
  // 97.22 is 42.82 above 54.4, far over the 0.28 + 1 allowed.
  EXPECT_EQ(states.disagreements(),
            (std::vector<std::string>{"hot: using: overview tile 24, panel status 4.5",
                                      "hot: time left: overview header 6240, panel header 31320",
                                      "hot: time left: overview header 6240, tray label 31320",
                                      "hot: CPU temperature (°C) thermals tile 97.22 beyond highest CPU temperature "
                                      "(°C) thermals chart's newest point 54.4",
                                      "hot: slowed to cool (1 yes) thermals tile 1 beyond slowed to cool (1 yes) "
                                      "thermals chart's newest point 0",
                                      "held: charge limit: charging page 75, panel header 80",
                                      "held: charging resumes below: charging page 70, panel header 75"}));
  // Two figures from each of the two calls: adding to a known state extends it and does not
  // replace it.
  EXPECT_EQ(states.of("battery").size(), 4u);
  // Asking for a state that was never added gives an empty list, not a failure.
  EXPECT_TRUE(states.of("calendar").empty());

  // The Charging page and the panel of one held state.
  FigureAgreement::StateFigures agreeing;
  agreeing.add("held", {{"charge limit", "charging page", 80, 0}});
  agreeing.add("held", {{"charge limit", "panel header", 80, 0}});
  EXPECT_EQ(agreeing.disagreements(), std::vector<std::string>{});
}

// A laptop asleep leaves no work in its history: a sleep listed over hours of CPU load and draw is a
// sleep the machine never had.
TEST(FigureAgreement, ASleepIsListedOnlyWhereTheHistoryShowsNoWork) {
  struct Case {
    const char* name;
    // The CPU is a fraction of 1, printed as a percentage (0.65 becomes 65 %). No value means the
    // history has no samples for that time, which fits a sleep.
    std::optional<double> cpu, watts;
    std::vector<std::string> expected;
  };
  // Load and draw are judged separately, so one sleep can give two messages or just one. Exactly
  // at a limit still counts as asleep; only a value above it is reported.
  const std::vector<Case> cases{
      {"no samples while asleep", std::nullopt, std::nullopt, {}},
      {"a maintenance wake", 0.04, 3.5, {}},
      {"at the edge of asleep", FigureAgreement::kSleepingCpu, FigureAgreement::kSleepingWatts, {}},
      {"an afternoon of work",
       0.65,
       24,
       {"the sleep at 3:18 PM: the history shows the CPU 65 % busy, awake",
        "the sleep at 3:18 PM: the history shows a draw of 24 W, awake"}},
      {"busy without drawing more", 0.15, 2, {"the sleep at 3:18 PM: the history shows the CPU 15 % busy, awake"}},
  };
  for (const Case& c : cases)
    EXPECT_EQ(FigureAgreement::awakeInSleep("the sleep at 3:18 PM", c.cpu, c.watts), c.expected) << c.name;
}

TEST(FigureAgreement, ReadsTemperaturesInEitherUnit) {
  struct Case {
    std::string text;
    std::optional<double> celsius;
    double rounding;
  };
  // Fahrenheit is converted along with its rounding: 207 °F is 175 / 1.8, about 97.22 °C, and half
  // a degree shrinks to 0.5 / 1.8, about 0.28. The 96% before it is passed over because it has no
  // degree unit. In 41,5 the comma is a decimal mark, so the rounding is 0.05.
  const std::vector<Case> cases{
      {"CPU 96% at 207 °F · slowed to cool", (207 - 32) / 1.8, 0.5 / 1.8},
      {"78\u00a0°C", 78, 0.5},
      {"Der Akku hat 41,5 °C.", 41.5, 0.05},
      {"97°C", 97, 0.5},
      {"CPU —", std::nullopt, 0},
  };
  for (const Case& c : cases) {
    const auto t = FigureAgreement::temperature(c.text);
    ASSERT_EQ(t.has_value(), c.celsius.has_value()) << c.text;
    // Where no temperature was expected and none was found, there is nothing to dereference.
    if (!t) continue;
    EXPECT_NEAR(t->celsius, *c.celsius, 1e-9) << c.text;
    EXPECT_NEAR(t->rounding, c.rounding, 1e-9) << c.text;
  }
}

}  // namespace
}  // namespace avrine
