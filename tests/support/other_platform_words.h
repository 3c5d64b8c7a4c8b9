#pragma once

#include <array>
#include <optional>
#include <string_view>

namespace avrine::test {

// Names of another desktop system's computer, system, services and apps, and the German forms of its
// places. A Linux user meets none of them in Avrine's texts, action names, widget kinds or samples.
inline constexpr std::array<std::string_view, 21> kOtherPlatformWords = {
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
    "Magic Trackpad",
};

// The first of those words that `text` holds as a word of its own: its first letter in either case,
// the rest as written, not inside a longer word ("Machine", "Applet" and "Pathfinder" hold none, while
// "MacBook" and "Menu bar" do).
inline std::optional<std::string_view> otherPlatformWord(std::string_view text) {
  const auto lower = [](char c) { return c >= 'A' && c <= 'Z' ? static_cast<char>(c + 32) : c; };
  const auto isLetter = [](char c) { return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z'); };
  for (std::string_view word : kOtherPlatformWords) {
    for (std::size_t at = 0; at + word.size() <= text.size(); ++at) {
      if (lower(text[at]) != lower(word[0]) || text.compare(at + 1, word.size() - 1, word.substr(1)) != 0) continue;
      const bool startsWord = at == 0 || !isLetter(text[at - 1]);
      const std::size_t end = at + word.size();
      const bool endsWord = end == text.size() || !(text[end] >= 'a' && text[end] <= 'z');
      if (startsWord && endsWord) return word;
    }
  }
  return std::nullopt;
}

}  // namespace avrine::test
