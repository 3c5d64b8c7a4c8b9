/*
 * Trims and tests UTF-8 text by Unicode character properties. Trimming decodes the bytes itself
 * through decodeAt and returns a view into the caller's text, so the caller's buffer must outlive
 * the result. The number test and the patterns convert to QString first and work on UTF-16.
 */
#include "shared/calendar/unicode_text.h"

#include <QRegularExpression>
#include <QString>
#include <optional>
#include <utility>

namespace avrine::cal {

namespace {

QString toQt(std::string_view text) { return QString::fromUtf8(text.data(), static_cast<qsizetype>(text.size())); }

// The code point that starts at `at` and its length in bytes; none for a byte sequence that is not UTF-8.
std::optional<std::pair<char32_t, std::size_t>> decodeAt(std::string_view text, std::size_t at) {
  const auto byte = [&](std::size_t i) { return static_cast<unsigned char>(text[i]); };
  const unsigned char lead = byte(at);
  std::size_t length = 0;
  char32_t code = 0;
  if (lead < 0x80) return std::pair<char32_t, std::size_t>{lead, 1};
  if ((lead & 0xE0) == 0xC0) {
    length = 2, code = lead & 0x1F;
  } else if ((lead & 0xF0) == 0xE0) {
    length = 3, code = lead & 0x0F;
  } else if ((lead & 0xF8) == 0xF0) {
    length = 4, code = lead & 0x07;
  } else {
    return std::nullopt;
  }
  // A sequence cut off by the end of the text fails here, before the loop could read past the
  // view.
  if (at + length > text.size()) return std::nullopt;
  for (std::size_t i = 1; i < length; ++i) {
    if ((byte(at + i) & 0xC0) != 0x80) return std::nullopt;
    // Each continuation byte adds six bits: E3 80 80 goes from 0x3 to 0xC0 to 0x3000, the
    // ideographic space.
    code = (code << 6) | (byte(at + i) & 0x3F);
  }
  return std::pair<char32_t, std::size_t>{code, length};
}

bool isWhiteSpace(const std::optional<std::pair<char32_t, std::size_t>>& decoded) {
  return decoded && QChar::isSpace(decoded->first);
}

}  // namespace

std::string_view trimmedWhiteSpace(std::string_view text) {
  std::size_t first = 0;
  while (first < text.size()) {
    const auto decoded = decodeAt(text, first);
    if (!isWhiteSpace(decoded)) break;
    first += decoded->second;
  }
  std::size_t last = text.size();
  while (last > first) {
    // Steps back over continuation bytes to where the last character starts, but not before
    // `first`.
    std::size_t lead = last - 1;
    while (lead > first && (static_cast<unsigned char>(text[lead]) & 0xC0) == 0x80) --lead;
    const auto decoded = decodeAt(text, lead);
    // The character must end exactly at `last`: in 20 80 the space is one byte long and leaves the
    // stray 80 uncovered, so the trim stops.
    if (!isWhiteSpace(decoded) || lead + decoded->second != last) break;
    last = lead;
  }
  return text.substr(first, last - first);
}

bool isAllNumbers(std::string_view text, std::string_view alsoAllowed) {
  const QString s = toQt(text);
  for (auto it = s.cbegin(); it != s.cend();) {
    char32_t code = it->unicode();
    // Characters above U+FFFF take two UTF-16 units and must be joined before their property is
    // looked up.
    if (it->isHighSurrogate() && it + 1 != s.cend() && (it + 1)->isLowSurrogate()) {
      code = QChar::surrogateToUcs4(*it, *(it + 1));
      it += 2;
    } else {
      ++it;
    }
    // The range check guards the narrowing cast, which would turn U+012D into 0x2D, a hyphen.
    const bool allowed = code < 0x80 && alsoAllowed.find(static_cast<char>(code)) != std::string_view::npos;
    if (!allowed && !QChar::isNumber(code)) return false;
  }
  return true;
}

struct WholeTextPattern::Impl {
  QRegularExpression expression;
};

// anchoredPattern groups the pattern before anchoring it, so with `a|b` either alternative must
// cover the whole text.
WholeTextPattern::WholeTextPattern(std::string_view pattern)
    : impl_(std::make_unique<Impl>(Impl{QRegularExpression(QRegularExpression::anchoredPattern(toQt(pattern)),
                                                           QRegularExpression::UseUnicodePropertiesOption)})) {}

// Defaulted here because unique_ptr needs the complete Impl to delete it. A moved-from pattern has
// no impl_ and may only be assigned to or destroyed.
WholeTextPattern::~WholeTextPattern() = default;
WholeTextPattern::WholeTextPattern(WholeTextPattern&&) noexcept = default;
WholeTextPattern& WholeTextPattern::operator=(WholeTextPattern&&) noexcept = default;

bool WholeTextPattern::isValid() const { return impl_->expression.isValid(); }

bool WholeTextPattern::matches(std::string_view text) const {
  return isValid() && impl_->expression.match(toQt(text)).hasMatch();
}

}  // namespace avrine::cal
