/*
 * Checks the update banner in two layers: the plain values computed from an offer and the
 * download's state, and the widget that shows them. The view listens to the checker's available
 * value, so setting or clearing an offer shows or hides it at once. A click on its button goes
 * through the checker to a scripted HTTP client, where the requests can be counted without a
 * network.
 */
#include "app/ui/updates/update_banner.h"

#include <gtest/gtest.h>

#include <QImage>
#include <QPushButton>

#include "platform/defaults/memory_defaults.h"
#include "platform/net/http_client.h"
#include "shared/l10n/l10n.h"
#include "tests/app/ui/qt_test_app.h"
#include "tests/support/test_support.h"

namespace avrine::test_update_banner {
namespace {

// The version is fixed because the expected titles below name 1.5; the notes are the one part that
// varies.
UpdateInfo offer(std::optional<std::string> notes) {
  UpdateInfo u;
  u.version = "1.5";
  u.url = "https://example.org/a.tar.gz";
  u.sha256 = std::string(64, 'a');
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
    std::optional<double> progress;
    UpdateBanner expected;
  };
  // The expected values run title, notes, button text, button enabled, percent, message. Notes
  // keep their markup untouched. A progress of 0.425 is 42.5 percent and rounds up to 43; a
  // progress of 1.0 without a running download is dropped.
  const Row rows[] = {
      {"without notes",
       std::nullopt,
       false,
       std::nullopt,
       std::nullopt,
       {"Avrine 1.5 is available", std::nullopt, "Download & Install", true, std::nullopt, std::nullopt}},
      {"with notes, downloading",
       "Faster <b>charts</b>",
       true,
       "Downloading Avrine 1.5…",
       std::nullopt,
       {"Avrine 1.5 is available", "Faster <b>charts</b>", "Downloading…", false, std::nullopt,
        "Downloading Avrine 1.5…"}},
      {"downloading, its size known",
       std::nullopt,
       true,
       "Downloading Avrine 1.5…",
       0.425,
       {"Avrine 1.5 is available", std::nullopt, "Downloading…", false, 43, "Downloading Avrine 1.5…"}},
      {"a share left over after the download",
       std::nullopt,
       false,
       std::nullopt,
       1.0,
       {"Avrine 1.5 is available", std::nullopt, "Download & Install", true, std::nullopt, std::nullopt}},
  };
  for (const auto& row : rows) {
    SCOPED_TRACE(row.name);
    EXPECT_EQ(UpdateBanner::make(offer(row.notes), row.downloading, row.message, row.progress), row.expected);
  }
  // Takes effect over the English override, which is still in scope.
  L10n::ScopedOverride german("de");
  EXPECT_EQ(UpdateBanner::make(offer(std::nullopt), false, std::nullopt)->button, "Herunterladen und installieren");
}

TEST(UpdateBannerViewTest, FollowsTheCheckerAndStartsOneDownload) {
  test::qtApp();
  MemoryDefaults defaults;
  ScriptedHttpClient http;
  test::TempDir folder;
  UpdateChecker::Services services;
  // The checker keeps using this client, so the client is declared first and destroyed after both
  // the checker and the view.
  services.http = &http;
  services.downloads = folder / "Downloads";
  UpdateChecker checker([] { return false; }, defaults, {}, services);
  UpdateBannerView view(checker);
  view.resize(360, 120);
  EXPECT_TRUE(view.isHidden());

  checker.available.set(offer("Faster charts"));
  EXPECT_FALSE(view.isHidden());
  // Qt reads a single ampersand in a button's text as a shortcut mark, and a doubled one as the
  // character itself.
  EXPECT_EQ(view.button()->text(), "Download && Install") << "the ampersand is shown, not a shortcut mark";
  QImage image(view.size(), QImage::Format_ARGB32);
  image.fill(Qt::transparent);
  view.render(&image);
  // The point lies near the left edge at half of the 120 pixel height. The image starts out
  // transparent, so any other colour was painted by the view.
  EXPECT_NE(image.pixel(5, 60), QColor(Qt::transparent).rgba()) << "the tinted card is drawn";

  view.button()->click();
  // The first click disables the button, and Qt ignores click() on a disabled one.
  view.button()->click();
  EXPECT_EQ(http.requests().size(), 1u) << "one download";
  EXPECT_FALSE(view.button()->isEnabled());

  checker.available.set(std::nullopt);
  EXPECT_TRUE(view.isHidden());
  // Answers the request still open from the click, as a failure, after the offer has already been
  // withdrawn.
  http.respond({0, {}, std::string("offline")});
}

}  // namespace
}  // namespace avrine::test_update_banner
