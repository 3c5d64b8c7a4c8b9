/*
 * Builds the menu-bar panel as one scrolling column and hosts it in a popup window. The
 * constructor makes the lasting widgets and subscribes one redraw handler to the services,
 * settings, model and live state. refresh() then rewrites the header, notices, status card,
 * sections and about part from the current values, and last measures the content to fix the view's
 * height. Changes that arrive while the panel is hidden mark it stale, and reopening draws them
 * once. Sections keep their open state in Defaults. The window refreshes the view before placing
 * itself, since the placement needs the height.
 */
#include "app/ui/menubar/panel_view.h"

#include <QApplication>
#include <QCheckBox>
#include <QCursor>
#include <QGuiApplication>
#include <QHBoxLayout>
#include <QKeyEvent>
#include <QLabel>
#include <QPainter>
#include <QPainterPath>
#include <QPushButton>
#include <QScreen>
#include <QScrollArea>
#include <QScrollBar>
#include <QToolButton>
#include <QVBoxLayout>
#include <algorithm>
#include <tuple>

#include "app/alerts/calendar_watch.h"
#include "app/core/app_delegate.h"
#include "app/core/battery_monitor.h"
#include "app/core/settings_store.h"
#include "app/integration/update_checker.h"
#include "app/sensors/accessory_service.h"
#include "app/sensors/sleep_watch.h"
#include "app/texts/phrases.h"
#include "app/ui/updates/update_banner.h"
#include "app/ui/window/battery_health_view.h"
#include "app/ui/window/charger_banner.h"
#include "app/ui/window/connection_card.h"
#include "app/ui/window/power_flow_label.h"
#include "app/ui/window/range_picker.h"
#include "app/ui/window/top_apps_view.h"
#include "app/ui/window/window_visibility_reader.h"
#include "platform/runloop/gui_thread.h"
#include "shared/l10n/l10n.h"
#include "shared/texts/status_text.h"
#include "shared/views/accessory_list.h"
#include "shared/views/avrine_bar.h"
#include "shared/views/history_chart.h"
#include "shared/views/layout_pieces.h"
#include "shared/views/symbols.h"
#include "shared/views/view_style.h"

namespace avrine {

using views::Level;
using views::qs;
using views::Text;
using views::TextStyle;

namespace {

constexpr int kPad = PanelContent::kSpacing;

QString lz(std::string_view key) { return qs(L10n::tr(key)); }

// Empties a layout and the layouts nested in it, leaving the outer one ready to be filled again.
// takeAt() hands over the item, so the item is deleted here, while its widget waits for the event
// loop.
void clear(QLayout* layout) {
  while (QLayoutItem* item = layout->takeAt(0)) {
    // Hidden at once, deleted later: a button may be clearing the very row it sits in.
    if (QWidget* w = item->widget()) {
      w->hide();
      w->deleteLater();
    }
    // Before the delete below: a nested layout is its own item, and deleting it first would leave
    // its widgets behind on the parent, still showing.
    if (QLayout* l = item->layout()) clear(l);
    delete item;
  }
}

Text* secondaryText(const std::string& text, TextStyle style) {
  auto* t = new Text(qs(text), style);
  t->setLevel(Level::secondary);
  t->setWordWrap(true);
  return t;
}

views::SymbolLabel* row(const std::string& symbol, const std::string& text) {
  auto* label = new views::SymbolLabel(symbol, qs(text), TextStyle::callout);
  label->title()->setLevel(Level::secondary);
  label->title()->setWordWrap(true);
  return label;
}

// The calendar warning: one button as wide as the row, the warning in orange and "Show in Calendar".
class CalendarWarningRow final : public QAbstractButton {
 public:
  // The label takes the spare width and wraps; the text at the right keeps its own width. Both
  // stay at the top, so a warning of several lines does not push them apart.
  explicit CalendarWarningRow(const std::string& warning) {
    auto* h = new QHBoxLayout(this);
    h->setContentsMargins(0, 0, 0, 0);
    h->setSpacing(4);
    auto* label = new views::SymbolLabel("calendar.badge.exclamationmark", qs(warning), TextStyle::callout);
    label->setSymbolTint(views::Tint::orange);
    label->title()->setTint(views::Tint::orange);
    label->title()->setWordWrap(true);
    auto* show = new Text(lz("Show in Calendar"), TextStyle::callout);
    show->setLevel(Level::secondary);
    h->addWidget(label, 1, Qt::AlignTop);
    h->addWidget(show, 0, Qt::AlignTop);
    // The whole row is the button.
    for (QWidget* w : findChildren<QWidget*>()) w->setAttribute(Qt::WA_TransparentForMouseEvents);
    setToolTip(lz("Opens the event in Calendar"));
    setAccessibleName(qs(warning));
    setCursor(Qt::PointingHandCursor);
    // A bare QAbstractButton gets no look of its own here, but with strong focus it can still be
    // reached by Tab as well as by a click.
    setFocusPolicy(Qt::StrongFocus);
  }

