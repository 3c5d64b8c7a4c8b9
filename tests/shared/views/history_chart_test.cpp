#include "shared/views/history_chart.h"

#include <QAccessible>
#include <QApplication>
#include <QLayout>
#include <QStyle>
#include <QMouseEvent>
#include <QLinearGradient>
#include <QPainter>
#include <QPainterPath>
#include <algorithm>
#include <cmath>
#include <cstdlib>
#include <ostream>

#include "tests/shared/views/views_test_support.h"

namespace avrine::views::test_history_chart {
namespace {

using namespace HistoryChart;

class HistoryChartTest : public test::ViewsTest {
 protected:
  const cal::Calendar calendar{"en_US", "Europe/Berlin"};
  const Date now = *calendar.date({2026, 3, 10, 18, 0, 0});

  HistoryPoint plugged(double ago, double fraction = 0.8) { return {now - ago, fraction, std::nullopt, false}; }
  HistoryPoint battery(double ago, std::optional<double> watts, double fraction = 0.6) {
    return {now - ago, fraction, watts, true};
  }
};

// The plot's frame is measured once per size and scale: it follows a change of either, and of the room
// a stacked chart asks its axis to take.
TEST_F(HistoryChartTest, PlotFollowsItsSizeLabelsAndAxisWidth) {
  struct Bare final : ChartCanvas {
    void paintMarks(QPainter&) override {}
  } chart;
  chart.resize(400, 100);
  chart.setYScale(0, 1, {{0, "0"}, {1, "1"}});
  const double narrow = chart.plotRect().right();
  chart.setYScale(0, 1, {{0, "0\u00a0W"}, {1, "100000\u00a0W"}});
  EXPECT_LT(chart.plotRect().right(), narrow) << "a wider label";
  chart.resize(600, 100);
  EXPECT_GT(chart.plotRect().right(), narrow) << "a wider chart";
  chart.setAxisWidth(200);
  EXPECT_EQ(chart.plotRect().right(), 600 - 200 - 6) << "the room of the widest of the stack";
}

TEST_F(HistoryChartTest, DomainIsFittedToTheDataWithinOneHourAndTheWindow) {
  const struct {
    const char* name;
    std::vector<HistoryPoint> points;
    double window;
    bool fixed;
    double lowerAgo;
  } cases[] = {
      {"fixed eight hours", {plugged(600)}, 28800, true, 28800},
      {"first point 10\u00a0min ago: one hour", {plugged(600)}, 28800, false, 3600},
      {"first point 3\u00a0h ago", {plugged(10800)}, 28800, false, 10800},
      {"first point 20\u00a0h ago: the window", {plugged(72000)}, 28800, false, 28800},
      {"no points: one hour", {}, 28800, false, 3600},
      {"window shorter than an hour", {}, 1800, false, 1800},
      {"a window of zero seconds still spans one", {}, 0, true, 1},
      {"a negative window too", {plugged(600)}, -5, false, 1},
  };
  for (const auto& c : cases)
    EXPECT_EQ(domain(c.points, now, c.window, c.fixed), (Domain{now - c.lowerAgo, now})) << c.name;
}

TEST_F(HistoryChartTest, PluggedStretchesAndBatteryStretches) {
  // plugged, plugged, on battery, plugged (last)
  const std::vector<HistoryPoint> mixed{plugged(400), plugged(300), battery(200, 9), plugged(100)};
  EXPECT_EQ(pluggedStretches(mixed, now), (std::vector<Stretch>{{now - 400, now - 200}, {now - 100, now}}));
  EXPECT_EQ(pluggedStretches({plugged(100)}, now), (std::vector<Stretch>{{now - 100, now}}));
  EXPECT_TRUE(pluggedStretches({battery(100, 5)}, now).empty());

  // A point without power ends a stretch; the next with power starts stretch 2.
  const std::vector<HistoryPoint> runs{battery(500, 5), battery(400, 6), battery(300, std::nullopt),
                                       battery(200, 7), plugged(100),    battery(50, 8)};
  const auto sp = batteryStretchPoints(runs);
  std::vector<int> numbers;
  for (const auto& s : sp) numbers.push_back(s.stretch);
  EXPECT_EQ(numbers, (std::vector<int>{1, 1, 2, 3}));
}

// The largest difference of one channel between two pictures of one size, and how many pixels differ.
struct Difference {
  int worst = 0, pixels = 0;
  bool operator==(const Difference&) const = default;
};
Difference difference(const QImage& a, const QImage& b) {
  EXPECT_EQ(a.size(), b.size());
  const QImage u = a.convertToFormat(QImage::Format_ARGB32), v = b.convertToFormat(QImage::Format_ARGB32);
  Difference d;
  for (int y = 0; y < std::min(u.height(), v.height()); ++y) {
    const auto* ur = reinterpret_cast<const QRgb*>(u.constScanLine(y));
    const auto* vr = reinterpret_cast<const QRgb*>(v.constScanLine(y));
    for (int x = 0; x < std::min(u.width(), v.width()); ++x) {
      const int worst = std::max({std::abs(qRed(ur[x]) - qRed(vr[x])), std::abs(qGreen(ur[x]) - qGreen(vr[x])),
                                  std::abs(qBlue(ur[x]) - qBlue(vr[x])), std::abs(qAlpha(ur[x]) - qAlpha(vr[x]))});
      d.worst = std::max(d.worst, worst);
      d.pixels += worst > 0;
    }
  }
  return d;
}
std::ostream& operator<<(std::ostream& os, const Difference& d) {
  return os << "worst " << d.worst << " in " << d.pixels << " pixels";
}

// A picture of `size` at `scale` on white, antialiased and clipped to `within` as a chart's marks are.
template <typename Paint>
QImage drawClipped(QSize size, double scale, const QRectF& within, Paint paint) {
  QImage image(size * scale, QImage::Format_ARGB32_Premultiplied);
  image.setDevicePixelRatio(scale);
  image.fill(Qt::white);
  QPainter p(&image);
  p.setRenderHint(QPainter::Antialiasing);
  p.setClipRect(within);
  paint(p);
  return image;
}

// The plugged-in shading, drawn as one row of pixels stretched to the plot's height, covers every pixel
// as a fill per column would: fractional edges, two columns in one pixel, columns cut at the edges of
// what is shown, a column of no width; at scale 1 and 2.
TEST_F(HistoryChartTest, ColumnsCoverThePixelsAsAFillPerColumnWould) {
  const QColor color(40, 180, 90, 20);
  struct Case {
    const char* name;
    std::vector<std::pair<double, double>> columns;
  };
  const Case cases[] = {
      {"whole pixels", {{10, 20}, {40, 41}}},
      {"fractional edges", {{10.25, 20.75}, {50.5, 50.9}}},
      {"two in one pixel", {{30.5, 31.2}, {31.6, 33}}},
      {"cut at the edges", {{-20, 5.5}, {90, 150}}},
      {"no width", {{60, 60}}},
  };
  const QRectF within(2, 0, 96, 40);
  for (double scale : {1.0, 2.0})
    for (const auto& c : cases) {
      auto draw = [&](auto paint) { return drawClipped({100, 40}, scale, within, paint); };
      const QImage got = draw([&](QPainter& p) { paintColumns(p, c.columns, within, 5, 35, color); });
      const QImage want = draw([&](QPainter& p) {
        for (auto [from, to] : c.columns) p.fillRect(QRectF(QPointF(from, 5), QPointF(to, 35)), color);
      });
      int worst = 0, shaded = 0;
      for (int y = 0; y < want.height(); ++y)
        for (int x = 0; x < want.width(); ++x) {
          const QRgb a = got.pixel(x, y), b = want.pixel(x, y);
          worst = std::max({worst, std::abs(qRed(a) - qRed(b)), std::abs(qGreen(a) - qGreen(b)),
                            std::abs(qBlue(a) - qBlue(b))});
          shaded += b != qRgb(255, 255, 255);
        }
      SCOPED_TRACE(testing::Message() << c.name << " at scale " << scale);
      EXPECT_LE(worst, 2);
      EXPECT_EQ(shaded > 0, std::string(c.name) != "no width");
    }
}

// A curve and the area under it are drawn in strips, each given the segments that reach it: every pixel
// is covered as by the whole curve drawn in one piece (the way it was drawn before), to the pixel, at scale
// 1 and 2, for both charts' line widths, with the curve running past the clip on both sides.
TEST_F(HistoryChartTest, SeriesInStripsCoversEveryPixelAsTheWholeCurve) {
  std::vector<chart::Point> pts;
  for (int i = 0; i < 200; ++i) {
    const double day = std::fmod(i / 6.6, 1.0);
    pts.push_back({-40 + i * 4.03, 12.3 + 190 * (day < 0.6 ? day * 1.2 : 0.72 - (day - 0.6) * 1.8)});
  }
  const QRectF within(2.5, 4, 690, 210);
  const QColor color(52, 199, 89);
  for (double scale : {1.0, 2.0})
    for (double width : {2.0, 1.5}) {
      auto draw = [&](auto paint) { return drawClipped({700, 220}, scale, within, paint); };
      const QImage got = draw([&](QPainter& p) { paintSeries(p, pts, 210, 10, color, 0.28, 0.02, width); });
      const QImage want = draw([&](QPainter& p) {
        const QPainterPath line = curvePath(pts);
        QPainterPath area = line;
        area.lineTo(pts.back().x, 210);
        area.lineTo(pts.front().x, 210);
        area.closeSubpath();
        QLinearGradient g(0, 10, 0, 210);
        QColor c0 = color, c1 = color;
        c0.setAlphaF(0.28f);
        c1.setAlphaF(0.02f);
        g.setColorAt(0, c0);
        g.setColorAt(1, c1);
        p.fillPath(area, g);
        p.strokePath(line, QPen(color, width, Qt::SolidLine, Qt::RoundCap, Qt::RoundJoin));
      });
      SCOPED_TRACE(testing::Message() << "scale " << scale << ", line width " << width);
      EXPECT_EQ(difference(got, want), Difference{});
      EXPECT_GT(test::drawnPixels(got), 10000);
    }
}

// The charts keep their drawn marks between paints. A kept picture draws what a fresh chart given the
// same state draws, to the pixel: at scale 1 and 2, in the light and the dark palette, with the pointer's
// selection over it, after a palette change and after new points (the same times and power, other
// charges: only the points tell the charge chart to draw anew), drawn as the points came or at the paint.
// And what a chart draws without keeping its marks (straight onto the page) differs from it by no more
// than the rounding of laying a translucent picture over the page: 3 of 255 in a channel.
TEST_F(HistoryChartTest, KeptMarksDrawWhatAFreshChartDraws) {
  auto month = [&](double shift) {
    std::vector<HistoryPoint> pts;
    for (int i = 0; i < 200; ++i) {
      const double ago = 28800 - i * 144, day = std::fmod(i / 6.6, 1.0);
      const double fraction = std::clamp((day < 0.6 ? 0.95 - day * 1.2 : 0.23 + (day - 0.6) * 1.8) + shift, 0.0, 1.0);
      pts.push_back(day < 0.6 ? battery(ago, 6 + (i % 7), fraction) : plugged(ago, fraction));
    }
    return pts;
  };
  const auto before = month(0), after = month(-0.1);
  const HistoryChartView::Config config{.window = 28800, .fixed = true, .tall = true};
  const QPalette light = QApplication::style()->standardPalette();
  auto draw = [](QWidget& w, double scale) {
    w.ensurePolished();
    // A shown chart lays its changed texts out on the layout requests it posted.
    QApplication::sendPostedEvents(nullptr, QEvent::LayoutRequest);
    if (w.layout()) w.layout()->activate();
    QImage image(w.size() * scale, QImage::Format_ARGB32_Premultiplied);
    image.setDevicePixelRatio(scale);
    image.fill(w.palette().color(QPalette::Window));
    w.render(&image);
    return image;
  };
  auto fresh = [&](const std::vector<HistoryPoint>& pts, std::optional<Date> hovered, const QPalette& palette,
                   QSize size, double scale, bool keeps = true) {
    HistoryChartView v(config);
    v.setPalette(palette);
    v.setPoints(pts, now);
    v.setHovered(hovered);
    v.chargeChart()->setKeepsMarks(keeps);
    v.powerChart()->setKeepsMarks(keeps);
    v.resize(size);
    return draw(v, scale);
  };
  // One chart through every case: each pass starts from what the last one left (other points, another
  // palette or another scale) and must draw anew for it.
  HistoryChartView kept(config);
  kept.setPoints(before, now);
  kept.resize(600, kept.sizeHint().height());
  kept.show();  // shown, new points are drawn as they come (at the screen's scale), before any paint
  std::vector<HistoryPoint> shown = before, next = after;
  const struct {
    double scale;
    QPalette palette;
  } passes[] = {{1, light}, {1, darkPalette()}, {2, darkPalette()}, {2, light}};
  for (const auto& [scale, palette] : passes) {
    SCOPED_TRACE(testing::Message() << "scale " << scale << (isDark(palette) ? ", dark" : ", light"));
    kept.setPalette(palette);
    kept.setHovered(std::nullopt);
    const QImage first = draw(kept, scale);
    EXPECT_GT(test::drawnPixels(first), 1000);
    EXPECT_EQ(difference(first, fresh(shown, std::nullopt, palette, kept.size(), scale)), Difference{});
    EXPECT_EQ(difference(draw(kept, scale), first), Difference{}) << "drawn again from the kept marks";

    const Date pointer = now - 10000;
    kept.setHovered(pointer);
    const QImage hovered = draw(kept, scale);
    EXPECT_EQ(difference(hovered, fresh(shown, pointer, palette, kept.size(), scale)), Difference{});
    EXPECT_GT(difference(hovered, first).pixels, 0) << "the selection is drawn";

    kept.setPoints(next, now);
    const QImage changed = draw(kept, scale);
    EXPECT_EQ(difference(changed, fresh(next, pointer, palette, kept.size(), scale)), Difference{})
        << "new points draw the marks anew";
    EXPECT_GT(difference(changed, hovered).pixels, 1000);
    kept.setPoints(next, now);
    EXPECT_EQ(difference(draw(kept, scale), changed), Difference{}) << "the same points again draw the same";

    const Difference direct = difference(changed, fresh(next, pointer, palette, kept.size(), scale, false));
    EXPECT_LE(direct.worst, 3) << direct;
    std::swap(shown, next);
  }
}

TEST_F(HistoryChartTest, PowerCeilingNearestAndShownPoint) {
  auto ceiling = [&](std::optional<double> w) {
    return w ? powerCeiling(batteryStretchPoints({battery(10, *w)})) : powerCeiling({});
  };
  EXPECT_EQ(ceiling(8.69), 10);
  EXPECT_EQ(ceiling(8.7), 20);
  EXPECT_EQ(ceiling(40), 50);
  EXPECT_EQ(ceiling(std::nullopt), 20);

  const std::vector<HistoryPoint> pts{plugged(200), plugged(100)};
  EXPECT_EQ(nearest(pts, now - 150), 0u) << "halfway: the earlier";
  EXPECT_EQ(nearest(pts, now - 149), 1u);
  EXPECT_EQ(nearest(pts, now + 99999), 1u) << "no limit on the distance";
  EXPECT_FALSE(nearest({}, now));
  EXPECT_EQ(shownPoint(pts, std::nullopt), pts[1]);
  EXPECT_EQ(shownPoint(pts, now - 190), pts[0]);
  EXPECT_FALSE(shownPoint({}, now));

  EXPECT_EQ(heights(true, true), (Heights{52, 30})) << "compact wins over tall";
  EXPECT_EQ(heights(false, true), (Heights{220, 110}));
  EXPECT_EQ(heights(false, false), (Heights{96, 64}));

  const Domain d{now - 1000, now};
  EXPECT_EQ(dateAt(50, 0, 100, d), now - 500) << "pointer to date";
  EXPECT_EQ(dateAt(60, 10, 100, d), now - 500);
}

TEST_F(HistoryChartTest, TextsInBothLanguages) {
  EXPECT_EQ(headerDate(now, 86400, calendar), "6:00 PM");
  EXPECT_EQ(headerDate(now, 86401, calendar), "Mar 10, 6:00 PM");

  const HistoryPoint p{now, 0.735, 7.24, true};
  EXPECT_EQ(chargeLegendValue(p), "74%");
  EXPECT_EQ(powerLegendValue(p), "7.2\u00a0W");
  EXPECT_EQ(powerLegendValue(plugged(0)), "—");
  EXPECT_EQ(pluggedLegendValue(p), "No");
  EXPECT_EQ(pluggedLegendValue(plugged(0)), "Yes");
  EXPECT_EQ(chargeAccessibilityValue({}), "No data yet");
  EXPECT_EQ(chargeAccessibilityValue({battery(3600, 5, 0.905), battery(0, 5, 0.5)}),
            "From 91 percent at 5:00 PM to 50 percent at 6:00 PM");
  EXPECT_EQ(powerAccessibilityValue(batteryStretchPoints({battery(10, 8.7), battery(5, 3)})), "Up to 8 watts");

  L10n::setCurrentLocale("de_DE");
  const cal::Calendar german("de_DE", "Europe/Berlin");
  EXPECT_EQ(powerLegendValue(p), "7,2\u00a0W");
  EXPECT_EQ(pluggedLegendValue(p), "Nein");
}

TEST_F(HistoryChartTest, DrawsBothFormsAndFollowsThePointer) {
  std::vector<HistoryPoint> pts;
  for (int i = 0; i < 200; ++i) {
    const double ago = 28800 - i * 144;
    pts.push_back(i < 120 ? battery(ago, 6 + (i % 7), 0.9 - i * 0.003) : plugged(ago, 0.54 + (i - 120) * 0.004));
  }
  HistoryChartView full({});
  full.setPoints(pts, now);
  full.resize(600, full.sizeHint().height());
  EXPECT_TRUE(full.powerChart()->isVisibleTo(&full));
  EXPECT_GT(test::drawnPixels(test::render(full)), 1000);
  EXPECT_EQ(full.chargeChart()->height(), 96);

  // Moving over the charge chart focuses the nearest point; leaving clears it.
  auto* chart = full.chargeChart();
  const QRectF plot = chart->plotRect();
  QMouseEvent move(QEvent::MouseMove, QPointF(plot.left() + plot.width() / 2, 20), chart->mapToGlobal(QPointF(0, 0)),
                   Qt::NoButton, Qt::NoButton, Qt::NoModifier);
  QApplication::sendEvent(chart, &move);
  ASSERT_TRUE(full.hovered());
  EXPECT_NEAR(*full.hovered() - (now - 14400), 0, 30);
  QEvent leave(QEvent::Leave);
  QApplication::sendEvent(chart, &leave);
  EXPECT_FALSE(full.hovered());

  // The descriptor is built only when asked for, from the points the chart was drawn with.
  auto* iface = QAccessible::queryAccessibleInterface(chart);
  ASSERT_NE(iface, nullptr);
  EXPECT_EQ(iface->text(QAccessible::Name), "Battery charge");
  EXPECT_TRUE(iface->text(QAccessible::Description).startsWith("Charge and power"));
  EXPECT_TRUE(iface->text(QAccessible::Value).startsWith("From 90 percent"));

  HistoryChartView compact({.compact = true});
  compact.setPoints(pts, now);
  compact.resize(300, compact.sizeHint().height());
  EXPECT_GT(test::drawnPixels(test::render(compact)), 500);
  EXPECT_FALSE(compact.chargeChart()->descriptor()) << "no audio description in the small form";
  EXPECT_EQ(compact.chargeChart()->height(), 52);

  HistoryChartView onePower({});
  onePower.setPoints({battery(100, 5), plugged(50)}, now);
  EXPECT_FALSE(onePower.powerChart()->isVisibleTo(&onePower)) << "one power point: no power chart";
}

}  // namespace
}  // namespace avrine::views::test_history_chart
