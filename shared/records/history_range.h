#pragma once

#include <array>
#include <optional>
#include <string>
#include <string_view>

#include "shared/core/date.h"

namespace avrine {

// A stretch of time from `start` to `end`.
struct DateInterval {
  Date start;
  Date end;

  bool operator==(const DateInterval&) const = default;
};

// The fixed ranges of history a page or the panel can show, reaching back from now. The stored text
// (the case name) is persisted, so it never changes.
enum class HistoryRange { hours4, hours8, hours24, days7, days30 };

// In the order of the range picker's segments.
inline constexpr std::array<HistoryRange, 5> kAllHistoryRanges = {
    HistoryRange::hours4, HistoryRange::hours8, HistoryRange::hours24, HistoryRange::days7, HistoryRange::days30};

const char* toString(HistoryRange range);  // the stored text, also the range's id
// Exactly a stored text; any other text (another letter case included) gives none.
std::optional<HistoryRange> historyRangeFromString(std::string_view text);

double duration(HistoryRange range);  // seconds
// Localised texts.
std::string title(HistoryRange range);       // "4 Hours"
std::string shortTitle(HistoryRange range);  // "4h"
std::string phrase(HistoryRange range);      // "the last 4 hours"
std::string lastLabel(HistoryRange range);   // "Last 4 hours"

// A fixed range, or a custom period that replaces it for every bound. Every operation takes the
// caller's `now`; none reads the clock.
struct HistorySpan {
  HistoryRange range = HistoryRange::hours24;
  std::optional<DateInterval> period;

  bool operator==(const HistorySpan&) const = default;

  Date start(Date now) const;
  // A period that reaches into the future ends now.
  Date end(Date now) const;
  // The upper bound handed to the store: the period's end, else the distant future, so that rows written
  // while a load runs still count.
  Date queryEnd() const;
  // The range's phrase, or "the chosen period".
  std::string phrase() const;
  // The chart's x axis: without a period it starts at the first point when history is shorter than the
  // range, never shows less than the last hour and never starts before the range's start.
  DateInterval chartDomain(Date now, std::optional<Date> firstDate) const;
  // Whether live figures belong to the span.
  bool includesNow(Date now) const;
};

}  // namespace avrine
