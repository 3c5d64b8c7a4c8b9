/*
 * Answers what a history range or a custom period means in seconds, dates and words. The facts
 * about the fixed ranges sit in one table, and the free functions pick their column from it
 * through textsOf. HistorySpan builds on them: a custom period, when set, takes the place of the
 * range in its bounds and its phrase.
 */
#include "shared/records/history_range.h"

#include <algorithm>

#include "shared/l10n/l10n.h"

namespace avrine {

namespace {

struct RangeTexts {
  HistoryRange range;
  const char* stored;
  double duration;
  const char* title;
  const char* shortTitle;
  const char* phrase;
  const char* lastLabel;
};

// Durations are in seconds: 4 hours is 4 × 3600 = 14400, 7 days is 7 × 86400 = 604800. The second
// column is what gets persisted, while the last four texts are keys for translation.
constexpr std::array<RangeTexts, 5> kRanges = {{
    {HistoryRange::hours4, "hours4", 14400, "4 Hours", "4h", "the last 4 hours", "Last 4 hours"},
    {HistoryRange::hours8, "hours8", 28800, "8 Hours", "8h", "the last 8 hours", "Last 8 hours"},
    {HistoryRange::hours24, "hours24", 86400, "24 Hours", "24h", "the last 24 hours", "Last 24 hours"},
    {HistoryRange::days7, "days7", 604800, "7 Days", "7d", "the last 7 days", "Last 7 days"},
    {HistoryRange::days30, "days30", 2592000, "30 Days", "30d", "the last 30 days", "Last 30 days"},
}};

const RangeTexts& textsOf(HistoryRange range) {
  const auto it = std::find_if(kRanges.begin(), kRanges.end(), [&](const RangeTexts& t) { return t.range == range; });
  // Falls back to the 24-hour row, index 2, for a value that has no row, so the reference returned
  // is valid; reordering the table changes this fallback.
  return it != kRanges.end() ? *it : kRanges[2];
}

constexpr double kShortestDomain = 3600;  // a chart never shows less than the last hour

}  // namespace

const char* toString(HistoryRange range) { return textsOf(range).stored; }

std::optional<HistoryRange> historyRangeFromString(std::string_view text) {
  for (const auto& t : kRanges)
    if (text == t.stored) return t.range;
  return std::nullopt;
}

double duration(HistoryRange range) { return textsOf(range).duration; }
std::string title(HistoryRange range) { return L10n::tr(textsOf(range).title); }
std::string shortTitle(HistoryRange range) { return L10n::tr(textsOf(range).shortTitle); }
std::string phrase(HistoryRange range) { return L10n::tr(textsOf(range).phrase); }
std::string lastLabel(HistoryRange range) { return L10n::tr(textsOf(range).lastLabel); }

Date HistorySpan::start(Date now) const { return period ? period->start : now - duration(range); }

Date HistorySpan::end(Date now) const { return period ? std::min(period->end, now) : now; }

// Unlike end(), a period's end is passed on uncapped, even when it lies in the future.
Date HistorySpan::queryEnd() const { return period ? period->end : Date::distantFuture(); }

// The avrine:: prefix is needed because the member phrase hides the free function of that name
// here.
std::string HistorySpan::phrase() const { return period ? L10n::tr("the chosen period") : avrine::phrase(range); }

DateInterval HistorySpan::chartDomain(Date now, std::optional<Date> firstDate) const {
  if (period) {
    const Date upper = end(now);
    // A period that has not begun yet shows an empty axis at its end rather than a reversed one.
    return {std::min(start(now), upper), upper};
  }
  // The candidate is the first point or one hour ago, whichever is earlier; the range's start then
  // caps how far back it goes. For 24 hours, a first point 5 hours ago starts the axis there, one
  // 10 minutes ago starts it 1 hour ago, and one 40 hours ago starts it 24 hours ago.
  const Date candidate = std::min(now - kShortestDomain, firstDate.value_or(now));
  return {std::max(start(now), candidate), now};
}

// A period that ends exactly now no longer counts as including it.
bool HistorySpan::includesNow(Date now) const { return !period || period->end > now; }

}  // namespace avrine
