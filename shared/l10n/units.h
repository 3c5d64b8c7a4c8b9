#pragma once

#include <string>
#include <string_view>

// A figure and its unit never part at a line's end ("8.4 W", "1.925 U/min", "2 Std. 50 Min."): they are
// joined by a no-break space, and a word joiner keeps the slash of "U/min" from breaking the unit.
// `L10n::tr` binds every text it returns; text put together outside it joins its figures with `withUnit`.
namespace avrine::L10n {

inline constexpr std::string_view kNoBreakSpace = "\u00a0";
std::string withUnit(std::string number, std::string_view unit);
// Turns the plain space between a figure and the unit after it, and between the parts of a compound
// figure ("2 h 50 min"), into a no-break space; every other space stays.
std::string bindUnits(std::string text);

}  // namespace avrine::L10n
