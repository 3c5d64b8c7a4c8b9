/*
 * Shows the content built by AppsContent as a table or an empty state below a fixed header. The
 * constructor makes the header and an empty slot; refresh fills the slot with one body widget. A
 * text key of what is on screen decides whether that body is thrown away and built anew or left
 * alone. The layout code can therefore treat each build as a fresh start and never updates cells
 * in place.
 */
#include "app/ui/window/apps/apps_page.h"

#include <QGridLayout>
#include <QHBoxLayout>
#include <QScrollArea>
#include <QVBoxLayout>
#include <algorithm>

#include "app/history/main_view_model.h"
#include "app/ui/window/apps/apps_content.h"
#include "app/ui/window/common/quit_app_button.h"
#include "app/ui/window/common/range_picker.h"
#include "app/ui/window/common/top_apps_view.h"
#include "platform/runloop/gui_thread.h"
#include "shared/calendar/calendar.h"
#include "shared/l10n/l10n.h"
#include "shared/views/layout_pieces.h"
#include "shared/views/view_style.h"

namespace avrine {

using views::Level;
using views::qs;
using views::Text;
using views::TextStyle;
using views::Tint;
using usage_page::secondaryText;

// AppsPage

AppsPage::AppsPage(UsagePageServices services, QWidget* parent) : Page(parent), services_(services) {
  // The other pages' content width, centred in a wider window.
  auto* layout = new QVBoxLayout(views::centredColumn(this));
  // There is no bottom margin here; the table brings its own 12 pixels, which scroll with it.
  layout->setContentsMargins(20, 20, 20, 0);
  layout->setSpacing(12);
  auto* header = new QHBoxLayout;
  // Without a model there is no picker, picker_ stays null, and refresh works with an empty list
  // of apps.
  if (services_.model) {
    picker_ = new RangePickerView(services_.model->appsRange, services_.model->appsPeriod, false, this);
    // The picker keeps its whole labels; in a narrow window the note wraps instead.
    picker_->setSizePolicy(QSizePolicy::Minimum, QSizePolicy::Fixed);
    header->addWidget(picker_);
  }
  auto* note = secondaryText(L10n::tr("Measured on battery only"), TextStyle::callout, this);
  note->setAlignment(Qt::AlignRight | Qt::AlignVCenter);
  header->addWidget(note, 1);
  layout->addLayout(header);
  content_ = new QVBoxLayout;
  layout->addLayout(content_, 1);
}

void AppsPage::refresh(const PageData& data, Date now) {
  requireGuiThread("AppsPage::refresh");
  // Done ahead of the comparison below, so the picker follows the clock even when the table stays
  // as it is.
  if (picker_) picker_->setNow(now);
  std::vector<AppEnergy> apps;
  std::optional<BatteryEnergy> battery;
  if (services_.model) {
    apps = services_.model->apps.value();
    battery = services_.model->appsBattery.value();
  }
  const auto c = AppsContent::content(data.trackApps, apps, battery);
  // Rebuilt only when what it shows changed, so that a row under the pointer keeps its state.
  std::string key = c.empty ? c.empty->title : c.shareTitle;
  // The order of the rows counts too. The raw share is left out: a change too small to alter the
  // percent text does not cause a rebuild. Anything new that a row displays has to be added here,
  // or its changes won't show.
  for (const auto& r : c.rows) key += "\n" + r.app + r.energy + r.averagePower + r.percent;
  // shownKey_ starts without a value, so the first call gets past this test.
  if (shownKey_ == key) return;
  shownKey_ = key;
  // The old body leaves the layout and the page at once, but is deleted from the event loop, since
  // the refresh may have been set off by a widget inside it.
  if (body_) {
    content_->removeWidget(body_);
    body_->hide();
    body_->setParent(nullptr);
    body_->deleteLater();
  }
  if (c.empty) {
    body_ = new views::EmptyState(c.empty->symbol, qs(c.empty->title), qs(c.empty->description), this);
    content_->addWidget(body_);
    return;
  }
  auto* scroll = new QScrollArea(this);
  scroll->setFrameShape(QFrame::NoFrame);
  scroll->setWidgetResizable(true);
  // Made without a parent; setWidget below hands it to the scroll area.
  auto* table = new QWidget;
  auto* grid = new QGridLayout(table);
  grid->setContentsMargins(0, 0, 0, 12);
  grid->setHorizontalSpacing(16);
  grid->setVerticalSpacing(8);
  const std::string titles[] = {L10n::tr("App"), L10n::tr("Energy"), L10n::tr("Average power"), c.shareTitle};
  for (int col = 0; col < 4; ++col) {
    auto* t = secondaryText(titles[col], TextStyle::caption, table);
    t->setWordWrap(false);
    if (col == 1 || col == 2) t->setAlignment(Qt::AlignRight | Qt::AlignVCenter);
    grid->addWidget(t, 0, col);
  }
  int row = 1;
  for (const auto& r : c.rows) {
    // The quitter gets the measured name, while the visible text uses the friendly label.
    auto* cell = new AppRowWidget(services_.quitter, r.app, table);
    cell->setToolTip(qs(r.tooltip));
    auto* h = new QHBoxLayout(cell);
    usage_page::addAppName(h, cell, r.app, r.label);
    h->addWidget(cell->quitButton());
    grid->addWidget(cell, row, 0);
    auto* energy = new Text(qs(r.energy), TextStyle::body, table);
    energy->setAlignment(Qt::AlignRight | Qt::AlignVCenter);
    energy->setMinimumWidth(70);
    grid->addWidget(energy, row, 1);
    auto* power = new Text(qs(r.averagePower), TextStyle::body, table);
    power->setAlignment(Qt::AlignRight | Qt::AlignVCenter);
    power->setMinimumWidth(90);
    grid->addWidget(power, row, 2);
    auto* share = new QWidget(table);
    share->setMinimumWidth(160);
    auto* s = new QHBoxLayout(share);
    s->setContentsMargins(0, 0, 0, 0);
    s->setSpacing(8);
    // The bar stretches and the percent beside it has a fixed width, so the bars end at the same
    // place in each row.
    s->addWidget(new ShareBar(r.share, 6, share), 1);
    auto* percent = secondaryText(r.percent, TextStyle::body, share);
    percent->setWordWrap(false);
    // Wide enough for the widest share, "100 %" in some locales.
    percent->setFixedWidth(std::max(40, percent->fontMetrics().horizontalAdvance(qs(
                                            cal::formatPercent(1, 0, L10n::currentLocale(L10n::Category::numeric)))) +
                                            2));
    percent->setAlignment(Qt::AlignRight | Qt::AlignVCenter);
    s->addWidget(percent);
    grid->addWidget(share, row, 3);
    ++row;
  }
  // Spare width goes to the name and share columns at 3 to 2; the two number columns get none.
  grid->setColumnStretch(0, 3);
  grid->setColumnStretch(3, 2);
  // row now points past the last app. This empty row takes the spare height and keeps the others
  // together at the top.
  grid->setRowStretch(row, 1);
  // Handed over once its layout is complete, as QScrollArea requires the layout to be set first.
  scroll->setWidget(table);
  body_ = scroll;
  content_->addWidget(body_);
}

}  // namespace avrine
