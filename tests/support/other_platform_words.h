#pragma once

#include <array>
#include <optional>
#include <string_view>

namespace avrine::test {

// Names of another desktop system's computer, system, services and apps, its concepts (its power-saving
// mode, its wakes during sleep), and the German forms of its places. A Linux user meets none of them in Avrine's texts,
// action names, widget kinds or samples.
inline constexpr std::array<std::string_view, 25> kOtherPlatformWords = {
    "macOS",          "Mac",
    "MagSafe",        "Apple",
    "Siri",           "Spotlight",
    "Finder",         "AirDrop",
    "iPhone",         "System Settings",
    "Login Items",    "menu bar",
    "Xcode",          "Safari",
    "Menüleiste",     "Systemeinstellungen",
    "Anmeldeobjekte", "AirPods",
    "Magic Mouse",    "Magic Keyboard",
    "Magic Trackpad", "Low Power Mode",
    "Stromsparmodus", "dark wake",
    "dark wakes",
};

// Whether `text` holds `word` as a word of its own: its first letter in either case, the rest as written,
// not inside a longer word ("Machine", "Applet" and "Pathfinder" hold no "Mac", "Apple" or "Finder",
// while "MacBook" and "Menu bar" hold "Mac" and "menu bar").
inline bool holdsWord(std::string_view text, std::string_view word) {
  const auto lower = [](char c) { return c >= 'A' && c <= 'Z' ? static_cast<char>(c + 32) : c; };
  const auto isLetter = [](char c) { return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z'); };
  for (std::size_t at = 0; !word.empty() && at + word.size() <= text.size(); ++at) {
    if (lower(text[at]) != lower(word[0]) || text.compare(at + 1, word.size() - 1, word.substr(1)) != 0) continue;
    const bool startsWord = at == 0 || !isLetter(text[at - 1]);
    const std::size_t end = at + word.size();
    const bool endsWord = end == text.size() || !(text[end] >= 'a' && text[end] <= 'z');
    if (startsWord && endsWord) return true;
  }
  return false;
}

// The first of the words above that `text` holds as a word of its own.
inline std::optional<std::string_view> otherPlatformWord(std::string_view text) {
  for (std::string_view word : kOtherPlatformWords)
    if (holdsWord(text, word)) return word;
  return std::nullopt;
}

}  // namespace avrine::test
