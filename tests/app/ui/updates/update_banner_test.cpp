#include "app/ui/updates/update_banner.h"

#include <gtest/gtest.h>

#include <QImage>
#include <QPushButton>

#include "platform/defaults/memory_defaults.h"
#include "shared/l10n/l10n.h"
#include "tests/app/ui/qt_test_app.h"

namespace avrine {
namespace {

UpdateInfo offer(std::optional<std::string> notes) {
  UpdateInfo u;
  u.version = "1.5";
  u.url = "https://example.org/a.tar.gz";
  u.notes = std::move(notes);
  return u;
}

TEST(UpdateBannerTest, WhatItShows) {
  L10n::ScopedOverride english("en");
  EXPECT_FALSE(UpdateBanner::make(std::nullopt, false, "Avrine 1.4 is the latest version."))
      << "nothing without an offer, even with a message";
  struct Row {
    const char* name;
    std::optional<std::string> notes;
    bool downloading;
    std::optional<std::string> message;
    UpdateBanner expected;
  };
  const Row rows[] = {
      {"without notes",
       std::nullopt,
       false,
       std::nullopt,
       {"Avrine 1.5 is available", std::nullopt, "Download & Install", true, std::nullopt}},
      {"with notes, downloading",
       "Faster <b>charts</b>",
       true,
       "Downloading Avrine 1.5…",
       {"Avrine 1.5 is available", "Faster <b>charts</b>", "Downloading…", false, "Downloading Avrine 1.5…"}},
  };
  for (const auto& row : rows) {
    SCOPED_TRACE(row.name);
    EXPECT_EQ(UpdateBanner::make(offer(row.notes), row.downloading, row.message), row.expected);
  }
  L10n::ScopedOverride german("de");
  EXPECT_EQ(UpdateBanner::make(offer(std::nullopt), false, std::nullopt)->button, "Laden & installieren");
}

TEST(UpdateBannerViewTest, FollowsTheCheckerAndStartsOneDownload) {
  test::qtApp();
  MemoryDefaults defaults;
  UpdateChecker checker([] { return false; }, defaults, {}, {});
  int installs = 0;
  checker.install = [&](bool automatic) {
    EXPECT_FALSE(automatic);
    ++installs;
    checker.downloading.set(true);
  };
  UpdateBannerView view(checker);
  view.resize(360, 120);
  EXPECT_TRUE(view.isHidden());

  checker.available.set(offer("Faster charts"));
  EXPECT_FALSE(view.isHidden());
  EXPECT_EQ(view.button()->text(), "Download && Install") << "the ampersand is shown, not a shortcut mark";
  QImage image(view.size(), QImage::Format_ARGB32);
  image.fill(Qt::transparent);
  view.render(&image);
  EXPECT_NE(image.pixel(5, 60), QColor(Qt::transparent).rgba()) << "the tinted card is drawn";

  view.button()->click();
  view.button()->click();
  EXPECT_EQ(installs, 1);
  EXPECT_FALSE(view.button()->isEnabled());

  checker.available.set(std::nullopt);
  EXPECT_TRUE(view.isHidden());
}

}  // namespace
}  // namespace avrine
