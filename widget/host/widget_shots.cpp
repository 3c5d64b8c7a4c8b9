/*
 * Loads the widget plug-in and walks it through two locales, two palettes and three snapshot
 * states, saving one PNG per widget and family and one contact sheet per combination. Each round
 * sets locale and palette first, fills a new in-memory app group, asks the widgets for a timeline
 * against a fixed clock and a hand-driven loop, and paints the first entry's views off screen. A
 * plug-in or snapshot that cannot be read ends the run with 1; later failures are counted and
 * passed to PictureRun::finish.
 */
#include "widget/host/widget_shots.h"

#include <QApplication>
#include <QImage>
#include <QLayout>
#include <QLibrary>
#include <QLocale>
#include <QPainter>
#include <QWidget>
#include <fstream>
#include <iostream>
#include <iterator>
#include <optional>
#include <string>
#include <vector>

#include "platform/defaults/memory_defaults.h"
#include "shared/core/manual_run_loop.h"
#include "shared/l10n/l10n.h"
#include "shared/records/shared_snapshot.h"
#include "shared/views/picture_run.h"
#include "shared/views/view_style.h"
#include "widget/widget_api.h"

namespace avrine {
namespace {

// The widget is never shown, so its style and layout are applied by hand before painting. The
// image has two pixels per point: a view of 160 by 160 gives 320 by 320 pixels, still painted in
// points.
QImage render(QWidget& w) {
  w.ensurePolished();
  if (w.layout()) w.layout()->activate();
  QImage image(w.size() * 2, QImage::Format_ARGB32_Premultiplied);
  image.setDevicePixelRatio(2);
  image.fill(Qt::transparent);
  w.render(&image);
  return image;
}

// Every picture of one state on one page, a row per widget, to look at them side by side.
QImage contactSheet(const std::vector<std::vector<QImage>>& rows, bool dark) {
  constexpr int kGap = 12;
  // The first pass only measures, in points. A row of pictures 160 and 340 wide needs 12 + 160 +
  // 12 + 340 + 12 = 536; a row without pictures still takes one gap of height.
  int width = kGap, height = kGap;
  for (const auto& row : rows) {
    int w = kGap, h = 0;
    for (const QImage& i : row) {
      w += static_cast<int>(i.width() / i.devicePixelRatio()) + kGap;
      h = std::max(h, static_cast<int>(i.height() / i.devicePixelRatio()));
    }
    width = std::max(width, w);
    height += h + kGap;
  }
  QImage sheet(QSize(width, height) * 2, QImage::Format_ARGB32_Premultiplied);
  sheet.setDevicePixelRatio(2);
  sheet.fill(dark ? QColor(0x30, 0x30, 0x34) : QColor(0xc8, 0xcc, 0xd4));
  QPainter p(&sheet);
  // The second pass must advance by the same sums as the first, or pictures would run off the
  // sheet.
  int y = kGap;
  for (const auto& row : rows) {
    int x = kGap, h = 0;
    for (const QImage& i : row) {
      p.drawImage(QPoint(x, y), i);
      x += static_cast<int>(i.width() / i.devicePixelRatio()) + kGap;
      h = std::max(h, static_cast<int>(i.height() / i.devicePixelRatio()));
    }
    y += h + kGap;
  }
  return sheet;
}

}  // namespace

int runWidgetShots(int argc, char** argv, const std::filesystem::path& plugin, const std::filesystem::path& out,
                   bool check, const std::filesystem::path& snapshotFile) {
  views::PictureRun::prepare();
  QApplication app(argc, argv);
  const QPalette light = views::PictureRun::useStyle();

  QLibrary library(QString::fromStdString(plugin.string()));
  using Entry = widgets::Bundle* (*)();
  // A plug-in that does not load and one without the bundle symbol both leave this null.
  auto entry = library.load() ? reinterpret_cast<Entry>(library.resolve(kAvrineWidgetBundleSymbol)) : nullptr;
  if (!entry) {
    std::cerr << "avrine-widgets: cannot load the widget plug-in " << plugin << "\n";
    return 1;
  }
  widgets::Bundle& bundle = *entry();
  bundle.setResourceDirectory(L10n::defaultResourceDirectory().string());
  std::filesystem::create_directories(out);

  // Tuesday 10 March 2026, 15:20 in Berlin: a working afternoon on battery.
  const Date now = Date::fromUnix(1773152400.0);
  std::optional<SharedSnapshot> machine;
  if (!snapshotFile.empty()) {
    std::ifstream in(snapshotFile);
    const std::string text((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
    machine = SharedSnapshot::decode(text);
    if (!machine) {
      std::cerr << "avrine-widgets: no snapshot in " << snapshotFile << "\n";
      return 1;
    }
  }
  // Time is fixed here, and the loop is driven only by the fireNext calls below.
  FakeClock clock(now);
  ManualRunLoop loop(clock);
  struct State {
    const char* name;
    std::optional<double> age;  // none: nothing published
  };
  // The ages are seconds: two minutes, and an hour and a half.
  const State states[] = {{"fresh", 120.0}, {"stale", 5400.0}, {"missing", std::nullopt}};
  int pictures = 0, failures = 0;
  for (const char* locale : {"en_US", "de_DE"}) {
    bundle.setLocale(std::string(locale));
    L10n::setCurrentLocale(std::string(locale));
    QLocale::setDefault(QLocale(QString::fromLatin1(locale)));
    for (const bool dark : {false, true}) {
      QApplication::setPalette(dark ? views::darkPalette() : light);
      for (const State& state : states) {
        // A new store for each state, so that "missing" does not find the snapshot of the state
        // before it.
        MemoryDefaults group;
        if (state.age) {
          std::string text = bundle.sampleSnapshot(now - *state.age);
          if (machine) {
            SharedSnapshot aged = *machine;
            // Only the written date moves, to 13:50 Berlin time for the stale state; the rest of
            // the snapshot keeps its values.
            aged.written = now - *state.age;
            text = aged.encode();
          }
          group.setData(SharedSnapshot::kDefaultsKey, Data(text.begin(), text.end()));
        }
        widgets::Context context;
        context.appGroup = &group;
        context.clock = &clock;
        context.loop = &loop;
        std::vector<std::vector<QImage>> sheet;
        for (const widgets::Widget* widget : bundle.widgets()) {
          // The row is added before the timeline is known, so a widget that fails leaves an empty
          // row.
          sheet.emplace_back();
          std::shared_ptr<const widgets::Entry> shown;
          Timer pending = widget->timeline(context, widget->defaultConfiguration(),
                                           [&shown](widgets::Timeline t) { shown = t.entries.front(); });
          // Goes on until the entry arrives or fireNext reports false; a widget that answers at
          // once skips the loop.
          while (!shown && loop.fireNext()) {
          }
          if (!shown) {
            std::cerr << "no timeline: " << widget->kind() << "\n";
            ++failures;
            continue;
          }
          for (widgets::Family family : widget->families()) {
            auto view = widget->view(*shown, family);
            const QImage image = render(*view);
            sheet.back().push_back(image);
            const std::string name = widget->kind() + "-" + widgets::toString(family) + "-" + state.name + "-" +
                                     locale + (dark ? "-dark" : "-light");
            const auto path = out / (name + ".png");
            ++pictures;
            if (!views::PictureRun::save(image, path)) ++failures;
          }
        }
        const std::string sheetName = std::string("sheet-") + state.name + "-" + locale + (dark ? "-dark" : "-light");
        contactSheet(sheet, dark).save(QString::fromStdString((out / (sheetName + ".png")).string()));
      }
    }
  }
  return views::PictureRun::finish(pictures, failures, check, out);
}

}  // namespace avrine