 protected:
  // QAbstractButton leaves painting to its subclasses, so an override is required; it is empty
  // because the child labels draw the whole row.
  void paintEvent(QPaintEvent*) override {}
};

}  // namespace

// Card and icon button ------------------------------------------------------------------------------

PanelCard::PanelCard(QWidget* parent) : QFrame(parent) {}

void PanelCard::paintEvent(QPaintEvent*) {
  QPainter p(this);
  views::paintPanel(p, rect(), palette());
}

PanelIconButton::PanelIconButton(const std::string& title, const std::string& systemImage, std::function<void()> action,
                                 QWidget* parent)
    : QWidget(parent), systemImage_(systemImage), action_(std::move(action)) {
  setFixedSize(30, 30);
  setToolTip(qs(title));
  setAccessibleName(qs(title));
  setFocusPolicy(Qt::StrongFocus);
  setCursor(Qt::PointingHandCursor);
}

// The mouse and the keyboard both come through here; an empty action makes the button do nothing.
void PanelIconButton::click() {
  if (action_) action_();
}

void PanelIconButton::paintEvent(QPaintEvent*) {
  QPainter p(this);
  p.setRenderHint(QPainter::Antialiasing);
  QColor fill = views::level(Level::quaternary, palette());
  // Full strength under the pointer or with keyboard focus, otherwise 60 % of the colour's own
  // alpha: 0.5 becomes 0.3.
  fill.setAlphaF(fill.alphaF() * (hovering_ || hasFocus() ? 1.0 : 0.6));
  p.setPen(Qt::NoPen);
  p.setBrush(fill);
  p.drawEllipse(rect());
  const QPixmap icon =
      views::symbols::pixmap(systemImage_, 16, views::level(Level::primary, palette()), devicePixelRatioF());
  // The 16-wide icon is centred in the 30-wide button: (30 - 16) / 2 = 7. The target counts
  // logical pixels and the source the pixmap's own, so a denser pixmap still fills the same box.
  p.drawPixmap(QRectF(7, 7, 16, 16), icon, icon.rect());
}

void PanelIconButton::enterEvent(QEnterEvent*) {
  // paintEvent() reads the flag, so each change of it needs an update() to be seen.
  hovering_ = true;
  update();
}
void PanelIconButton::leaveEvent(QEvent*) {
  hovering_ = false;
  update();
}
// A release outside the button's rectangle does nothing, so a press can be taken back by dragging
// off.
void PanelIconButton::mouseReleaseEvent(QMouseEvent* e) {
  if (rect().contains(e->position().toPoint())) click();
}
// Other keys go on to the base class, which passes them up the parents: that is how Escape reaches
// the window while a button has the focus.
void PanelIconButton::keyPressEvent(QKeyEvent* e) {
  if (e->key() == Qt::Key_Space || e->key() == Qt::Key_Return || e->key() == Qt::Key_Enter)
    click();
  else
    QWidget::keyPressEvent(e);
}

// Section --------------------------------------------------------------------------------------------

namespace {

// The section's title with a chevron that points right while collapsed and down while expanded.
class DisclosureHeader : public QAbstractButton {
 public:
  explicit DisclosureHeader(QWidget* parent) : QAbstractButton(parent) {
    // Checked stands for expanded; PanelSection listens to toggled to open or close its content.
    setCheckable(true);
    setFont(views::textFont(TextStyle::headline));
    setCursor(Qt::PointingHandCursor);
  }
  // The height follows the headline font plus 2. The width is just a preference, as the section's
  // layout stretches the header.
  QSize sizeHint() const override { return {200, fontMetrics().height() + 2}; }

