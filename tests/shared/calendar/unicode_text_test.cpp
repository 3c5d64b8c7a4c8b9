#include "shared/calendar/unicode_text.h"

#include <gtest/gtest.h>

#include <string>

namespace avrine::cal::test_unicode_text {
namespace {

TEST(UnicodeTextTest, TrimsEveryKindOfWhiteSpaceAtBothEndsOnly) {
  struct Row {
    std::string text;
    std::string trimmed;
  };
  const Row rows[] = {
      {"  Standup \n", "Standup"},
      {"\t\r\v\fStandup", "Standup"},
      {"\u00a0Standup\u00a0", "Standup"},                    // no-break space
      {"\u2003\u2009Standup\u202f\u205f", "Standup"},        // em, thin, narrow no-break, math spaces
      {"\u3000Standup\u1680", "Standup"},                    // ideographic and Ogham spaces
      {"\u2028Standup\u2029\u0085", "Standup"},              // line and paragraph separators, next line
      {"Stand\u00a0 up", "Stand\u00a0 up"},                  // the inside stays
      {"\u00a0 \u2028\t", ""},
      {"", ""},
      {"\u200bStandup\u200b", "\u200bStandup\u200b"},        // a zero-width space is no white space
      {"Caf\u00e9\u00a0", "Caf\u00e9"},
      {"\xff Standup \xfe", "\xff Standup \xfe"},            // not UTF-8: the trim stops there
      {" \xc2", "\xc2"},                                     // a cut-off sequence stays
      {"\xa0Standup", "\xa0Standup"},                        // a lone continuation byte is no space
  };
  for (const Row& row : rows) EXPECT_EQ(trimmedWhiteSpace(row.text), row.trimmed) << row.text;
}

}  // namespace
}  // namespace avrine::cal::test_unicode_text
