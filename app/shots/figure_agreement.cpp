/*
 * Checks that figures shown in different views do not contradict each other, and reads such
 * figures back out of displayed text. Values are compared with the rounding of both sides allowed
 * for, so only a difference that rounding cannot explain yields a line of text; an empty result
 * means agreement. StateFigures collects figures and bounds per state and runs both checks on
 * them. The text readers return nothing when no figure is found, and some also give the rounding
 * that the comparisons need.
 */
#include "app/shots/figure_agreement.h"

#include <algorithm>
#include <cmath>
#include <map>
#include <regex>
#include <sstream>

namespace avrine::FigureAgreement {

namespace {

// Enough digits to tell two figures apart, no more: "13 W", "7.4 W", "26820".
std::string number(double v) {
  std::ostringstream out;
  out.precision(std::fabs(v) >= 100 ? 0 : 2);
  out << std::fixed << v;
  std::string s = out.str();
  // Zeros are stripped only after a decimal point, so 7.40 becomes 7.4 and 13.00 becomes 13, while
  // 26820 keeps its final zero.
  if (s.find('.') != std::string::npos) {
    while (s.back() == '0') s.pop_back();
    if (s.back() == '.') s.pop_back();
  }
  return s;
}

std::string describe(const Shown& s) { return s.view + " " + number(s.value); }

// A tiny allowance for the arithmetic behind the figures, far below any rounding a view shows.
constexpr double kSlack = 1e-6;

}  // namespace

std::vector<std::string> disagreements(const std::vector<Shown>& shown) {
  std::vector<std::string> out;
  std::map<std::string, const Shown*> first;
  for (const Shown& s : shown) {
    // The first value seen of a figure is the reference for the later ones, which are not compared
    // among themselves.
    auto [at, added] = first.emplace(s.figure, &s);
    if (added) continue;
    const Shown& a = *at->second;
    // 12.5 with a rounding of 0.05 agrees with 13 rounded to 0.5, since 0.5 is within 0.55.
    // Against 13.1 rounded to 0.05 it is reported, as 0.6 exceeds 0.1.
    if (std::fabs(a.value - s.value) > a.rounding + s.rounding + kSlack)
      out.push_back(s.figure + ": " + describe(a) + ", " + describe(s));
  }
  return out;
}

// One-sided: a part may be as small as it likes but must not exceed its whole by more than both
// roundings. A part of 7.4 (0.05) passes against a whole of 7 (0.5), the limit being 7.55.
std::vector<std::string> exceeded(const std::vector<Bound>& bounds) {
  std::vector<std::string> out;
  for (const Bound& b : bounds)
    if (b.part.value > b.whole.value + b.part.rounding + b.whole.rounding + kSlack)
      out.push_back(b.part.figure + " " + describe(b.part) + " beyond " + b.whole.figure + " " + describe(b.whole));
  return out;
}

// Keeps states in the order of first mention, which the maps, sorted by name, would lose. A state
// that is named but has no figures adds no lines to the result.
void StateFigures::name(const std::string& state) {
  if (std::find(order_.begin(), order_.end(), state) == order_.end()) order_.push_back(state);
}

void StateFigures::add(const std::string& state, const std::vector<Shown>& shown) {
  name(state);
  auto& all = shown_[state];
  all.insert(all.end(), shown.begin(), shown.end());
}

void StateFigures::addBounds(const std::string& state, const std::vector<Bound>& bounds) {
  name(state);
  auto& all = bounds_[state];
  all.insert(all.end(), bounds.begin(), bounds.end());
}

std::vector<std::string> StateFigures::disagreements() const {
  std::vector<std::string> out;
  for (const std::string& state : order_) {
    if (const auto shown = shown_.find(state); shown != shown_.end())
      for (const auto& line : FigureAgreement::disagreements(shown->second)) out.push_back(state + ": " + line);
    if (const auto bounds = bounds_.find(state); bounds != bounds_.end())
      for (const auto& line : exceeded(bounds->second)) out.push_back(state + ": " + line);
  }
  return out;
}

const std::vector<Shown>& StateFigures::of(const std::string& state) const {
  // Static because the function returns a reference, which must stay valid after the call for an
  // unknown state too.
  static const std::vector<Shown> none;
  const auto at = shown_.find(state);
  return at == shown_.end() ? none : at->second;
}

// A missing maximum is skipped, not taken as a fault. The CPU figure is a fraction and becomes a
// percentage only in the message.
std::vector<std::string> awakeInSleep(const std::string& sleep, std::optional<double> highestCpu,
                                      std::optional<double> highestWatts) {
  std::vector<std::string> out;
  if (highestCpu && *highestCpu > kSleepingCpu + kSlack)
    out.push_back(sleep + ": the history shows the CPU " + number(*highestCpu * 100) + " % busy, awake");
  if (highestWatts && *highestWatts > kSleepingWatts + kSlack)
    out.push_back(sleep + ": the history shows a draw of " + number(*highestWatts) + " W, awake");
  return out;
}

namespace {

// The views join a figure to its unit with a no-break space (and keep "U/min" whole with a word
// joiner); the readers below match the plain words.
std::string plainSpaces(std::string text) {
  for (const std::string_view joined : {"\xC2\xA0", "\xE2\x80\xAF"}) {
    for (auto at = text.find(joined); at != std::string::npos; at = text.find(joined, at)) text.replace(at, joined.size(), " ");
  }
  for (auto at = text.find("\xE2\x81\xA0"); at != std::string::npos; at = text.find("\xE2\x81\xA0", at)) text.erase(at, 3);
  return text;
}

}  // namespace

std::optional<double> firstNumber(const std::string& text) {
  // The grouped form comes first; otherwise "1,234.5" would stop at 1 instead of giving 1234.5. A
  // comma not followed by three digits ends the number, so "12,5" reads as 12.
  static const std::regex kNumber(R"((-?\d{1,3}(?:,\d{3})+|-?\d+)(\.\d+)?)");
  std::smatch m;
  if (!std::regex_search(text, m, kNumber)) return std::nullopt;
  std::string whole = m[1].str();
  std::erase(whole, ',');
  return std::stod(whole + m[2].str());
}

std::optional<ByteAmount> byteAmount(const std::string& shown) {
  static const std::regex kBytes(R"(((?:\d{1,3}(?:,\d{3})+|\d+)(?:\.\d+)?) (KB|MB|GB|TB))");
  const std::string text = plainSpaces(shown);
  std::smatch m;
  if (!std::regex_search(text, m, kBytes)) return std::nullopt;
  static const std::map<std::string, std::pair<double, int>> kUnits = {
      {"KB", {1e3, 0}}, {"MB", {1e6, 1}}, {"GB", {1e9, 2}}, {"TB", {1e12, 2}}};
  const auto& [size, digits] = kUnits.at(m[2].str());
  // The rounding is half a step of the last decimal assumed for the unit, whatever digits the text
  // has: "1.5 GB" gives 1.5e9 with 5e6, "340 KB" gives 340000 with 500.
  return ByteAmount{*firstNumber(m[1].str()) * size, size * 0.5 * std::pow(10.0, -digits)};
}

std::optional<double> durationSeconds(const std::string& shown) {
  static const std::regex kDuration(R"((?:(\d+) d)?\s*(?:(\d+) h)?\s*(?:(\d+) min)?)");
  const std::string text = plainSpaces(shown);
  for (std::sregex_iterator it(text.begin(), text.end(), kDuration), end; it != end; ++it) {
    const std::smatch& m = *it;
    // Every part of the pattern is optional, so it also matches empty text or bare spaces; those
    // matches are passed over until one holds a number with a unit. "2 h 15 min" gives 8100.
    if (!m[1].matched && !m[2].matched && !m[3].matched) continue;
    auto part = [&](int i) { return m[i].matched ? std::stod(m[i].str()) : 0.0; };
    return part(1) * 86400 + part(2) * 3600 + part(3) * 60;
  }
  return std::nullopt;
}

std::optional<double> clockSeconds(const std::string& text) {
  static const std::regex kClock(R"((\d{1,2}):(\d{2})(?:(?:\s|\xE2\x80\xAF)*(AM|PM))?)");
  std::smatch m;
  if (!std::regex_search(text, m, kClock)) return std::nullopt;
  double hours = std::stod(m[1].str());
  // The remainder maps hour 12 to 0 before the afternoon's 12 is added: 12:30 AM gives 1800
  // seconds and 12:30 PM gives 45000. Without a marker the hour is taken as on a 24-hour clock.
  if (m[3].matched) hours = std::fmod(hours, 12) + (m[3].str() == "PM" ? 12 : 0);
  return hours * 3600 + std::stod(m[2].str()) * 60;
}

std::optional<Temperature> temperature(const std::string& shown) {
  static const std::regex kDegrees(R"((-?\d+(?:[.,]\d+)?) ?°([CF]))");
  const std::string text = plainSpaces(shown);
  std::smatch m;
  if (!std::regex_search(text, m, kDegrees)) return std::nullopt;
  std::string digits = m[1].str();
  std::replace(digits.begin(), digits.end(), ',', '.');
  const double value = std::stod(digits);
  const auto point = digits.find('.');
  // Half a step of the last digit shown: "21.5" gives 0.05 and "21" gives 0.5.
  const double half = 0.5 * std::pow(10.0, point == std::string::npos ? 0 : -double(digits.size() - point - 1));
  // The rounding shrinks with the scale but takes no offset: 70 °F becomes about 21.1 °C with a
  // rounding of about 0.28.
  if (m[2].str() == "F") return Temperature{(value - 32) / 1.8, half / 1.8};
  return Temperature{value, half};
}

}  // namespace avrine::FigureAgreement
