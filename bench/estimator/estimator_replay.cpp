// estimator-replay [--fitted[=SHARE]] TRACE.csv
//
// Feeds a recorded battery trace through Reading and the estimator at the trace's own time stamps and,
// for every stretch on battery, compares the estimated time left with what the trace then did, next to
// the naive estimate (charge now divided by the instantaneous current).
//
// Trace: a header line naming the columns unix_time,mah,max_mah,mv,ma,external,charging (any order;
// an empty cell is an absent value; external and charging as 1/0 or true/false).
//
// "What happened": for each sample of a stretch, an estimate implies a time to go from the charge at that
// sample down to the stretch's last (lowest) charge (the estimator's displayed time left scaled by the share of its
// usable charge that the stretch still used; the naive one at its instantaneous current). That is compared
// with the time of use the trace actually took: a pause between two samples of more than five minutes (a
// sleep, the machine off) does not count, the first sample after such a pause is not scored, and a stretch
// ends where the charge rises without external power (charged while off).
//
// --fitted fits the drain model on the first SHARE of the trace's time (default 0.5) and replays the rest
// twice, with the default estimator and with the fitted model on, printing both error tables side by side.
#include <algorithm>
#include <cmath>
#include <cstdio>
#include <fstream>
#include <iostream>
#include <map>
#include <optional>
#include <sstream>
#include <stdexcept>
#include <string>
#include <vector>

#include "app/core/estimator.h"
#include "shared/calendar/calendar.h"

