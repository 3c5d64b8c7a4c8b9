#include "shared/calendar/unicode_text.h"

#include <QRegularExpression>
#include <QString>

namespace avrine::cal {

namespace {

QString toQt(std::string_view text) { return QString::fromUtf8(text.data(), static_cast<qsizetype>(text.size())); }

}  // namespace

bool isAllNumbers(std::string_view text, std::string_view alsoAllowed) {
  const QString s = toQt(text);
  for (auto it = s.cbegin(); it != s.cend();) {
    char32_t code = it->unicode();
    if (it->isHighSurrogate() && it + 1 != s.cend() && (it + 1)->isLowSurrogate()) {
      code = QChar::surrogateToUcs4(*it, *(it + 1));
      it += 2;
    } else {
      ++it;
    }
    const bool allowed = code < 0x80 && alsoAllowed.find(static_cast<char>(code)) != std::string_view::npos;
    if (!allowed && !QChar::isNumber(code)) return false;
  }
  return true;
}

struct WholeTextPattern::Impl {
  QRegularExpression expression;
};

WholeTextPattern::WholeTextPattern(std::string_view pattern)
    : impl_(std::make_unique<Impl>(Impl{QRegularExpression(QRegularExpression::anchoredPattern(toQt(pattern)),
                                                           QRegularExpression::UseUnicodePropertiesOption)})) {}

WholeTextPattern::~WholeTextPattern() = default;
WholeTextPattern::WholeTextPattern(WholeTextPattern&&) noexcept = default;
WholeTextPattern& WholeTextPattern::operator=(WholeTextPattern&&) noexcept = default;

bool WholeTextPattern::isValid() const { return impl_->expression.isValid(); }

bool WholeTextPattern::matches(std::string_view text) const {
  return isValid() && impl_->expression.match(toQt(text)).hasMatch();
}

}  // namespace avrine::cal
