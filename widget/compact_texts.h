#pragma once

#include <optional>
#include <string>

#include "shared/core/date.h"
#include "shared/records/estimate.h"

// The short texts of the widgets, which have little room: the battery widget's headline and the line
// under it (also the time-left control's value), the fan line of the thermal widgets and the "Updated"
// footer. Pure functions of their inputs, the language, the locale and the time zone.
namespace avrine {

// The time from `now` to `date` as a duration text, to the minute within half an hour and to five
// minutes beyond it.
std::string roundedTimeText(Date date, Date now);

// The big headline. With `clockFirst` it names the clock time ("Until 17:58"), else the time left
// ("3 h 40 min left").
std::string compactEstimateText(const Estimate& estimate, Date now, bool clockFirst);
// The line under the headline, complementing it; none when there is nothing to add.
std::optional<std::string> compactTimePhrase(const Estimate& estimate, Date now, bool clockFirst);
// "Fans 2,400 rpm · 31%": the percent only with a known maximum above 0.
std::string fansLine(double rpm, std::optional<double> maxRpm);
// "Updated 14:05".
std::string updatedText(Date date);

}  // namespace avrine