namespace avrine {
namespace {

struct Row {
  Reading reading;
  Estimate estimate;
};

std::vector<std::string> splitCsv(const std::string& line) {
  std::vector<std::string> cells;
  std::string cell;
  std::istringstream in(line);
  while (std::getline(in, cell, ',')) {
    while (!cell.empty() && (cell.back() == '\r' || cell.back() == ' ')) cell.pop_back();
    while (!cell.empty() && cell.front() == ' ') cell.erase(cell.begin());
    cells.push_back(cell);
  }
  if (!line.empty() && line.back() == ',') cells.emplace_back();
  return cells;
}

std::optional<std::int64_t> integerCell(const std::string& cell) {
  if (cell.empty()) return std::nullopt;
  std::size_t used = 0;
  const double v = std::stod(cell, &used);
  if (used != cell.size() || !std::isfinite(v)) throw std::invalid_argument("not a number: \"" + cell + "\"");
  return static_cast<std::int64_t>(std::llround(v));
}

bool flagCell(const std::string& cell) {
  if (cell == "1" || cell == "true") return true;
  if (cell.empty() || cell == "0" || cell == "false") return false;
  throw std::invalid_argument("not a flag: \"" + cell + "\"");
}

std::vector<Reading> readTrace(std::istream& in) {
  std::string line;
  if (!std::getline(in, line)) throw std::runtime_error("empty trace");
  std::map<std::string, std::size_t> column;
  const auto header = splitCsv(line);
  for (std::size_t i = 0; i < header.size(); ++i) column[header[i]] = i;
  for (const char* name : {"unix_time", "mah", "max_mah", "mv", "ma", "external", "charging"})
    if (!column.count(name)) throw std::runtime_error(std::string("trace lacks the column ") + name);

  std::vector<Reading> readings;
  std::size_t lineNumber = 1;
  while (std::getline(in, line)) {
    ++lineNumber;
    if (line.empty() || line == "\r") continue;
    auto cells = splitCsv(line);
    cells.resize(header.size());
    auto cell = [&](const char* name) -> const std::string& { return cells[column.at(name)]; };
    try {
      Reading r;
      const auto t = integerCell(cell("unix_time"));
      if (!t) throw std::invalid_argument("no time");
      r.date = Date::fromUnix(static_cast<double>(*t));
      r.mah = integerCell(cell("mah"));
      r.maxMah = integerCell(cell("max_mah"));
      r.mv = integerCell(cell("mv"));
      r.ma = integerCell(cell("ma"));
      r.external = flagCell(cell("external"));
      r.charging = flagCell(cell("charging"));
      readings.push_back(r);
    } catch (const std::exception& e) {
      throw std::runtime_error("line " + std::to_string(lineNumber) + ": " + e.what());
    }
  }
  return readings;
}

// Nearest-rank percentile.
double percentile(std::vector<double> v, double p) {
  std::sort(v.begin(), v.end());
  const auto rank = static_cast<std::size_t>(std::ceil(p * static_cast<double>(v.size())));
  return v[std::max<std::size_t>(rank, 1) - 1];
}

// A longer spacing of two samples is a pause: the machine slept or was off.
constexpr double kPause = 300;

struct Figures {
  std::vector<double> absolute;  // minutes
  std::vector<double> relative;  // error over actual time left
  void add(double predicted, double actual) {
    absolute.push_back(std::abs(predicted - actual));
    relative.push_back(std::abs(predicted - actual) / actual);
  }
  void append(const Figures& o) {
    absolute.insert(absolute.end(), o.absolute.begin(), o.absolute.end());
    relative.insert(relative.end(), o.relative.begin(), o.relative.end());
  }
  std::string text() const {
    char buf[64];
    if (absolute.empty()) return "     -       -       -      -";
    std::snprintf(buf, sizeof buf, "%6zu %7.1f %7.1f %5.0f%%", absolute.size(), percentile(absolute, 0.5),
                  percentile(absolute, 0.9), percentile(relative, 0.5) * 100);
    return buf;
  }
};

struct Stretch {
  std::string label;
  std::size_t samples = 0;
  Figures estimator;
  Figures naive;
};

// Scores the estimates of `rows` stretch by stretch.
std::vector<Stretch> score(const std::vector<Row>& rows, Date origin) {
  const double emptyFraction = EstimatorConfig::defaults().emptyFraction;
  std::vector<Stretch> stretches;
  auto chargedWhileOff = [&](std::size_t i) {
    return i > 0 && rows[i].reading.mah && rows[i - 1].reading.mah && *rows[i].reading.mah > *rows[i - 1].reading.mah;
  };
  for (std::size_t begin = 0; begin < rows.size();) {
    if (rows[begin].reading.external) {
      ++begin;
      continue;
    }
    std::size_t stop = begin;
    while (stop + 1 < rows.size() && !rows[stop + 1].reading.external && !chargedWhileOff(stop + 1)) ++stop;
    // The stretch ends where its charge first reached its lowest: a battery that ran flat, or a trace
    // that idles on, must not count the time spent at the bottom as time the charge took to get there.
    std::size_t end = begin;
    for (std::size_t i = begin; i <= stop; ++i)
      if (rows[i].reading.mah && (!rows[end].reading.mah || *rows[i].reading.mah < *rows[end].reading.mah)) end = i;
    const Reading& last = rows[end].reading;
    // Time of use from each sample to the end, pauses left out.
    std::vector<double> used(end + 1 - begin, 0);
    for (std::size_t i = end; i-- > begin;) {
      const double step = rows[i + 1].reading.date - rows[i].reading.date;
      used[i - begin] = used[i + 1 - begin] + (step > kPause ? 0 : step);
    }
    Stretch s;
    for (std::size_t i = begin; i < end && last.mah; ++i) {
      const Reading& r = rows[i].reading;
      const Estimate& est = rows[i].estimate;
      if (!r.mah || *r.mah <= *last.mah) continue;
      if (i > 0 && r.date - rows[i - 1].reading.date > kPause) continue;  // first sample after a pause
      const double actual = used[i - begin] / 60;
      if (actual <= 0) continue;
      ++s.samples;
      const double charge = static_cast<double>(*r.mah - *last.mah);
      if (est.until && r.maxMah) {
        const double usable = static_cast<double>(*r.mah) - static_cast<double>(*r.maxMah) * emptyFraction;
        if (usable > 0) s.estimator.add((*est.until - r.date) / 60 * std::min(charge / usable, 1.0), actual);
      }
      if (r.ma && *r.ma < 0) s.naive.add(charge / static_cast<double>(-*r.ma) * 60, actual);
    }
    if (s.samples > 0) {
      char label[128];
      std::snprintf(label, sizeof label, "+%.0f min, %.0f min, %lld->%lld mAh",
                    (rows[begin].reading.date - origin) / 60, used[0] / 60,
                    static_cast<long long>(rows[begin].reading.mah.value_or(0)),
                    static_cast<long long>(last.mah.value_or(0)));
      s.label = label;
      stretches.push_back(std::move(s));
    }
    begin = stop + 1;
  }
  return stretches;
}

std::vector<Row> replay(const std::vector<Reading>& readings, const EstimatorConfig& config,
                        const cal::Calendar& calendar) {
  std::vector<Row> rows;
  EstimatorState state;
  for (const Reading& r : readings) {
    auto out = EstimatorState::step(state, r, config, &calendar);
    state = std::move(out.state);
    rows.push_back({r, out.estimate});
  }
  return rows;
}

const char* kColumns = "     n  median     p90   rel";

// The trace's readings; none (after saying why) when it cannot be read.
std::optional<std::vector<Reading>> load(const char* path) {
  std::ifstream in(path);
  if (!in) {
    std::cerr << "estimator-replay: cannot open " << path << "\n";
    return std::nullopt;
  }
  try {
    return readTrace(in);
  } catch (const std::exception& e) {
    std::cerr << "estimator-replay: " << path << ": " << e.what() << "\n";
    return std::nullopt;
  }
}

int run(const char* path) {
  const auto readings = load(path);
  if (!readings) return 1;
  const std::vector<Row> rows = replay(*readings, EstimatorConfig::defaults(), cal::Calendar::current());
  if (rows.empty()) {
    std::printf("%s: no samples\n", path);
    return 0;
  }

  std::printf("%s: %zu samples\n", path, rows.size());
  std::printf(
      "error of the time left, minutes (median, 90th percentile; nearest rank) and the median error\n"
      "relative to the actual time left; pauses over 5 min are not time of use\n");
  std::printf("%-4s %-36s %6s %-29s %-29s\n", "#", "stretch on battery", "scored", "estimator", "naive");
  std::printf("%-4s %-36s %6s %s  %s\n", "", "", "", kColumns, kColumns);
  Stretch all;
  const auto stretches = score(rows, rows.front().reading.date);
  for (std::size_t i = 0; i < stretches.size(); ++i) {
    const Stretch& s = stretches[i];
    std::printf("#%-3zu %-36s %6zu %s  %s\n", i + 1, s.label.c_str(), s.samples, s.estimator.text().c_str(),
                s.naive.text().c_str());
    all.samples += s.samples;
    all.estimator.append(s.estimator);
    all.naive.append(s.naive);
  }
  if (stretches.empty()) {
    std::printf("no stretch on battery with a falling charge\n");
  } else {
    std::printf("%-4s %-36s %6zu %s  %s\n", "", "all stretches", all.samples, all.estimator.text().c_str(),
                all.naive.text().c_str());
  }
  return 0;
}

// Fits on the first `share` of the trace's time and replays the rest with and without the fitted model.
int runFitted(const char* path, double share) {
  const auto loaded = load(path);
  if (!loaded) return 1;
  const std::vector<Reading>& readings = *loaded;
  if (readings.size() < 2) {
    std::printf("%s: too few samples to fit\n", path);
    return 0;
  }
  const Date split = readings.front().date + (readings.back().date - readings.front().date) * share;
  const auto firstReplayed =
      std::find_if(readings.begin(), readings.end(), [&](const Reading& r) { return r.date >= split; });
  const std::vector<Reading> fitted(readings.begin(), firstReplayed);
  const std::vector<Reading> rest(firstReplayed, readings.end());
  const cal::Calendar calendar = cal::Calendar::current();
  const EstimatorConfig& plain = EstimatorConfig::defaults();
  EstimatorConfig withFit = plain;
  withFit.fittedModel = true;
  withFit.fitted = FittedParams::fit(fitted, split, plain, calendar);

  const FittedParams& p = *withFit.fitted;
  int hours = 0;
  for (const auto& h : p.hourlyDraw) hours += h ? 1 : 0;
  std::printf("%s: fitted on %zu samples (%.1f h), replayed %zu samples\n", path, fitted.size(),
              fitted.empty() ? 0.0 : (fitted.back().date - fitted.front().date) / 3600, rest.size());
  auto opt = [](const std::optional<double>& v) { return v ? std::to_string(*v).substr(0, 6) : std::string("-"); };
  std::printf("fit: %d hours with a draw, overall %s W, energy correction %s, taper %s, range %s..%s\n", hours,
              opt(p.overallDraw).c_str(), opt(p.energyCorrection).c_str(), p.taper ? "yes" : "no",
              opt(p.rangeLow).c_str(), opt(p.rangeHigh).c_str());
  if (rest.empty()) return 0;

  const auto plainStretches = score(replay(rest, plain, calendar), rest.front().date);
  const auto fittedStretches = score(replay(rest, withFit, calendar), rest.front().date);
  std::printf(
      "error of the time left, minutes (median, 90th percentile; nearest rank) and the median relative error\n");
  std::printf("%-4s %-36s %6s %-29s %-29s\n", "#", "stretch on battery", "scored", "default", "fitted model");
  std::printf("%-4s %-36s %6s %s  %s\n", "", "", "", kColumns, kColumns);
  Figures allPlain, allFitted;
  std::size_t samples = 0;
  for (std::size_t i = 0; i < plainStretches.size() && i < fittedStretches.size(); ++i) {
    std::printf("#%-3zu %-36s %6zu %s  %s\n", i + 1, plainStretches[i].label.c_str(), plainStretches[i].samples,
                plainStretches[i].estimator.text().c_str(), fittedStretches[i].estimator.text().c_str());
    samples += plainStretches[i].samples;
    allPlain.append(plainStretches[i].estimator);
    allFitted.append(fittedStretches[i].estimator);
  }
  if (plainStretches.empty()) {
    std::printf("no stretch on battery with a falling charge after the fit\n");
  } else {
    std::printf("%-4s %-36s %6zu %s  %s\n", "", "all stretches", samples, allPlain.text().c_str(),
                allFitted.text().c_str());
  }
  return 0;
}

}  // namespace
}  // namespace avrine

int main(int argc, char** argv) {
  std::optional<double> share;
  const char* path = nullptr;
  for (int i = 1; i < argc; ++i) {
    const std::string arg = argv[i];
    if (arg == "--fitted") {
      share = 0.5;
    } else if (arg.rfind("--fitted=", 0) == 0) {
      try {
        share = std::stod(arg.substr(9));
      } catch (const std::exception&) {
        share = -1;
      }
      if (!(*share > 0 && *share < 1)) {
        std::cerr << "estimator-replay: --fitted takes a share between 0 and 1\n";
        return 2;
      }
    } else if (!path) {
      path = argv[i];
    } else {
      path = nullptr;
      break;
    }
  }
  if (!path) {
    std::cerr << "usage: estimator-replay [--fitted[=SHARE]] TRACE.csv\n";
    return 2;
  }
  return share ? avrine::runFitted(path, *share) : avrine::run(path);
}
