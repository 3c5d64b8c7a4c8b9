#pragma once

#include <memory>
#include <string>
#include <string_view>

// Unicode-aware text tests, on QtCore, for the few rules that need character properties or patterns.
namespace avrine::cal {

// True when every character of the UTF-8 text is a Unicode number (the digits of every script,
// vulgar fractions and the like) or one of the ASCII characters in `alsoAllowed`; true for the empty text.
bool isAllNumbers(std::string_view text, std::string_view alsoAllowed = {});

// The text without the white space and line breaks at both ends: every Unicode space separator (the
// no-break space, the ideographic space and the like), the line and paragraph separators, tabs, line
// feeds and the other ASCII breaks, and the next-line character. Bytes that are not UTF-8 end the trim;
// the inside of the text is kept byte for byte.
std::string_view trimmedWhiteSpace(std::string_view text);

// A regular expression matched against whole texts, case-sensitively, with Unicode classes (\d is any
// decimal digit). A pattern that does not compile matches nothing.
class WholeTextPattern {
 public:
  explicit WholeTextPattern(std::string_view pattern);
  ~WholeTextPattern();
  WholeTextPattern(WholeTextPattern&&) noexcept;
  WholeTextPattern& operator=(WholeTextPattern&&) noexcept;

  bool isValid() const;
  bool matches(std::string_view text) const;

 private:
  struct Impl;
  std::unique_ptr<Impl> impl_;
};

}  // namespace avrine::cal
