#pragma once

#include <gtest/gtest.h>

#include <cstdlib>
#include <ctime>
#include <functional>
#include <optional>
#include <string>

#include "shared/core/date.h"
#include "shared/l10n/l10n.h"
#include "shared/records/estimate.h"
#include "avrine_source_dir.h"

namespace avrine {

// The user's locale and time zone, pinned for one test: Berlin time, the tables of the source tree.
struct Texts : ::testing::Test {
  std::optional<std::string> savedTZ;
  void SetUp() override {
    L10n::setResourceDirectory(AVRINE_SOURCE_DIR "/resources");
    if (const char* tz = std::getenv("TZ")) savedTZ = tz;
    setenv("TZ", "Europe/Berlin", 1);
    tzset();
  }
  void TearDown() override {
    L10n::setCurrentLocale(std::nullopt);
    savedTZ ? setenv("TZ", savedTZ->c_str(), 1) : unsetenv("TZ");
    tzset();
  }
  static constexpr const char* locales[] = {"en_US", "de_DE"};

  // 2024-03-05 13:05:30 UTC: 14:05 in Berlin, "2:05 PM" in en_US.
  static constexpr Date kNow = Date::fromUnix(1709643930);
};

// One row of a table checked in both pinned locales.
struct EnDe {
  std::string en;
  std::string de;
  const std::string& in(const char* locale) const { return std::string(locale) == "de_DE" ? de : en; }
};

// An estimate at `fraction` in `state`; `change` fills in what a row is about.
inline Estimate estimateAt(double fraction, PowerState state, const std::function<void(Estimate&)>& change = {}) {
  Estimate e;
  e.state = state;
  e.fraction = fraction;
  if (change) change(e);
  return e;
}

}  // namespace avrine
