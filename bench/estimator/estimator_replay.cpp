// estimator-replay TRACE.csv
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
// with the time the trace actually took.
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

// Nearest-rank percentile of absolute errors, in minutes.
double percentile(std::vector<double> v, double p) {
  std::sort(v.begin(), v.end());
  const auto rank = static_cast<std::size_t>(std::ceil(p * static_cast<double>(v.size())));
  return v[std::max<std::size_t>(rank, 1) - 1];
}

struct Errors {
  std::vector<double> estimator;  // minutes
  std::vector<double> naive;
  std::size_t samples = 0;
};

void printFigures(const char* label, const Errors& e) {
  auto figures = [](const std::vector<double>& v) {
    char buf[64];
    if (v.empty()) return std::string("          -          -");
    std::snprintf(buf, sizeof buf, "%11.1f%11.1f", percentile(v, 0.5), percentile(v, 0.9));
    return std::string(buf);
  };
  std::printf("%-44s %6zu %6zu%s %6zu%s\n", label, e.samples, e.estimator.size(), figures(e.estimator).c_str(),
              e.naive.size(), figures(e.naive).c_str());
}

int run(const char* path) {
  std::ifstream in(path);
  if (!in) {
    std::cerr << "estimator-replay: cannot open " << path << "\n";
    return 1;
  }
  std::vector<Row> rows;
  try {
    const EstimatorConfig& config = EstimatorConfig::defaults();
    EstimatorState state;
    for (const Reading& r : readTrace(in)) {
      auto out = EstimatorState::step(state, r, config);
      state = std::move(out.state);
      rows.push_back({r, out.estimate});
    }
  } catch (const std::exception& e) {
    std::cerr << "estimator-replay: " << path << ": " << e.what() << "\n";
    return 1;
  }

  std::printf("%s: %zu samples\n", path, rows.size());
  std::printf("absolute error of the time left, minutes (median, 90th percentile; nearest rank)\n");
  std::printf("%-44s %6s %6s%11s%11s %6s%11s%11s\n", "stretch on battery", "n", "est", "median", "p90", "naive",
              "median", "p90");

  const double emptyFraction = EstimatorConfig::defaults().emptyFraction;
  Errors all;
  std::size_t stretches = 0;
  for (std::size_t begin = 0; begin < rows.size();) {
    if (rows[begin].reading.external) {
      ++begin;
      continue;
    }
    std::size_t stop = begin;
    while (stop + 1 < rows.size() && !rows[stop + 1].reading.external) ++stop;
    // The stretch ends where its charge first reached its lowest: a battery that ran flat, or a trace
    // that idles on, must not count the time spent at the bottom as time the charge took to get there.
    std::size_t end = begin;
    for (std::size_t i = begin; i <= stop; ++i)
      if (rows[i].reading.mah && (!rows[end].reading.mah || *rows[i].reading.mah < *rows[end].reading.mah)) end = i;
    const Reading& last = rows[end].reading;
    Errors e;
    for (std::size_t i = begin; i < end && last.mah; ++i) {
      const Reading& r = rows[i].reading;
      const Estimate& est = rows[i].estimate;
      if (!r.mah || *r.mah <= *last.mah) continue;
      ++e.samples;
      const double used = static_cast<double>(*r.mah - *last.mah);
      const double actual = (last.date - r.date) / 60;
      if (est.until && r.maxMah) {
        const double usable = static_cast<double>(*r.mah) - static_cast<double>(*r.maxMah) * emptyFraction;
        if (usable > 0) {
          const double predicted = (*est.until - r.date) / 60 * std::min(used / usable, 1.0);
          e.estimator.push_back(std::abs(predicted - actual));
        }
      }
      if (r.ma && *r.ma < 0) {
        const double predicted = used / static_cast<double>(-*r.ma) * 60;
        e.naive.push_back(std::abs(predicted - actual));
      }
    }
    if (e.samples > 0) {
      ++stretches;
      char label[128];
      std::snprintf(
          label, sizeof label, "#%zu +%.0f min, %.0f min, %lld->%lld mAh", stretches,
          (rows[begin].reading.date - rows.front().reading.date) / 60, (last.date - rows[begin].reading.date) / 60,
          static_cast<long long>(rows[begin].reading.mah.value_or(0)), static_cast<long long>(last.mah.value_or(0)));
      printFigures(label, e);
      all.samples += e.samples;
      all.estimator.insert(all.estimator.end(), e.estimator.begin(), e.estimator.end());
      all.naive.insert(all.naive.end(), e.naive.begin(), e.naive.end());
    }
    begin = stop + 1;
  }
  if (stretches == 0) {
    std::printf("no stretch on battery with a falling charge\n");
  } else {
    printFigures("all stretches", all);
  }
  return 0;
}

}  // namespace
}  // namespace avrine

int main(int argc, char** argv) {
  if (argc != 2) {
    std::cerr << "usage: estimator-replay TRACE.csv\n";
    return 2;
  }
  return avrine::run(argv[1]);
}
