#pragma once

#include <map>
#include <optional>
#include <string>
#include <vector>

// Whether the views of one machine agree on the figures they share: the same percent, time left, power,
// peak or traffic on the window, the panel, the tray label, the widgets and the command line, each
// within what its own rounding can change. Pure: the pictures' check gathers what the views show and
// hands it here.
namespace avrine::FigureAgreement {

// One figure as one view shows it. `rounding` is the most its text can differ from the figure behind
// it: half of the last digit shown (0.5 for a whole percent, 0.05 W for one decimal).
struct Shown {
  std::string figure;  // what is shown: "percent", "using", …
  std::string view;    // where: "panel header", "overview tile", …
  double value = 0;
  double rounding = 0;
  bool operator==(const Shown&) const = default;
};

// A figure that may not pass another: a part within its whole (an app's traffic within its link's), a
// peak over everything it is the peak of, the end of the battery no earlier than now.
struct Bound {
  Shown part;
  Shown whole;
  bool operator==(const Bound&) const = default;
};

// One line per pair of views that show the same figure differently beyond both their roundings, each
// view against the first that shows the figure: "using: panel status 30 W, overview tile 13 W".
std::vector<std::string> disagreements(const std::vector<Shown>& shown);
// One line per bound a part passes beyond both roundings.
std::vector<std::string> exceeded(const std::vector<Bound>& bounds);

// The figures the views of each state of the machine showed, each view's read when it was drawn: a
// state is one moment of one machine, so its window, panel, tray label and widgets show it one way,
// however far apart in the run they were drawn.
class StateFigures {
 public:
  void add(const std::string& state, const std::vector<Shown>& shown);
  void addBounds(const std::string& state, const std::vector<Bound>& bounds);
  // One line per figure two views of one state show differently and per bound a part of it passes,
  // prefixed with the state, in the order the states were first drawn.
  std::vector<std::string> disagreements() const;
  const std::vector<Shown>& of(const std::string& state) const;

 private:
  void name(const std::string& state);
  std::vector<std::string> order_;
  std::map<std::string, std::vector<Shown>> shown_;
  std::map<std::string, std::vector<Bound>> bounds_;
};

// What a laptop asleep leaves in its history: nothing, or the few minutes of a maintenance wake, never
// work. The highest CPU load (a fraction) and draw (watts) the history shows inside a listed sleep.
constexpr double kSleepingCpu = 0.10;
constexpr double kSleepingWatts = 5.0;
std::vector<std::string> awakeInSleep(const std::string& sleep, std::optional<double> highestCpu,
                                      std::optional<double> highestWatts);

// Readers of the texts in the English of the pictures' check.
// The first number of a text, with thousands separators ("1,234.5 W" gives 1234.5); none without one.
std::optional<double> firstNumber(const std::string& text);
// The bytes of the first byte count in a text ("15.53 GB" gives 15.53e9, "0 KB" 0), with half of the
// last digit its unit shows as the rounding (KB whole, MB one decimal, GB and TB two); none without one.
struct ByteAmount {
  double bytes = 0;
  double rounding = 0;
};
std::optional<ByteAmount> byteAmount(const std::string& text);
// The seconds of the first duration in a text ("7 h 27 min left" gives 26820, "12 min" 720,
// "2 d 3 h" 183600); none without one.
std::optional<double> durationSeconds(const std::string& text);
// The seconds since midnight of the first clock time in a text ("Until about 10:50 PM" gives 82200,
// "at 16:05" 57900); none without one.
std::optional<double> clockSeconds(const std::string& text);
// The degrees Celsius of the first temperature in a text ("CPU 96% at 207 °F" gives 97.2), with half of
// its last digit in Celsius as the rounding; none without one.
struct Temperature {
  double celsius = 0;
  double rounding = 0;
};
std::optional<Temperature> temperature(const std::string& text);

}  // namespace avrine::FigureAgreement
