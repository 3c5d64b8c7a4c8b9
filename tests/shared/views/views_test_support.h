#pragma once

#include <gtest/gtest.h>

#include <QImage>
#include <QLayout>
#include <QWidget>
#include <cstdlib>
#include <optional>
#include <string>

#include "shared/l10n/l10n.h"
#include "tests/app/ui/qt_test_app.h"
#include "avrine_source_dir.h"

namespace avrine::test {

// en_US in Berlin's time zone, the project's resources, and a QApplication for the views.
class ViewsTest : public ::testing::Test {
 protected:
  void SetUp() override {
    qtApp();
    L10n::setResourceDirectory(AVRINE_SOURCE_DIR "/resources");
    if (const char* tz = std::getenv("TZ")) savedTZ_ = tz;
    setenv("TZ", "Europe/Berlin", 1);
    tzset();
    L10n::setCurrentLocale("en_US");
  }
  void TearDown() override {
    L10n::setCurrentLocale(std::nullopt);
    savedTZ_ ? setenv("TZ", savedTZ_->c_str(), 1) : unsetenv("TZ");
    tzset();
  }

 private:
  std::optional<std::string> savedTZ_;
};

// The widget drawn offscreen at its size.
inline QImage render(QWidget& w) {
  w.ensurePolished();
  if (w.layout()) w.layout()->activate();
  QImage image(w.size(), QImage::Format_ARGB32_Premultiplied);
  image.fill(Qt::transparent);
  w.render(&image);
  return image;
}

// How many pixels differ from the first one: zero for a blank picture.
inline int drawnPixels(const QImage& image) {
  if (image.isNull()) return 0;
  const QRgb first = image.pixel(0, 0);
  int n = 0;
  for (int y = 0; y < image.height(); ++y)
    for (int x = 0; x < image.width(); ++x) n += image.pixel(x, y) != first;
  return n;
}

}  // namespace avrine::test