 protected:
  void paintEvent(QPaintEvent*) override {
    QPainter p(this);
    p.setRenderHint(QPainter::Antialiasing);
    p.setPen(views::level(Level::primary, palette()));
    p.setFont(font());
    // 18 at the right are kept free for the chevron; a title too long for the rest ends in an
    // ellipsis.
    const QRect textRect = rect().adjusted(0, 0, -18, 0);
    p.drawText(textRect, Qt::AlignLeft | Qt::AlignVCenter,
               fontMetrics().elidedText(text(), Qt::ElideRight, textRect.width()));
    QPen pen(views::level(Level::secondary, palette()), 1.6);
    pen.setCapStyle(Qt::RoundCap);
    pen.setJoinStyle(Qt::RoundJoin);
    p.setPen(pen);
    // The chevron's centre is 7 in from the right edge. Expanded it reaches 4 to each side, so it
    // spans from 11 to 3 before the edge, inside the 18 kept free of text.
    const QPointF c(width() - 7, height() / 2.0);
    if (isChecked())
      p.drawPolyline(QPolygonF({c + QPointF(-4, -2), c + QPointF(0, 2), c + QPointF(4, -2)}));
    else
      p.drawPolyline(QPolygonF({c + QPointF(-2, -4), c + QPointF(2, 0), c + QPointF(-2, 4)}));
  }
};

}  // namespace

PanelSection::PanelSection(const std::string& title, Defaults& defaults, std::string key, bool expandedByDefault,
                           QWidget* parent)
    : PanelCard(parent), defaults_(defaults), key_(std::move(key)), default_(expandedByDefault) {
  auto* layout = new QVBoxLayout(this);
  layout->setContentsMargins(kPad, kPad, kPad, kPad);
  layout->setSpacing(0);
  header_ = new DisclosureHeader(this);
  header_->setText(qs(title));
  header_->setAccessibleName(qs(title));
  layout->addWidget(header_);
  content_ = new QWidget(this);
  body_ = new QVBoxLayout(content_);
  body_->setContentsMargins(0, 8, 0, 0);
  body_->setSpacing(8);
  layout->addWidget(content_);
  // The stored state is applied before toggled is connected, so building a section neither writes
  // to Defaults nor calls onToggle.
  header_->setChecked(expanded());
  content_->setVisible(expanded());
  QObject::connect(header_, &QAbstractButton::toggled, [this](bool on) { setExpanded(on); });
}

// The accessible name was set apart from the text, so both have to change together.
void PanelSection::setTitle(const std::string& title) {
  header_->setText(qs(title));
  header_->setAccessibleName(qs(title));
}

// Read from Defaults at each call, with no copy kept here, so sectionSetting() with the same key
// sees the same state. The default counts while the key has no stored value.
bool PanelSection::expanded() const { return defaults_.boolValue(key_).value_or(default_); }

void PanelSection::setExpanded(bool on) {
  // An absent key is written even when the value equals the default: opening a section that is
  // open by default stores true, and a later change of the default would not move it.
  if (expanded() != on || !defaults_.contains(key_)) defaults_.setBool(key_, on);
  // After a click the header already matches and this is skipped. Called from code, it comes back
  // through toggled with the same value, finds the state stored and the header matching, and goes
  // no deeper.
  if (header_->isChecked() != on) header_->setChecked(on);
  content_->setVisible(on);
  // Last, because the panel's handler refreshes and measures, and has to find the new state stored
  // and the content already shown or hidden.
  if (onToggle) onToggle(on);
}

// Panel ----------------------------------------------------------------------------------------------

struct PanelView::Parts {
  QVBoxLayout* column = nullptr;
  // Header.
  QWidget* headerText = nullptr;
  Text* headline = nullptr;
  Text* percent = nullptr;
  Text* subline = nullptr;
  Text* range = nullptr;
  views::AvrineBarView* bar = nullptr;
  // Notices.
  QWidget* notices = nullptr;
  QVBoxLayout* noticesLayout = nullptr;
  ChargerBanner* charger = nullptr;
  // Status card.
  PanelCard* status = nullptr;
  QVBoxLayout* statusLayout = nullptr;
  // Sections.
  PanelSection* chart = nullptr;
  RangePickerView* picker = nullptr;
  QVBoxLayout* chartLayout = nullptr;  // under the picker: the summary and the chart, or the empty text
  ConnectionCardView* card = nullptr;
  TopAppsView* topApps = nullptr;
  Text* appsEmpty = nullptr;
  // What the list was last given: the apps, the span's phrase and the battery energy. It is
  // compared before the list is set again.
  std::optional<std::tuple<std::vector<AppEnergy>, std::string, std::optional<BatteryEnergy>>> appsShown;
  // Optional rather than an empty list, so that the first comparison differs even when there are
  // no accessories.
  std::optional<std::vector<AccessoryBattery>> accessoriesShown;
  PanelSection* connection = nullptr;
  PanelSection* apps = nullptr;
  PanelSection* health = nullptr;
  PanelSection* accessories = nullptr;
  QWidget* hint = nullptr;
  PanelSection* about = nullptr;
  views::HistoryChartView* chartView = nullptr;
  // The span, points and time the chart was last drawn for. A difference in one of them rebuilds
  // it, so all three must be stored after each rebuild.
  std::optional<HistorySpan> chartSpan;
  std::vector<HistoryPoint> chartPoints;
  Date chartNow;
  // Footer.
  PanelIconButton* quit = nullptr;
};

// activity_ is handed model_ in its inputs, so the class has to declare model_ first: members are
// built in the order of their declaration, not of this list.
PanelView::PanelView(Inputs inputs, QWidget* parent)
    : QWidget(parent),
      in_(std::move(inputs)),
      model_(in_.history, in_.defaults, in_.loop, in_.clock),
      activity_(PanelActivity::Inputs{in_.monitor, model_, in_.accessories, in_.loop, in_.clock,
                                      [this] { return sectionSetting(kShowConnection, true); }}),
      parts_(std::make_unique<Parts>()) {
  setFixedWidth(PanelContent::kWidth);
  auto* outer = new QVBoxLayout(this);
  outer->setContentsMargins(0, 0, 0, 0);
  scroll_ = new QScrollArea(this);
  scroll_->setFrameShape(QFrame::NoFrame);
  // Lets the content follow the viewport's width. Horizontal scrolling is off, so anything wider
  // would be cut.
  scroll_->setWidgetResizable(true);
  scroll_->setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
  outer->addWidget(scroll_);
  content_ = new QWidget;
  scroll_->setWidget(content_);
  // Catches the layout requests that parts raise on their own, outside refresh().
  content_->installEventFilter(this);
  auto* column = new QVBoxLayout(content_);
  parts_->column = column;
  column->setContentsMargins(kPad, kPad, kPad, kPad);
  column->setSpacing(kPad);
  // The layout bounds the content's smallest and largest size, so the scroll area scrolls a tall
  // column instead of squeezing it.
  column->setSizeConstraint(QLayout::SetMinAndMaxSize);

  // Header: the text block and the bar, 4 in from the sides.
  auto* header = new QWidget;
  auto* headerLayout = new QVBoxLayout(header);
  headerLayout->setContentsMargins(4, 0, 4, 0);
  headerLayout->setSpacing(12);
  Parts& p = *parts_;
  p.headerText = new QWidget;
  auto* textLayout = new QVBoxLayout(p.headerText);
  textLayout->setContentsMargins(0, 0, 0, 0);
  textLayout->setSpacing(2);
  auto* top = new QHBoxLayout;
  // The texts start empty; rebuildHeader() fills them and hides those with nothing to say.
  p.headline = new Text({}, TextStyle::title2);
  QFont headlineFont = views::textFont(TextStyle::title2);
  headlineFont.setWeight(QFont::DemiBold);
  p.headline->setFont(headlineFont);
  p.headline->setWordWrap(true);
  p.percent = new Text({}, TextStyle::title3);
  p.percent->setLevel(Level::secondary);
  // The headline takes the spare width and wraps there, while the percentage keeps its own. The
  // shared baseline lines up their two font sizes.
  top->addWidget(p.headline, 1, Qt::AlignBaseline);
  top->addWidget(p.percent, 0, Qt::AlignBaseline);
  textLayout->addLayout(top);
  p.subline = secondaryText({}, TextStyle::title3);
  p.range = secondaryText({}, TextStyle::callout);
  textLayout->addWidget(p.subline);
  textLayout->addWidget(p.range);
  headerLayout->addWidget(p.headerText);
  p.bar = new views::AvrineBarView(false);
  headerLayout->addWidget(p.bar);
  column->addWidget(header);

  // The update banner, the calendar warning and the sleep line; each takes no space when it says nothing.
  if (in_.updates) column->addWidget(new UpdateBannerView(*in_.updates, content_));
  // The container stays for the panel's life, and rebuildNotices() replaces the rows inside it.
  // Its place in the column, under the update banner, is therefore fixed here.
  p.notices = new QWidget;
  p.noticesLayout = new QVBoxLayout(p.notices);
  p.noticesLayout->setContentsMargins(0, 0, 0, 0);
  p.noticesLayout->setSpacing(kPad);
  column->addWidget(p.notices);
  p.charger = new ChargerBanner;
  column->addWidget(p.charger);

  p.status = new PanelCard;
  p.statusLayout = new QVBoxLayout(p.status);
  p.statusLayout->setContentsMargins(kPad, kPad, kPad, kPad);
  p.statusLayout->setSpacing(10);
  column->addWidget(p.status);

  // Two columns of sections.
  auto* columns = new QHBoxLayout;
  columns->setSpacing(kPad);
  auto* left = new QVBoxLayout;
  auto* right = new QVBoxLayout;
  for (auto* c : {left, right}) {
    c->setSpacing(kPad);
    c->setContentsMargins(0, 0, 0, 0);
  }
  // Makes a section of the column's width whose open state lives under the given key. The fallback
  // for the connection key must match the one passed to sectionSetting(), or the status rows and
  // the section would disagree until the key is stored.
  auto section = [this](const std::string& title, const char* key, bool fallback) {
    auto* s = new PanelSection(title, in_.defaults, key, fallback);
    s->setFixedWidth(PanelContent::kColumnWidth);
    // Opening or closing a section changes the panel's height, and the connection switch also
    // feeds the status rows, so the whole panel refreshes.
    s->onToggle = [this](bool) { refresh(); };
    return s;
  };
  // This title lasts until the first refresh, which sets the one for the current span, custom
  // period included.
  p.chart = section(lastLabel(model_.range.value()), kShowChart, true);
  // The picker works on the model's own range and period, so a choice made there reaches the
  // model's reload and the panel's redraw through their subscriptions.
  p.picker = new RangePickerView(model_.range, model_.period, true);
  p.picker->setAccessibleName(lz("Chart range"));
  p.chart->body()->addWidget(p.picker);
  // A container of its own keeps the picker out of what clear() empties: the chart can be rebuilt
  // while the picker stays as it is.
  auto* chartContent = new QWidget;
  p.chartLayout = new QVBoxLayout(chartContent);
  p.chartLayout->setContentsMargins(0, 0, 0, 0);
  p.chartLayout->setSpacing(8);
  p.chart->body()->addWidget(chartContent);
  p.connection = section(L10n::tr("Internet connection"), kShowConnection, true);
  p.card = new ConnectionCardView;
  p.connection->body()->addWidget(p.card);
  p.apps = section(L10n::tr("Using the most energy"), kShowApps, true);
  p.topApps = new TopAppsView(in_.quitter);
  // The list and this text both stay in the section's body; rebuildSections() shows one of the
  // two, depending on whether there are apps.
  p.appsEmpty = secondaryText(L10n::tr("Shows up after a few minutes on battery."), TextStyle::callout);
  p.apps->body()->addWidget(p.topApps);
  p.apps->body()->addWidget(p.appsEmpty);
  p.health = section(L10n::tr("Battery health"), kShowHealth, true);
  p.accessories = section(L10n::tr("Accessories"), kShowAccessories, true);
  p.about = section(L10n::tr("About Avrine"), kShowAbout, false);
  left->addWidget(p.chart);
  left->addWidget(p.connection);
  // The stretch takes up the difference in height between the columns, so the shorter one keeps
  // its sections at the top. The right column ends the same way.
  left->addStretch();
  right->addWidget(p.apps);
  right->addWidget(p.health);
  right->addWidget(p.accessories);
  p.hint = new QWidget;
  p.hint->setFixedWidth(PanelContent::kColumnWidth);
  {
    auto* h = new QHBoxLayout(p.hint);
    h->setContentsMargins(4, 0, 0, 0);
    // Widgets live in avrine-widgets, which puts one on the desktop from its command line.
    auto* text = secondaryText(L10n::tr("Add a widget: run %@ (%@ lists every kind).",
                                        {std::string("avrine-widgets --add AvrineWidget"),
                                         std::string("avrine-widgets --list")}),
                               TextStyle::caption);
    // Selectable, so that the command can be copied out of the hint.
    text->setTextInteractionFlags(Qt::TextSelectableByMouse);
    h->addWidget(text, 1, Qt::AlignTop);
    auto* dismiss = new QToolButton;
    dismiss->setAutoRaise(true);
    dismiss->setIcon(views::symbols::icon("xmark", views::level(Level::secondary, palette()), 12));
    dismiss->setAccessibleName(lz("Dismiss hint"));
    dismiss->setToolTip(lz("Dismiss hint"));
    // The click just stores the setting. The subscription to it below triggers the refresh that
    // hides the hint.
    QObject::connect(dismiss, &QToolButton::clicked, [this] { in_.settings.dismissedWidgetHint.set(true); });
    h->addWidget(dismiss, 0, Qt::AlignTop);
  }
  right->addWidget(p.hint);
  right->addWidget(p.about);
  right->addStretch();
  columns->addLayout(left);
  columns->addLayout(right);
  column->addLayout(columns);

  // Footer.
  auto* footer = new QHBoxLayout;
  footer->setContentsMargins(4, 0, 4, 0);
  footer->setSpacing(6);
  auto* name = new Text(lz("Avrine"), TextStyle::callout);
  QFont nameFont = views::textFont(TextStyle::callout);
  nameFont.setWeight(QFont::Medium);
  name->setFont(nameFont);
  name->setLevel(Level::secondary);
  auto* version = new Text(qs(AVRINE_VERSION), TextStyle::caption);
  version->setLevel(Level::tertiary);
  footer->addWidget(name);
  footer->addWidget(version);
  footer->addStretch();
  // The callbacks are looked up at the click, so an empty one leaves the button without effect.
  footer->addWidget(new PanelIconButton(L10n::tr("Open Avrine"), "macwindow", [this] {
    if (in_.onOpenApp) in_.onOpenApp();
  }));
  footer->addWidget(new PanelIconButton(L10n::tr("Settings"), "gearshape", [this] {
    if (in_.onOpenSettings) in_.onOpenSettings();
  }));
  p.quit = new PanelIconButton(L10n::tr("Quit Avrine"), "power", [this] { quitFromPanel(); });
  footer->addWidget(p.quit);
  column->addLayout(footer);

  // Everything the panel shows redraws when it changes.
  // A closed panel draws nothing: what changes meanwhile is drawn once, when it opens again.
  auto redraw = [this](const auto&) {
    requireGuiThread("PanelView: a change to redraw");
    if (isVisible_.value())
      refresh();
    else
      stale_ = true;
  };
  // One handler serves all the sources: it ignores the value it is passed, and refresh() reads
  // everything anew. A value that refresh() comes to show needs its own subscription here, or its
  // changes wait for some other redraw.
  BatteryMonitor& m = in_.monitor;
  subscriptions_.push_back(m.estimate.subscribe(redraw));
  subscriptions_.push_back(m.reading.subscribe(redraw));
  subscriptions_.push_back(m.load.subscribe(redraw));
  subscriptions_.push_back(m.network.subscribe(redraw));
  subscriptions_.push_back(in_.settings.charge.subscribe(redraw));
  subscriptions_.push_back(in_.settings.trackTopApps.subscribe(redraw));
  subscriptions_.push_back(in_.settings.dismissedWidgetHint.subscribe(redraw));
  subscriptions_.push_back(in_.settings.autoCheckUpdates.subscribe(redraw));
  subscriptions_.push_back(in_.settings.autoInstallUpdates.subscribe(redraw));
  subscriptions_.push_back(model_.points.subscribe(redraw));
  subscriptions_.push_back(model_.topApps.subscribe(redraw));
  subscriptions_.push_back(model_.battery.subscribe(redraw));
  subscriptions_.push_back(model_.networkToday.subscribe(redraw));
  subscriptions_.push_back(model_.networkApps.subscribe(redraw));
  subscriptions_.push_back(model_.range.subscribe(redraw));
  subscriptions_.push_back(model_.period.subscribe(redraw));
  subscriptions_.push_back(activity_.network.subscribe(redraw));
  subscriptions_.push_back(activity_.now.subscribe(redraw));
  // The services held by pointer may be absent; the rebuild methods check the same pointers before
  // they read them.
  if (in_.accessories) subscriptions_.push_back(in_.accessories->accessories.subscribe(redraw));
  if (in_.sleep) subscriptions_.push_back(in_.sleep->periods.subscribe(redraw));
  if (in_.calendar) subscriptions_.push_back(in_.calendar->warning.subscribe(redraw));
  if (in_.updates) {
    subscriptions_.push_back(in_.updates->available.subscribe(redraw));
    subscriptions_.push_back(in_.updates->message.subscribe(redraw));
    subscriptions_.push_back(in_.updates->checking.subscribe(redraw));
    subscriptions_.push_back(in_.updates->downloading.subscribe(redraw));
    subscriptions_.push_back(in_.updates->lastChecked.subscribe(redraw));
  }
  subscriptions_.push_back(isVisible_.subscribe([this](bool on) {
    // Told before the refresh below, which asks activity_.visible() whether to take the minute
    // clock or read the time itself.
    activity_.setVisible(on);
    // A panel that opens with nothing changed meanwhile keeps what it last drew.
    if (on && stale_) refresh();
  }));
  // Made after the subscription above, so that a visibility change it brings is heard.
  visibility_ = std::make_unique<WindowVisibilityReader>(this, isVisible_);
  // A subscription hears changes, not the value already there, so the starting state is handed
  // over directly.
  activity_.setVisible(isVisible_.value());
  refresh();
}

PanelView::~PanelView() {
  // The reader goes first, as it is tied to isVisible_, whose handler may refresh. The
  // subscriptions follow while the parts and the model they lead to still exist.
  visibility_.reset();
  subscriptions_.clear();
}

void PanelView::setTopUp(std::function<void(bool)> onTopUp) {
  requireGuiThread("PanelView::setTopUp");
  // Whether the callback is empty decides about the charge row itself, not just about its button's
  // effect, hence the refresh.
  in_.onTopUp = std::move(onTopUp);
  refresh();
}

// The same lookup as PanelSection::expanded(), usable before the sections exist: activity_ gets it
// in the constructor's initializer list.
bool PanelView::sectionSetting(const char* key, bool fallback) const {
  return in_.defaults.boolValue(key).value_or(fallback);
}

void PanelView::refresh() {
  requireGuiThread("PanelView::refresh");
  // Cleared before the parts are rebuilt, so that a change announced to a hidden panel during the
  // rebuild marks it stale again.
  stale_ = false;
  // While open the texts follow the minute clock; while closed each rebuild reads the time.
  const Date now = activity_.visible() ? activity_.now.value() : in_.clock.now();
  rebuildHeader(now);
  rebuildNotices(now);
  rebuildStatus(now);
  rebuildSections(now);
  rebuildAbout();
  // Last, since the height depends on what each part has just shown, hidden or replaced.
  contentResized();
}

// The header's widgets are kept and get new texts. A missing value both empties and hides its
// label, so that it takes no line in the layout.
void PanelView::rebuildHeader(Date now) {
  Parts& p = *parts_;
  const Estimate& e = in_.monitor.estimate.value();
  const auto h = PanelContent::header(e, in_.monitor.reading.value(), now);
  p.headline->setText(qs(h.headline));
  p.percent->setText(qs(h.percent.value_or("")));
  p.percent->setVisible(h.percent.has_value());
  p.subline->setText(qs(h.subline.value_or("")));
  p.subline->setVisible(h.subline.has_value());
  p.range->setText(qs(h.likelyRange.value_or("")));
  p.range->setVisible(h.likelyRange.has_value());
  p.headerText->setAccessibleName(qs(h.accessibilityLabel));
  p.headerText->setToolTip(qs(h.toolTip.value_or("")));
  p.bar->setVisible(h.bar);
  // The bar is given the estimate only while it shows; hidden, it keeps its former one until it is
  // needed again.
  if (h.bar) p.bar->setEstimate(e, now);
}

void PanelView::rebuildNotices(Date now) {
  Parts& p = *parts_;
  clear(p.noticesLayout);
  if (in_.calendar)
    if (const auto& warning = in_.calendar->warning.value()) {
      auto* calendarRow = new CalendarWarningRow(*warning);
      calendarRow->setObjectName(QStringLiteral("calendarWarning"));
      // The handler holds the watch rather than the panel. It lasts as long as the row that sends
      // the click, so the watch must outlive the row.
      CalendarWatch* watch = in_.calendar;
      QObject::connect(calendarRow, &QAbstractButton::clicked, [watch] { watch->openEvent(); });
      p.noticesLayout->addWidget(calendarRow);
    }
  if (in_.sleep)
    if (auto line = in_.sleep->panelLine(now)) p.noticesLayout->addWidget(row("moon.zzz", *line));
  // clear() takes the old rows out of the layout at once, although the widgets are deleted later,
  // so the count covers just the new ones. With none, the container is hidden and the column
  // spends no spacing on it.
  p.notices->setVisible(p.noticesLayout->count() > 0);
  p.charger->refresh(in_.monitor.reading.value(), in_.monitor.estimate.value());
}

void PanelView::rebuildStatus(Date now) {
  Parts& p = *parts_;
  clear(p.statusLayout);
  const Estimate& e = in_.monitor.estimate.value();
  // Whether a Top Up callback is set is part of the question, so the row can depend on it; no
  // answer means no row.
  if (auto charge = PanelContent::chargeRow(in_.settings.charge.value(), static_cast<bool>(in_.onTopUp))) {
    auto* r = new QWidget;
    auto* h = new QHBoxLayout(r);
    h->setContentsMargins(0, 0, 0, 0);
    h->addWidget(new views::SymbolLabel("bolt.batteryblock", qs(charge->title), TextStyle::callout), 1);
    auto* button = new QPushButton(qs(charge->button));
    button->setFont(views::textFont(TextStyle::caption));
    // Copied because charge ends with this block, while the button's handler runs later.
    const bool start = charge->start;
    QObject::connect(button, &QPushButton::clicked, [this, start] {
      if (in_.onTopUp) in_.onTopUp(start);
    });
    h->addWidget(button);
    p.statusLayout->addWidget(r);
  }
  // The status rows stand 4 apart in a layout of their own, against 10 between them and the charge
  // row. clear() follows nested layouts, so these rows go with the rest at the next rebuild.
  auto* rows = new QVBoxLayout;
  rows->setSpacing(4);
  const auto& reading = in_.monitor.reading.value();
  for (const auto& r : PanelContent::statusRows(e, reading, in_.monitor.load.value(), activity_.network->rate,
                                                in_.monitor.network.value(), sectionSetting(kShowConnection, true))) {
    if (r.kind == PanelContent::RowKind::powerFlow) {
      // Checked before a label is made, so that a reading without a power flow leaves no empty
      // row. The order matters too: the reading is dereferenced after it is known to exist.
      if (!reading || !PowerFlowLabel::text(*reading)) continue;
      // Given its reading once it has a parent: it shows itself, which would make it a window of its own.
      auto* flow = new PowerFlowLabelView(p.status);
      rows->addWidget(flow);
      flow->setReading(reading);
      continue;
    }
    auto* label = row(r.symbol, r.text);
    // Without a label of its own for screen readers, a row keeps the widget's usual accessible
    // name.
    if (r.accessibilityLabel) label->setAccessibleName(qs(*r.accessibilityLabel));
    rows->addWidget(label);
  }
  p.statusLayout->addLayout(rows);
  p.status->setVisible(p.statusLayout->count() > 0);
  (void)now;
}

void PanelView::rebuildSections(Date now) {
  Parts& p = *parts_;
  const HistorySpan span = model_.span();
  // Chart.
  p.chart->setTitle(PanelContent::chartTitle(span, cal::Calendar::current()));
  // The frame settles the chart's window and the time it is drawn for; the picker below gets the
  // real time instead.
  const PanelContent::ChartFrame frame = PanelContent::chartFrame(span, now);
  p.picker->setNow(now);
  // Compared with the frame's time rather than the present one: while the frame's time stands
  // still, a refresh for a battery reading or a new minute leaves the chart widget alone.
  if (p.chartSpan != span || p.chartPoints != model_.points.value() || p.chartNow != frame.now) {
    // The chart, its summary and the empty text share this layout, so it is emptied before one or
    // the other is put in. The pointer is reset because the old view is on its way to deletion.
    clear(p.chartLayout);
    p.chartView = nullptr;
    if (PanelContent::showsChart(model_.points->size())) {
      // The summary stands above the chart and is left out when there is no time or less than 1 %
      // on battery to report.
      if (auto used = model_.usedOnBatteryText()) p.chartLayout->addWidget(secondaryText(*used, TextStyle::callout));
      views::HistoryChartView::Config config;
      config.window = frame.window;
      config.fixed = frame.fixed;
      p.chartView = new views::HistoryChartView(config);
      p.chartView->setPoints(model_.points.value(), frame.now);
      p.chartLayout->addWidget(p.chartView);
    } else {
      p.chartLayout->addWidget(secondaryText(L10n::tr("History appears after a few minutes."), TextStyle::callout));
    }
    p.chartSpan = span;
    p.chartPoints = model_.points.value();
    p.chartNow = frame.now;
  }

  // Connection: while the live state knows a connection.
  const PanelNetwork& live = activity_.network.value();
  // Hides the whole section, title included. Its stored open state is untouched, so it comes back
  // as the reader left it.
  p.connection->setVisible(live.connection.has_value());
  if (live.connection) {
    // Inside the check because the connection is dereferenced here. Without one, the card keeps
    // its last values behind the hidden section.
    const auto values = PanelContent::connectionValues(live, in_.monitor.network.value(), model_.networkToday.value(),
                                                       model_.networkApps.value());
    p.card->setValues(*live.connection, values.rate, values.today, values.apps);
  }

  // Apps: while per-app energy is tracked.
  p.apps->setVisible(in_.settings.trackTopApps.value());
  p.appsEmpty->setVisible(model_.topApps->empty());
  p.topApps->setVisible(!model_.topApps->empty());
  // Set only when they change: a new list would bring back the quit buttons already pressed.
  auto apps = std::make_tuple(model_.topApps.value(), span.phrase(), model_.battery.value());
  // An empty list is not passed on and leaves appsShown as it was: if the same apps return with
  // the same phrase and battery energy, the list is not set again.
  if (!model_.topApps->empty() && p.appsShown != apps) {
    p.topApps->setValues(std::get<0>(apps), std::get<1>(apps), std::get<2>(apps));
    // Moved only after the list has been given its values from the same tuple.
    p.appsShown = std::move(apps);
  }

  // Health.
  const auto& reading = in_.monitor.reading.value();
  p.health->setVisible(PanelContent::showsHealth(reading));
  // Unlike the chart, apps and accessories, this body is rebuilt at each refresh, with no
  // comparison to the last one.
  clear(p.health->body());
  if (PanelContent::showsHealth(reading)) {
    // showsHealth() has to answer false for a missing reading, as the reading is dereferenced on
    // the strength of that answer.
    const BatteryHealth health = BatteryHealth::fromReading(*reading);
    p.health->setToolTip(
        lz("Capacity is the full-charge capacity compared with the battery's design capacity. The desktop's power "
           "settings may round it differently."));
    auto* summary = new BatteryHealthView(health);
    summary->setObjectName(QStringLiteral("batteryHealth"));
    p.health->body()->addWidget(summary);
  }

  // Accessories.
  const auto accessories = in_.accessories ? in_.accessories->accessories.value() : std::vector<AccessoryBattery>{};
  p.accessories->setVisible(!accessories.empty());
  // The first pass gets in even with no accessories, because an unset optional differs from an
  // empty list. After that an unchanged list keeps its widgets.
  if (p.accessoriesShown != accessories) {
    clear(p.accessories->body());
    if (!accessories.empty()) p.accessories->body()->addWidget(new views::AccessoryList(accessories, false));
    p.accessoriesShown = accessories;
  }

  p.hint->setVisible(!in_.settings.dismissedWidgetHint.value());
}

void PanelView::rebuildAbout() {
  Parts& p = *parts_;
  p.about->setVisible(in_.updates != nullptr);
  // Without an update checker the section stays hidden and its body is left unbuilt; everything
  // below relies on the pointer.
  if (!in_.updates) return;
  // A button or check box in this body can be what led to this refresh, through the setting it
  // changed. That is why clear() hides widgets now and deletes them later.
  clear(p.about->body());
  UpdateChecker& u = *in_.updates;
  QVBoxLayout* body = p.about->body();
  body->addWidget(new Text(qs(Phrases::versionText(AVRINE_VERSION, std::nullopt)), TextStyle::callout));
  const auto available = u.available.value() ? std::optional<std::string>(u.available.value()->version) : std::nullopt;
  // The title, the enabled state and what a click does come from one answer, so they agree with
  // each other for each state of the checker.
  const auto button = PanelContent::updateButton(available, u.checking.value(), u.downloading.value());
  auto* b = new QPushButton(qs(button.title));
  b->setEnabled(!button.disabled);
  // Copied for the handler, since button is gone once this method returns.
  const bool installs = button.installs;
  // The posted call captures the checker's pointer alone, so it is the checker, not the panel,
  // that must still exist when the loop runs it.
  QObject::connect(b, &QPushButton::clicked, [this, installs] {
    // The buttons do not wait: the checker's values redraw the section as it works.
    in_.loop.post([updates = in_.updates, installs] {
      if (installs)
        updates->downloadAndInstall(false);
      else
        updates->check(true);
    });
  });
  body->addWidget(b, 0, Qt::AlignLeft);
  if (auto status = PanelContent::updateStatus(u.message.value(), u.lastChecked.value()))
    body->addWidget(secondaryText(*status, TextStyle::caption));
  auto* autoCheck = new QCheckBox(lz("Check for updates automatically"));
  // Set before the connection is made, so that filling in the box does not write the setting back.
  autoCheck->setChecked(in_.settings.autoCheckUpdates.value());
  // Changing the setting redraws the section, which also brings the box below to its new enabled
  // state.
  QObject::connect(autoCheck, &QCheckBox::toggled, [this](bool on) { in_.settings.autoCheckUpdates.set(on); });
  body->addWidget(autoCheck);
  auto* autoInstall = new QCheckBox(lz("Install updates automatically"));
  autoInstall->setChecked(in_.settings.autoInstallUpdates.value());
  // Installing depends on checking. With checks off the box is greyed out but still shows the
  // stored choice, which applies again when checks come back on.
  autoInstall->setEnabled(in_.settings.autoCheckUpdates.value());
  QObject::connect(autoInstall, &QCheckBox::toggled, [this](bool on) { in_.settings.autoInstallUpdates.set(on); });
  body->addWidget(autoInstall);
  // With no pages to link to, the line is left out altogether, so the body spends no spacing on
  // it.
  if (const auto links = PanelContent::aboutLinks(in_.pages); !links.empty()) {
    auto* line = new QHBoxLayout;
    line->setSpacing(12);
    // This stretch and the one after the links share the spare width, which centres the links.
    line->addStretch();
    for (const auto& link : links) {
      auto* b = new QPushButton(qs(link.title));
      b->setFlat(true);
      b->setFont(views::textFont(TextStyle::caption));
      b->setCursor(Qt::PointingHandCursor);
      b->setToolTip(qs(link.url));
      // The colour is written into the style sheet as a fixed value, so a changed palette shows up
      // when the section is next rebuilt.
      b->setStyleSheet(QStringLiteral("QPushButton { color: %1; border: none; padding: 0; }")
                           .arg(views::textTint(views::Tint::blue, palette()).name()));
      // The address is copied into the handler, which outlives the list of links.
      QObject::connect(b, &QPushButton::clicked, [this, url = link.url] {
        if (in_.openURL) in_.openURL(url);
      });
      line->addWidget(b);
    }
    line->addStretch();
    body->addLayout(line);
  }
  body->addWidget(secondaryText(L10n::tr("Made by Pelcor"), TextStyle::caption));
}

void PanelView::contentResized() {
  requireGuiThread("PanelView::contentResized");
  // Laying out here can raise a layout request on the content, which eventFilter() turns into
  // another call of this method; the flag ends that round at its first step.
  if (measuring_) return;
  measuring_ = true;
  // A hidden panel lays nothing out on its own: each part's layout is brought up to date, innermost
  // first, so that a section whose rows were just rebuilt reports its new height before the panel opens.
  content_->ensurePolished();
  // findChildren() lists a widget ahead of its own descendants, so walking the list backwards
  // reaches the descendants first.
  const auto parts = content_->findChildren<QWidget*>();
  for (auto it = parts.rbegin(); it != parts.rend(); ++it)
    if (QLayout* own = (*it)->layout()) own->activate();
  // Measured at the panel's width: wrapped texts are taller there than their own size hints say.
  QLayout* layout = content_->layout();
  layout->activate();
  // Zero when no part wraps, which leaves the size hint to decide in the max below.
  const int atWidth = layout->hasHeightForWidth() ? layout->totalHeightForWidth(PanelContent::kWidth) : 0;
  // The larger of the two wins: 720 at the panel's width against a hint of 690 gives 720.
  // panelHeight() reads this member, so it has to be set before the height is fixed.
  contentHeight_ = std::max(atWidth, content_->sizeHint().height());
  setFixedHeight(panelHeight());
  measuring_ = false;
}

bool PanelView::eventFilter(QObject* watched, QEvent* event) {
  // A part that grows or shrinks on its own (a list laid out once it has a width, a late icon) asks its
  // parents to lay out again: the panel follows, so its footer never ends up below the screen's edge.
  if (watched == content_ && event->type() == QEvent::LayoutRequest) contentResized();
  // The event is observed, not consumed: the base class lets it go on to the content, which still
  // has to lay itself out.
  return QWidget::eventFilter(watched, event);
}

int PanelView::panelHeight() const {
  const QScreen* screen = QGuiApplication::primaryScreen();
  // Stays empty when there is no screen, so the height is then worked out without a limit taken
  // from one.
  std::optional<double> visible;
  if (screen) visible = screen->availableGeometry().height();
  return static_cast<int>(PanelContent::panelHeight(contentHeight_, visible));
}

void PanelView::quitFromPanel() {
  const ChargeSettings& charge = in_.settings.charge.value();
  // Both are needed: charge control switched on without consent counts as off in the question put
  // to the user.
  const bool chargeControlOn = charge.enabled && in_.settings.chargeConsent.value();
  // A refusal ends here with nothing changed. Without a confirmQuit callback the quit goes ahead
  // unasked.
  if (in_.confirmQuit && !in_.confirmQuit(chargeControlOn)) return;
  // Raised before in_.quit() runs, so that it already reads true while the app decides.
  quitConfirmed = true;
  // A quit that does not go ahead must not leave the next one unasked.
  if (!in_.quit || !in_.quit()) quitConfirmed = false;
}

// Placement and window -------------------------------------------------------------------------------

ScreenRect panelPlacement(std::optional<ScreenRect> item, std::optional<ScreenPoint> click, ScreenPoint pointer,
                          ScreenRect available, int width, int height) {
  // A click or pointer becomes an anchor of zero size, so the same sums below centre the panel on
  // that point.
  ScreenRect anchor = item ? *item : ScreenRect{click ? click->x : pointer.x, click ? click->y : pointer.y, 0, 0};
  const int gap = 4;
  int x = anchor.x + anchor.width / 2 - width / 2;
  // Below an item in the upper half of the screen, above one in the lower half.
  const bool below = anchor.y + anchor.height / 2 < available.y + available.height / 2;
  // On an area of 1920 by 1056, an item at 1880,1056 of 24 by 24 has its centre in the lower half.
  // A panel of 640 by 700 then gets y = 1056 - 700 - 4 = 352, and x = 1880 + 12 - 320 = 1572,
  // which the clamp brings back to 1920 - 640 = 1280.
  int y = below ? anchor.y + anchor.height + gap : anchor.y - height - gap;
  x = std::clamp(x, available.x, std::max(available.x, available.x + available.width - width));
  y = std::clamp(y, available.y, std::max(available.y, available.y + available.height - height));
  // A panel taller than the area is cut to it: 1200 on an area of 1056 starts at the area's top
  // and gets 1056, and the view's scroll area reaches the rest.
  return {x, y, width, std::min(height, available.height)};
}

PanelWindow::PanelWindow(PanelView::Inputs inputs) : QWidget(nullptr, Qt::Popup | Qt::FramelessWindowHint) {
  // Closing just hides the window, so toggle() can show the same one again with its view and
  // subscriptions intact.
  setAttribute(Qt::WA_DeleteOnClose, false);
  auto* layout = new QVBoxLayout(this);
  layout->setContentsMargins(0, 0, 0, 0);
  view_ = new PanelView(std::move(inputs), this);
  layout->addWidget(view_);
  setAccessibleName(qs("Avrine"));
  // Named for the desktop too (window lists, tools that look windows up).
  setWindowTitle(qs("Avrine"));
}

void PanelWindow::toggle(std::optional<ScreenRect> item, std::optional<ScreenPoint> click) {
  if (isVisible()) {
    hide();
    return;
  }
  // Done while still hidden, so that place() below gets a height measured from the current
  // content.
  view_->refresh();
  const QPoint cursor = QCursor::pos();
  // The pointer is recorded once, at opening: a later place() for an open panel uses this position
  // and does not follow the mouse.
  anchor_ = {item, click, {cursor.x(), cursor.y()}};
  place();
  show();
  raise();
  activateWindow();
}

void PanelWindow::place() {
  const Anchor& a = anchor_;
  // The screen is looked up by the click, or by the pointer without one, even when the item's
  // rectangle is known. A point on no screen falls back to the primary one, and a fixed area
  // stands in when there is no screen at all.
  QScreen* screen =
      QGuiApplication::screenAt(a.click ? QPoint(a.click->x, a.click->y) : QPoint(a.pointer.x, a.pointer.y));
  if (!screen) screen = QGuiApplication::primaryScreen();
  const QRect r = screen ? screen->availableGeometry() : QRect(0, 0, 1280, 800);
  const ScreenRect at = panelPlacement(a.item, a.click, a.pointer, {r.x(), r.y(), r.width(), r.height()},
                                       PanelContent::kWidth, view_->panelHeight());
  // setGeometry() can lead through resizeEvent() back to this method; the comparison stops there
  // once the window is where it belongs.
  if (geometry() != QRect(at.x, at.y, at.width, at.height)) setGeometry(at.x, at.y, at.width, at.height);
}

void PanelWindow::resizeEvent(QResizeEvent* event) {
  QWidget::resizeEvent(event);
  // A hidden window is left alone, as toggle() places it before it is shown.
  if (isVisible()) place();
}

void PanelWindow::keyPressEvent(QKeyEvent* event) {
  // Escape hides the window just as a second toggle() does; other keys keep their usual handling.
  if (event->key() == Qt::Key_Escape)
    hide();
  else
    QWidget::keyPressEvent(event);
}

}  // namespace avrine
