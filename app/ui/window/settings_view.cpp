/*
 * Builds the settings window and keeps its four tabs in step with the settings behind them. The
 * free functions in SettingsView turn plain values into labels and small state structs without
 * touching a widget, and the build methods of SettingsWindowView turn those into pages. A control
 * writes its setting, a subscription answers by rebuilding the tab that depends on it, and
 * fitToTab then sizes the window to the selected page. Tab values double as indexes into the tab
 * widget, so the pages must be inserted in enum order. Callbacks that may outlive the view reach
 * it through a weak pointer to self_, which the destructor clears.
 */
#include "app/ui/window/settings_view.h"

#include <QApplication>
#include <QCheckBox>
#include <QComboBox>
#include <QEvent>
#include <QFileDialog>
#include <QGroupBox>
#include <QGuiApplication>
#include <QHBoxLayout>
#include <QLabel>
#include <QPushButton>
#include <QScreen>
#include <QScrollArea>
#include <QSignalBlocker>
#include <QSpinBox>
#include <QStyle>
#include <QTabBar>
#include <QTabWidget>
#include <QVBoxLayout>
#include <cmath>

#include "app/alerts/calendar_watch.h"
#include "app/alerts/drain_notifier.h"
#include "app/core/app_container.h"
#include "app/core/settings_store.h"
#include "app/integration/update_checker.h"
#include "app/texts/phrases.h"
#include "app/ui/updates/update_banner.h"
#include "platform/process/link_opener.h"
#include "shared/calendar/calendar.h"
#include "shared/core/logger.h"
#include "shared/l10n/l10n.h"
#include "shared/texts/phrases.h"
#include "shared/texts/status_text.h"
#include "shared/views/layout_pieces.h"
#include "shared/views/symbols.h"
#include "shared/views/view_style.h"

namespace avrine {

using views::qs;

namespace SettingsView {

// The text is both what the settings store remembers and the object name of the tab's page, so
// changing one makes tabFromTag fall back to General for a choice saved earlier.
std::string_view tag(Tab tab) {
  switch (tab) {
    case Tab::general: return "general";
    case Tab::alerts: return "alerts";
    case Tab::updates: return "updates";
    case Tab::history: return "history";
  }
  return "general";
}

// Compares the stored text with the tag of every tab, so tag stays the one place where the
// spelling lives. "alerts" gives Tab::alerts; a missing or unknown text gives Tab::general.
Tab tabFromTag(const std::optional<std::string>& text) {
  for (Tab t : {Tab::general, Tab::alerts, Tab::updates, Tab::history})
    if (text && *text == tag(t)) return t;
  return Tab::general;
}

std::string tabTitle(Tab tab) {
  switch (tab) {
    case Tab::general: return L10n::tr("General");
    case Tab::alerts: return L10n::tr("Alerts");
    case Tab::updates: return L10n::tr("Updates");
    case Tab::history: return L10n::tr("History");
  }
  // Reached only by a value outside the cases above; the tab would then have an empty title.
  return {};
}

std::string tabSymbol(Tab tab) {
  switch (tab) {
    case Tab::general: return "gearshape";
    case Tab::alerts: return "bell.badge";
    case Tab::updates: return "arrow.down.circle";
    case Tab::history: return "clock.arrow.circlepath";
  }
  return {};
}

// The 3:42 is part of the translated text, while the clock time is filled in through %@. The whole
// string, number included, is the translation key.
std::string menuBarModeLabel(MenuBarMode mode, Date now) {
  switch (mode) {
    case MenuBarMode::timeLeft: return L10n::tr("Time left (3:42)");
    case MenuBarMode::until: return L10n::tr("Clock time (%@)", {sampleClockTime(now)});
    case MenuBarMode::both: return L10n::tr("Both (3:42 · %@)", {sampleClockTime(now)});
    case MenuBarMode::iconOnly: return L10n::tr("Icon only");
  }
  return {};
}

// Takes the date parts of now, sets the time to 17:58:00 and formats the result with the current
// calendar, so the sample follows the same time format as other times from that calendar. If those
// parts make no valid date, now itself is formatted.
std::string sampleClockTime(Date now) {
  const cal::Calendar calendar = cal::Calendar::current();
  auto c = calendar.components(now);
  c.hour = 17;
  c.minute = 58;
  c.second = 0;
  const Date at = calendar.date(c).value_or(now);
  return calendar.shortTime(at);
}

// Both parts of the tray section follow the one switch: with the tray off its controls are
// disabled and the caption says how to open the panel instead.
GeneralState general(bool showInMenuBar, bool trackNetwork) {
  GeneralState s;
  s.menuBarControlsEnabled = showInMenuBar;
  s.menuBarCaption =
      showInMenuBar
          ? L10n::tr("While charging, the tray shows the next milestone: 80% (or your charge limit), then full.")
          : L10n::tr("Open Avrine from your desktop’s app launcher, or run avrine, to see the panel.");
  s.perAppNetworkEnabled = trackNetwork;
  return s;
}

// For example 5 gives 5e9 bytes and "5 GB", while 1500 gives 1.5e12 bytes, which reaches the TB
// row and becomes "1.5 TB". A negative count is treated as 0.
std::string dataLimitLabel(int gigabytes) {
  // Decimal units, the largest that keeps the number at 1 or more, as the byte-count formatter does.
  const double bytes = std::max(0.0, static_cast<double>(gigabytes) * 1e9);
  struct Unit {
    double size;
    const char* name;
  };
  // The order matters: the first unit that fits is taken, so the sizes must run from largest to
  // smallest.
  static constexpr Unit units[] = {{1e12, "TB"}, {1e9, "GB"}, {1e6, "MB"}, {1e3, "KB"}};
  for (const auto& u : units) {
    // The KB row accepts whatever is left, so the loop returns for every input; 0 comes out as 0
    // KB.
    if (bytes >= u.size || u.size == 1e3) {
      const double v = bytes / u.size;
      // A whole number is written without decimals, anything else with one.
      const int digits = v == std::floor(v) ? 0 : 1;
      return cal::formatFixed(v, digits) + " " + u.name;
    }
  }
  return {};
}

// The setting is kept in Celsius; this gives the spin box its value and range in the unit the
// locale prefers. 95 °C becomes 95 × 9 / 5 + 32 = 203 °F. The label is made from the Celsius
// threshold and the same locale, not from the converted value.
TemperatureStepper temperatureStepper(int thresholdCelsius, const std::string& locale) {
  TemperatureStepper s;
  // An empty locale means the app's current one; passing a locale picks the unit independently of
  // it.
  const std::string loc = locale.empty() ? L10n::locale() : locale;
  s.fahrenheit = cal::preferredTemperatureUnit(loc) == cal::TemperatureUnit::fahrenheit;
  if (s.fahrenheit) {
    s.value = static_cast<int>(cal::roundToInteger(thresholdCelsius * 9.0 / 5.0 + 32));
    // The same range as the Celsius branch below: 70 °C is 158 °F and 105 °C is 221 °F. Change
    // both pairs together.
    s.minimum = 158;
    s.maximum = 221;
  } else {
    s.value = thresholdCelsius;
    s.minimum = 70;
    s.maximum = 105;
  }
  s.label = L10n::tr("Alert above %@", {Phrases::temperatureText(thresholdCelsius, 0, loc)});
  return s;
}

// The way back from temperatureStepper: 203 °F gives (203 − 32) × 5 / 9 = 95 °C. A whole Celsius
// value survives the trip, since 96 °C shows as 205 °F and 205 °F gives 96 °C. Two Fahrenheit
// values can share one Celsius value: 204 °F gives 96 °C too.
int thresholdFromStepper(int value, bool fahrenheit) {
  return fahrenheit ? static_cast<int>(cal::roundToInteger((value - 32) * 5.0 / 9.0)) : value;
}

// Offers to bring the two percentages together. With Low Power Mode set to 20 and the alert at 10,
// the caption names 20 and the button offers 10, which is what alignLowPowerThreshold then stores.
std::optional<LowPowerLine> lowPowerLine(bool lowPercentAlert, std::optional<int> lowPowerBelow,
                                         int lowPercentThreshold) {
  // Nothing to offer when the alert is off, when no Low Power Mode percentage is set, or when both
  // numbers already agree. The optional is tested before it is read.
  if (!lowPercentAlert || !lowPowerBelow || *lowPowerBelow == lowPercentThreshold) return std::nullopt;
  return LowPowerLine{
      L10n::tr("Low Power Mode turns on at %@ (Charge Control).", {StatusText::percentText(*lowPowerBelow)}),
      L10n::tr("Use %@", {StatusText::percentText(lowPercentThreshold)})};
}

// The enabled flag is for the data limit controls in the Alerts tab, which depend on a switch in
// the General tab; the caption tells the user where to find it.
NetworkState network(bool trackNetwork) {
  NetworkState s;
  s.enabled = trackNetwork;
  s.caption = trackNetwork
                  ? L10n::tr("Counts only data on metered connections, such as a phone’s hotspot. At most once a day.")
                  : L10n::tr("Needs “Track network usage”, in the General tab.");
  return s;
}

// Installing automatically makes sense only with automatic checks, so its switch is enabled by
// autoCheck; its stored value is left alone.
UpdatesState updates(bool autoCheck, bool checking, bool available, const std::optional<std::string>& message) {
  UpdatesState s;
  s.autoInstallEnabled = autoCheck;
  s.checkButton = checking ? L10n::tr("Checking…") : L10n::tr("Check Now");
  s.checkEnabled = !checking;
  // While an update is available the message is dropped here, since the banner in the same tab
  // then speaks for the update.
  if (!available) s.message = message;
  return s;
}

// An empty version is shown as "Avrine 0" rather than leaving the name with nothing after it.
std::string versionLabel(const std::string& version) {
  return L10n::tr("Avrine %@", {version.empty() ? "0" : version});
}

std::string updateHostCaption(const std::string& host) {
  if (host.empty()) return L10n::tr("This build has no update server, so Avrine never asks for new versions.");
  return L10n::tr("Avrine asks %@ once a day whether there's a new version. It sends nothing about you or your laptop.",
                  {host});
}

// The height the window's content may take, without the title bar and frame. No value means the
// window has no screen, and the caller then applies no limit.
std::optional<int> roomOnScreen(const QWidget& window) {
  const QScreen* screen = window.screen();
  if (!screen) return std::nullopt;
  // The window manager's title bar and frame, once known; before the window is shown, the style's guess.
  int decoration = window.frameGeometry().height() - window.geometry().height();
  // Before the window is shown both geometries are the same and the difference is 0, hence the
  // estimate; the 8 allows for the rest of the frame.
  if (decoration <= 0) decoration = window.style()->pixelMetric(QStyle::PM_TitleBarHeight) + 8;
  // With 1040 pixels available and 37 of decoration the answer is 1003. On a very low screen
  // kMinimumHeight wins, even if that is more than the screen offers.
  return std::max(kMinimumHeight, screen->availableGeometry().height() - decoration);
}

// holdsEarlierExport looks for these names, and exportPanelMessage spells them out in its
// translated text, so a change here needs one there too.
std::vector<std::string> exportFiles() { return {"samples.csv", "app_usage.csv", "app_net.csv", "daily.csv"}; }

std::string exportPanelMessage() {
  return L10n::tr("Choose a folder for samples.csv, app_usage.csv, app_net.csv and daily.csv");
}

// One of the files is enough to count as an earlier export. Passing an error code keeps exists
// from throwing: a folder that can't be read counts as holding none.
bool holdsEarlierExport(const std::filesystem::path& folder) {
  std::error_code ec;
  for (const auto& name : exportFiles())
    if (std::filesystem::exists(folder / name, ec)) return true;
  return false;
}

// An error takes precedence and leaves the folder and the replaced flag unused.
std::string exportResult(const std::filesystem::path& folder, bool replaced,
                         const std::optional<HistoryExportError>& error) {
  if (error) return L10n::tr("Couldn’t export: %@", {error->message()});
  // The folder's own name; a path that ends in a separator still names its folder.
  std::string name = folder.filename().string();
  // For "/data/out/" filename() is empty, and the parent path "/data/out" yields "out". For "/"
  // both are empty, so the whole path is shown.
  if (name.empty()) name = folder.parent_path().filename().string();
  if (name.empty()) name = folder.string();
  return replaced ? L10n::tr("Exported to %@, replacing the earlier export.", {name})
                  : L10n::tr("Exported to %@.", {name});
}

}  // namespace SettingsView

namespace {

// A grouped section: a titled box of rows.
QVBoxLayout* section(QVBoxLayout* form, const std::string& title) {
  // An empty title makes a box with no heading, used for groups that explain themselves. The box
  // has no parent until addWidget gives it to the form's page.
  auto* box = new QGroupBox(title.empty() ? QString() : qs(title));
  auto* rows = new QVBoxLayout(box);
  rows->setSpacing(8);
  rows->setContentsMargins(12, 12, 12, 12);
  form->addWidget(box);
  return rows;
}

// Wrapping makes a caption's height depend on its width, which is why FormScroll and fitToTab ask
// the page for its height at a given width.
views::Text* caption(const std::string& text) {
  auto* c = new views::Text(qs(text), views::TextStyle::caption);
  c->setLevel(views::Level::secondary);
  c->setWordWrap(true);
  return c;
}

// A labelled row: the label leading, the control trailing.
QHBoxLayout* labelled(QVBoxLayout* rows, const std::string& label, QWidget* control, QLabel** labelOut = nullptr) {
  auto* line = new QHBoxLayout;
  auto* l = new QLabel(qs(label));
  l->setWordWrap(true);
  // The buddy links the text to its control, so assistive tools can name a control that carries no
  // text of its own, such as a combo box.
  l->setBuddy(control);
  // The stretch of 1 against 0 gives the spare width to the label, which wraps, and keeps the
  // control at its own width.
  line->addWidget(l, 1);
  line->addWidget(control, 0);
  rows->addLayout(line);
  if (labelOut) *labelOut = l;
  return line;
}

// A tab's scrolling area: its page as wide as the area and at least as tall as its wrapped lines need at
// that width, so that nothing is squeezed when the area is shorter than the page.
class FormScroll final : public QScrollArea {
 public:
  FormScroll() {
    setFrameShape(QFrame::NoFrame);
    // The page follows the viewport's width instead of keeping its own; with the horizontal bar
    // off, lines that are too long have to wrap.
    setWidgetResizable(true);
    setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    viewport()->setAutoFillBackground(false);
  }

 protected:
  // Runs again when the vertical scroll bar appears, because the viewport is then narrower and the
  // wrapped lines may need more height.
  void resizeEvent(QResizeEvent* event) override {
    QScrollArea::resizeEvent(event);
    QWidget* page = widget();
    if (!page || !page->hasHeightForWidth()) return;
    const int needed = page->heightForWidth(viewport()->width());
    // Set only on a real change, since a new minimum height makes the layout run again.
    if (page->minimumHeight() != needed) page->setMinimumHeight(needed);
  }
};

// The window's margin: the tab bar and the pages' sections keep it from the edges.
constexpr int kMargin = 16;

// The margins are vertical only, because the window's own layout already keeps the sides clear.
// The page has no parent until rebuildTab hands it to a scroll area.
QWidget* formPage(QVBoxLayout** form) {
  auto* page = new QWidget;
  *form = new QVBoxLayout(page);
  (*form)->setContentsMargins(0, kMargin, 0, kMargin);
  (*form)->setSpacing(12);
  return page;
}

}  // namespace

// The window ------------------------------------------------------------------------------------------

SettingsWindowView::SettingsWindowView(Context context, QWidget* parent)
    : QWidget(parent), context_(std::move(context)), self_(std::make_shared<SettingsWindowView*>(this)) {
  // Must be read before rebuildAll, because buildGeneral sets the login switch from this field.
  // Without a login item the switch starts off.
  launchAtLogin_ = context_.loginItem && context_.loginItem->status() == ServiceStatus::enabled;
  auto* layout = new QVBoxLayout(this);
  layout->setContentsMargins(kMargin, kMargin, kMargin, 0);
  tabs_ = new QTabWidget(this);
  tabs_->setObjectName(QStringLiteral("tabs"));
  tabs_->setDocumentMode(true);
  layout->addWidget(tabs_);
  rebuildAll();
  // Done before currentChanged is connected, so restoring the remembered tab does not write it
  // back to the store.
  setTab(SettingsView::tabFromTag(context_.settings.defaults().string(SettingsView::kTabKey)));
  // Fires for changes made by the user or by setTab. Changes of tab inside rebuildTab are blocked
  // there, so they don't overwrite the remembered tab.
  QObject::connect(tabs_, &QTabWidget::currentChanged, this, [this](int index) {
    context_.settings.defaults().setString(SettingsView::kTabKey,
                                           std::string(SettingsView::tag(static_cast<SettingsView::Tab>(index))));
    if (static_cast<SettingsView::Tab>(index) == SettingsView::Tab::alerts) refreshNotificationStatus();
    fitToTab();
  });

  SettingsStore& s = context_.settings;
  // Rows that appear, disappear or change their enabled state follow the settings they depend on.
  const auto general = [this](bool) { rebuildTab(SettingsView::Tab::general); };
  // Takes its argument as auto&& because the settings below carry values of different types, none
  // of which is needed: the builders read the settings again.
  const auto alerts = [this](auto&&) { rebuildTab(SettingsView::Tab::alerts); };
  // A setting that decides what else a page shows needs a subscription here, or the page keeps its
  // old rows. Settings that change only their own control have none.
  subscriptions_.push_back(s.showInMenuBar.subscribe(general));
  // Two tabs depend on this one: the per-app switch in General and the data limit in Alerts.
  subscriptions_.push_back(s.trackNetwork.subscribe([this](bool) {
    rebuildTab(SettingsView::Tab::general);
    rebuildTab(SettingsView::Tab::alerts);
  }));
  subscriptions_.push_back(s.lowPercentAlert.subscribe(alerts));
  subscriptions_.push_back(s.lowPercentThreshold.subscribe(alerts));
  subscriptions_.push_back(s.tempAlert.subscribe(alerts));
  subscriptions_.push_back(s.tempAlertThreshold.subscribe(alerts));
  subscriptions_.push_back(s.dataLimitAlert.subscribe(alerts));
  subscriptions_.push_back(s.calendarWarning.subscribe(alerts));
  subscriptions_.push_back(s.calendarFolder.subscribe(alerts));
  // The low power row compares a charge setting with the alert threshold, so a change on either
  // side has to rebuild the tab.
  subscriptions_.push_back(s.charge.subscribe(alerts));
  const auto updatesTab = [this](auto&&) { rebuildTab(SettingsView::Tab::updates); };
  subscriptions_.push_back(s.autoCheckUpdates.subscribe(updatesTab));
  // The checker's three observables are the inputs of SettingsView::updates, so the button, the
  // message and the banner's row follow a check as it runs.
  subscriptions_.push_back(context_.updates.available.subscribe(updatesTab));
  subscriptions_.push_back(context_.updates.message.subscribe(updatesTab));
  subscriptions_.push_back(context_.updates.checking.subscribe(updatesTab));

  // Coming back from the system's settings refreshes whether notifications are off.
  activation_ =
      QObject::connect(qApp, &QGuiApplication::applicationStateChanged, this, [this](Qt::ApplicationState st) {
        if (st == Qt::ApplicationActive && tab() == SettingsView::Tab::alerts) refreshNotificationStatus();
      });
}

// Clearing the shared pointer tells a callback that has already locked self_ that the view is
// gone; one that locks later gets nothing at all.
SettingsWindowView::~SettingsWindowView() {
  // Qt would end this connection by itself only in QObject's destructor, when the members the
  // handler uses are already destroyed.
  QObject::disconnect(activation_);
  *self_ = nullptr;
}

SettingsView::Tab SettingsWindowView::tab() const { return static_cast<SettingsView::Tab>(tabs_->currentIndex()); }

// Fits the window even when the index stays the same, in which case currentChanged is not emitted
// and would not do it. makeSettingsWindow relies on this.
void SettingsWindowView::setTab(SettingsView::Tab t) {
  tabs_->setCurrentIndex(static_cast<int>(t));
  fitToTab();
}

// Tab icons are tinted from the palette and texts translated while a page is built, so both kinds
// of change need new pages.
bool SettingsWindowView::event(QEvent* e) {
  if (e->type() == QEvent::PaletteChange || e->type() == QEvent::LanguageChange) rebuildAll();
  return QWidget::event(e);
}

// Fits again because roomOnScreen can work with better numbers once the window has its real frame.
void SettingsWindowView::showEvent(QShowEvent* e) {
  QWidget::showEvent(e);
  fitToTab();
}

// The order must be that of the enum. On the first run the tab widget is empty and insertTab
// appends, so each page lands on its own index only in this sequence.
void SettingsWindowView::rebuildAll() {
  for (SettingsView::Tab t :
       {SettingsView::Tab::general, SettingsView::Tab::alerts, SettingsView::Tab::updates, SettingsView::Tab::history})
    rebuildTab(t);
}

// Replaces a tab's page with a freshly built one instead of updating its widgets, so the builders
// are the one place that decides what a page shows. The new page is complete before the old one is
// taken out.
void SettingsWindowView::rebuildTab(SettingsView::Tab t) {
  QWidget* page = nullptr;
  switch (t) {
    case SettingsView::Tab::general: page = buildGeneral(); break;
    case SettingsView::Tab::alerts: page = buildAlerts(); break;
    case SettingsView::Tab::updates: page = buildUpdates(); break;
    case SettingsView::Tab::history: page = buildHistory(); break;
  }
  // The length is passed because a string_view does not promise a terminating zero.
  page->setObjectName(QString::fromUtf8(SettingsView::tag(t).data(), static_cast<int>(SettingsView::tag(t).size())));
  const int index = static_cast<int>(t);
  // Keep the keyboard where it was: the control with the same name in the new page takes the focus.
  QString focused;
  // Works through object names, so a control that should keep the focus needs a name that is
  // unique within its page. A focused control without a name, or one in another tab, is left
  // alone.
  if (QWidget* f = QApplication::focusWidget(); f && tabs_->widget(index) && tabs_->widget(index)->isAncestorOf(f))
    focused = f->objectName();
  // Removing, inserting and selecting tabs would each emit currentChanged and store a tab the user
  // didn't choose. The block lasts to the end of the method.
  const QSignalBlocker block(tabs_);
  // Read before the removal, which moves the selection to a neighbour. With Alerts selected at 1,
  // rebuilding it selects another tab for a moment, and setCurrentIndex below goes back to 1.
  const int current = tabs_->currentIndex();
  if (QWidget* old = tabs_->widget(index)) {
    // removeTab does not delete the page, so this method has to dispose of it.
    tabs_->removeTab(index);
    // Out of the window at once; deleted once the signal that led here has returned.
    old->hide();
    old->setParent(nullptr);
    old->deleteLater();
  }
  // The tab scrolls where its content is taller than the screen leaves room for; it is never squeezed.
  auto* scroll = new FormScroll;
  scroll->setObjectName(QStringLiteral("scroll"));
  scroll->setWidget(page);
  // Must come after setWidget, which turns the page's background filling on.
  page->setAutoFillBackground(false);
  const auto symbol = SettingsView::tabSymbol(t);
  tabs_->insertTab(index, scroll, views::symbols::icon(symbol, views::level(views::Level::secondary, palette())),
                   qs(SettingsView::tabTitle(t)));
  // current is −1 only while there are no tabs, so the first page built becomes the selected one.
  tabs_->setCurrentIndex(current < 0 ? index : current);
  if (!focused.isEmpty())
    if (auto* again = page->findChild<QWidget*>(focused)) again->setFocus();
  fitToTab();
}

// Called after a change of tab, page or visibility. It works out the height the selected page
// needs at the window's present width and resizes the window; the width is not changed.
void SettingsWindowView::fitToTab() {
  // The window is as tall as the selected tab: the others do not count.
  for (int i = 0; i < tabs_->count(); ++i)
    tabs_->widget(i)->setSizePolicy(QSizePolicy::Preferred,
                                    i == tabs_->currentIndex() ? QSizePolicy::Preferred : QSizePolicy::Ignored);
  tabs_->updateGeometry();
  auto* scroll = qobject_cast<QScrollArea*>(tabs_->currentWidget());
  QWidget* page = scroll ? scroll->widget() : nullptr;
  if (!page) return;
  // A page that was just built may not have been laid out yet, and its height for a width would
  // then be out of date.
  if (page->layout()) page->layout()->activate();
  // As tall as the selected tab at the window's width (wrapped captions need their lines), but never
  // taller than the screen leaves room for: the tab scrolls then.
  QWidget* w = window();
  const QMargins margins = layout()->contentsMargins();
  const int frame = tabs_->style()->pixelMetric(QStyle::PM_DefaultFrameWidth, nullptr, tabs_);
  // The width left for the page. A window 500 wide with side margins of 16 and a frame of 2 leaves
  // 500 − 32 − 4 = 464.
  const int pageWidth = w->width() - margins.left() - margins.right() - 2 * frame;
  // Everything above and below the page. With a top margin of 16, a tab bar of 32, a frame of 2
  // and no bottom margin this is 52, so a page 600 high asks for 652.
  const int chrome = margins.top() + tabs_->tabBar()->sizeHint().height() + 2 * frame + margins.bottom();
  const int content =
      chrome + (page->hasHeightForWidth() ? page->heightForWidth(pageWidth) : page->sizeHint().height());
  int height = content;
  // With content of 1200 and room for 1003 the window gets 1003 and the page scrolls. Without a
  // known screen the content's height stands.
  if (const auto room = SettingsView::roomOnScreen(*w); room && content > *room) {
    // With the scroll bar beside it the page is narrower, and its wrapped lines longer.
    height = *room;
  }
  // The view is normally a child that fills its window, so the window is the one to resize. The
  // heights match because makeSettingsWindow gives the outer layout no margins.
  if (w != this) {
    w->resize(w->width(), height);
  } else {
    resize(width(), height);
  }
}

// General ---------------------------------------------------------------------------------------------

namespace {

// Binds a check box directly to a setting. The box keeps a reference, so the setting must outlive
// it. The name is also what rebuildTab uses to give the focus back.
QCheckBox* switchRow(QVBoxLayout* rows, const std::string& label, Setting<bool>& setting, const char* name,
                     bool enabled = true) {
  auto* box = new QCheckBox(qs(label));
  box->setObjectName(QString::fromLatin1(name));
  // Set before the signal is connected, so building a page writes nothing to the settings.
  box->setChecked(setting.value());
  box->setEnabled(enabled);
  // The set may rebuild the tab this box sits in while its signal is still running; rebuildTab
  // allows for that by deleting the old page later.
  QObject::connect(box, &QCheckBox::toggled, box, [&setting](bool on) { setting.set(on); });
  rows->addWidget(box);
  return box;
}

// A switch with a secondary line under its title.
QCheckBox* switchRow(QVBoxLayout* rows, const std::string& label, const std::string& subtitle, Setting<bool>& setting,
                     const char* name) {
  auto* box = switchRow(rows, label, setting, name);
  auto* sub = caption(subtitle);
  // Indents the line past the check mark so that it starts about where the title does.
  sub->setContentsMargins(box->style()->pixelMetric(QStyle::PM_IndicatorWidth) + 6, 0, 0, 0);
  rows->addWidget(sub);
  box->setAccessibleDescription(qs(subtitle));
  return box;
}

// A combo box over arbitrary values: the items carry texts, and the index picked leads back to the
// value in choices.
template <class T>
QComboBox* picker(const std::vector<std::pair<T, std::string>>& choices, T selected, const char* name,
                  std::function<void(T)> choose) {
  auto* combo = new QComboBox;
  combo->setObjectName(QString::fromLatin1(name));
  for (std::size_t i = 0; i < choices.size(); ++i) {
    combo->addItem(qs(choices[i].second), static_cast<int>(i));
    // If no choice equals the selected value, the combo box stays on its first item and the
    // setting keeps its value until the user picks one.
    if (choices[i].first == selected) combo->setCurrentIndex(static_cast<int>(i));
  }
  // activated reports the user's picks and not changes made by code. The lambda holds its own copy
  // of choices, since the caller's vector is gone by then.
  QObject::connect(combo, &QComboBox::activated, combo, [choices, choose](int index) {
    if (index >= 0 && static_cast<std::size_t>(index) < choices.size())
      choose(choices[static_cast<std::size_t>(index)].first);
  });
  return combo;
}

}  // namespace

QWidget* SettingsWindowView::buildGeneral() {
  SettingsStore& s = context_.settings;
  QVBoxLayout* form = nullptr;
  QWidget* page = formPage(&form);
  const SettingsView::GeneralState state = SettingsView::general(s.showInMenuBar.value(), s.trackNetwork.value());

  auto* menuBar = section(form, L10n::tr("Tray"));
  switchRow(menuBar, L10n::tr("Show in tray"), s.showInMenuBar, "showInMenuBar");
  // The sample times in these labels are made when the page is built.
  std::vector<std::pair<MenuBarMode, std::string>> modes;
  for (MenuBarMode m : {MenuBarMode::timeLeft, MenuBarMode::until, MenuBarMode::both, MenuBarMode::iconOnly})
    modes.emplace_back(m, SettingsView::menuBarModeLabel(m, Date::fromSystem(std::chrono::system_clock::now())));
  auto* mode =
      picker<MenuBarMode>(modes, s.menuBarMode.value(), "menuBarMode", [&s](MenuBarMode m) { s.menuBarMode.set(m); });
  mode->setEnabled(state.menuBarControlsEnabled);
  labelled(menuBar, L10n::tr("Tray shows"), mode);
  switchRow(menuBar, L10n::tr("Show battery percentage"), s.showPercentInMenuBar, "showPercentInMenuBar",
            state.menuBarControlsEnabled);
  auto* menuCaption = caption(state.menuBarCaption);
  menuCaption->setObjectName(QStringLiteral("menuBarCaption"));
  menuBar->addWidget(menuCaption);

  auto* startup = section(form, L10n::tr("Startup"));
  auto* login = new QCheckBox(qs(L10n::tr("Open at login")));
  login->setObjectName(QStringLiteral("openAtLogin"));
  // This switch shows the state of a system service, not a stored setting, hence the cached field
  // and setLoginItem instead of switchRow. It is set before connecting so that a rebuild does not
  // register or unregister anything.
  login->setChecked(launchAtLogin_);
  QObject::connect(login, &QCheckBox::toggled, this, [this](bool on) { setLoginItem(on); });
  startup->addWidget(login);
  switchRow(startup, L10n::tr("Show Setup at launch when something is off"), s.showSetupAtLaunch, "showSetupAtLaunch");

  auto* apps = section(form, L10n::tr("Apps"));
  switchRow(apps, L10n::tr("Track which apps use the most energy"), s.trackTopApps, "trackTopApps");
  apps->addWidget(caption(
      L10n::tr("Avrine reads each app's energy counter every 5 minutes on battery. Nothing leaves your laptop.")));

  auto* net = section(form, L10n::tr("Network"));
  switchRow(net, L10n::tr("Track network usage"), s.trackNetwork, "trackNetwork");
  net->addWidget(caption(
      L10n::tr("Counts data on Wi-Fi and Ethernet. Avrine only reads the laptop’s own counters; it sends nothing.")));
  switchRow(net, L10n::tr("Per-app usage"), s.trackNetworkApps, "trackNetworkApps", state.perAppNetworkEnabled);
  net->addWidget(caption(Phrases::perAppNetworkNote()));
  // Takes up the spare height, so the sections stay together at the top of a tall page.
  form->addStretch(1);
  return page;
}

// Assumes success and records the new state first, then puts the field and the switch back to what
// the service reports if the request did not work out.
void SettingsWindowView::setLoginItem(bool on) {
  launchAtLogin_ = on;
  if (!context_.loginItem) {
    Logger::app().error("login item: " + L10n::tr("Not found"));
    launchAtLogin_ = false;
    // The user has already flipped the switch, so the page is rebuilt to show it off again.
    rebuildTab(SettingsView::Tab::general);
    return;
  }
  std::optional<ServiceError> failure;
  if (on) {
    failure = context_.loginItem->registerService();
    // Registered but waiting for approval, or not enabled after all: the switch shows what is.
    if (!failure && context_.loginItem->status() != ServiceStatus::enabled) {
      launchAtLogin_ = false;
      rebuildTab(SettingsView::Tab::general);
    }
  } else {
    // The outcome comes through a callback, and the window may be closed by then, so it gets a
    // weak pointer instead of this.
    std::weak_ptr<SettingsWindowView*> weak = self_;
    context_.loginItem->unregisterService([weak](std::optional<ServiceError> error) {
      auto self = weak.lock();
      // Without an error there is nothing to do: launchAtLogin_ is already false and the switch
      // shows it.
      if (!self || !*self || !error) return;
      Logger::app().error("login item: " + error->description);
      (*self)->launchAtLogin_ = (*self)->context_.loginItem->status() == ServiceStatus::enabled;
      (*self)->rebuildTab(SettingsView::Tab::general);
    });
    return;
  }
  if (failure) {
    Logger::app().error("login item: " + failure->description);
    // Asks the service instead of assuming off, since a failed registration may leave an earlier
    // one in place.
    launchAtLogin_ = context_.loginItem->status() == ServiceStatus::enabled;
    rebuildTab(SettingsView::Tab::general);
  }
}

// Alerts ----------------------------------------------------------------------------------------------

QWidget* SettingsWindowView::buildAlerts() {
  SettingsStore& s = context_.settings;
  QVBoxLayout* form = nullptr;
  QWidget* page = formPage(&form);

  // Shown at the top when notifications are denied; refreshNotificationStatus sets the flag and
  // rebuilds the tab when it changes.
  if (notificationsOff_) {
    auto* off = section(form, {});
    auto* label = new views::SymbolLabel(
        "bell.slash", qs(L10n::tr("Notifications are off for Avrine, so none of these alerts can appear.")),
        views::TextStyle::body);
    label->title()->setWordWrap(true);
    off->addWidget(label);
    auto* open = new QPushButton(qs(L10n::tr("Open Notification Settings…")));
    open->setObjectName(QStringLiteral("openNotificationSettings"));
    QObject::connect(open, &QPushButton::clicked, this, [this] {
      if (context_.openURL) context_.openURL("x-apple.systempreferences:com.apple.Notifications-Settings.extension");
    });
    off->addWidget(open, 0, Qt::AlignLeading);
  }

  auto* drain = section(form, L10n::tr("Drain"));
  std::vector<std::pair<DrainCheckInterval, std::string>> intervals;
  for (auto i : {DrainCheckInterval::off, DrainCheckInterval::fiveMinutes, DrainCheckInterval::fifteenMinutes})
    intervals.emplace_back(i, title(i));
  labelled(drain, L10n::tr("Alert when something drains fast"),
           picker<DrainCheckInterval>(intervals, s.drainCheck.value(), "drainCheck",
                                      [&s](DrainCheckInterval i) { s.drainCheck.set(i); }));
  drain->addWidget(
      caption(L10n::tr("On battery, Avrine tells you when an app uses at least 3 W and a quarter of your battery, or "
                       "when your laptop drains 1.5× faster than usual. At most once an hour for the same thing.")));

  auto* battery = section(form, L10n::tr("Battery"));
  switchRow(battery, L10n::tr("Low battery: at a percentage you choose"), s.lowPercentAlert, "lowPercentAlert");
  // The percentage row exists only while the alert is on; the subscription to lowPercentAlert
  // rebuilds the tab to add or remove it.
  if (s.lowPercentAlert.value()) {
    std::vector<std::pair<int, std::string>> percents;
    for (int p : SettingsStore::lowPercentChoices) percents.emplace_back(p, StatusText::percentText(p));
    labelled(battery, L10n::tr("Alert at"),
             picker<int>(percents, s.lowPercentThreshold.value(), "lowPercentThreshold",
                         [&s](int p) { s.lowPercentThreshold.set(p); }));
  }
  if (const auto line = SettingsView::lowPowerLine(s.lowPercentAlert.value(), s.charge->lowPowerBelow,
                                                   s.lowPercentThreshold.value())) {
    auto* use = new QPushButton(qs(line->button));
    use->setObjectName(QStringLiteral("alignLowPower"));
    // The handler reads the threshold again when clicked instead of keeping the number shown on
    // the button.
    QObject::connect(use, &QPushButton::clicked, this, [this] { alignLowPowerThreshold(); });
    QLabel* label = nullptr;
    labelled(battery, line->caption, use, &label);
    label->setFont(views::textFont(views::TextStyle::caption));
  }
  switchRow(battery, L10n::tr("Low battery: about 15 minutes left"), s.lowBatteryAlert, "lowBatteryAlert");
  switchRow(battery, L10n::tr("Battery hot"), Phrases::batteryHeatThresholdsText(), s.heatAlert, "heatAlert");
  switchRow(battery, L10n::tr("Charger can’t keep up with the laptop"), s.chargerAlert, "chargerAlert");
  switchRow(battery, L10n::tr("Accessory battery low (20%)"), s.accessoryAlert, "accessoryAlert");
  switchRow(battery, L10n::tr("Battery used while asleep: 10% or more"), s.sleepDrainAlert, "sleepDrainAlert");
  switchRow(battery, L10n::tr("Battery needs service (once per issue)"), s.serviceAlert, "serviceAlert");

  auto* charging = section(form, L10n::tr("Charging"));
  switchRow(charging, L10n::tr("Plugged in: when it will be charged"), s.pluggedInAlert, "pluggedInAlert");
  switchRow(charging, L10n::tr("Charged to your charge limit"), s.chargedToLimitAlert, "chargedToLimitAlert");
  switchRow(charging, L10n::tr("Fully charged (100%)"), s.fullyChargedAlert, "fullyChargedAlert");

  auto* mac = section(form, L10n::tr("Your laptop"));
  switchRow(mac, L10n::tr("Laptop overheating"), L10n::tr("The system slows it down to cool off"), s.overheatingAlert,
            "overheatingAlert");
  switchRow(mac, L10n::tr("Chip temperature"), s.tempAlert, "tempAlert");
  if (s.tempAlert.value()) {
    const SettingsView::TemperatureStepper stepper = SettingsView::temperatureStepper(s.tempAlertThreshold.value());
    auto* spin = new QSpinBox;
    spin->setObjectName(QStringLiteral("tempAlertThreshold"));
    // The range has to come before the value: a spin box starts with 0 to 99, which would cut 203
    // °F down to 99.
    spin->setRange(stepper.minimum, stepper.maximum);
    spin->setSingleStep(stepper.step);
    spin->setValue(stepper.value);
    // Reports a typed number when editing ends and not at each key. Every report changes the
    // threshold, and that rebuilds the tab and would replace the field in the middle of typing.
    spin->setKeyboardTracking(false);
    // The unit is fixed along with the page, so a number is converted back in the unit it was
    // shown in, even if the locale has changed since.
    const bool fahrenheit = stepper.fahrenheit;
    QObject::connect(spin, &QSpinBox::valueChanged, this, [&s, fahrenheit](int v) {
      s.tempAlertThreshold.set(SettingsView::thresholdFromStepper(v, fahrenheit));
    });
    labelled(mac, stepper.label, spin);
  }
  mac->addWidget(caption(Phrases::temperatureAlertNote()));

  const SettingsView::NetworkState netState = SettingsView::network(s.trackNetwork.value());
  auto* net = section(form, L10n::tr("Network"));
  // With network tracking off, this switch and the limit below stay visible but disabled, and the
  // caption names the switch they need.
  switchRow(net, L10n::tr("Daily data limit"), s.dataLimitAlert, "dataLimitAlert", netState.enabled);
  if (s.dataLimitAlert.value()) {
    std::vector<std::pair<int, std::string>> limits;
    for (int g : SettingsStore::dataLimitChoices) limits.emplace_back(g, SettingsView::dataLimitLabel(g));
    auto* limit = picker<int>(limits, s.dataLimitGB.value(), "dataLimitGB", [&s](int g) { s.dataLimitGB.set(g); });
    limit->setEnabled(netState.enabled);
    labelled(net, L10n::tr("Alert at"), limit);
  }
  auto* netCaption = caption(netState.caption);
  netCaption->setObjectName(QStringLiteral("networkCaption"));
  net->addWidget(netCaption);

  auto* calendar = section(form, L10n::tr("Calendar and summary"));
  // The calendar switch: turning it on without a readable folder asks for one.
  auto* warn = new QCheckBox(qs(L10n::tr("Battery won’t last through a meeting (reads your calendar)")));
  warn->setObjectName(QStringLiteral("calendarWarning"));
  warn->setChecked(s.calendarWarning.value());
  QObject::connect(warn, &QCheckBox::toggled, this, [this, &s](bool on) {
    // Stored before the folder is asked for, so the warning stays on even if the user cancels the
    // choice; the note further down can then explain what is missing.
    s.calendarWarning.set(on);
    if (on) requestCalendarAccess();
  });
  calendar->addWidget(warn);
  auto* folderLine = new QHBoxLayout;
  auto* folderText =
      caption(s.calendarFolder.value().empty() ? L10n::tr("No calendar folder chosen")
                                               : L10n::tr("Calendar folder: %@", {s.calendarFolder.value()}));
  folderText->setObjectName(QStringLiteral("calendarFolder"));
  folderLine->addWidget(folderText, 1);
  auto* choose = new QPushButton(qs(L10n::tr("Choose Folder…")));
  choose->setObjectName(QStringLiteral("chooseCalendarFolder"));
  QObject::connect(choose, &QPushButton::clicked, this, [this] { chooseCalendarFolder(); });
  folderLine->addWidget(choose);
  calendar->addLayout(folderLine);
  if (const auto note = CalendarWarningToggleModel::explanation(s.calendarWarning.value(), calendarStatus())) {
    auto* n = caption(*note);
    n->setObjectName(QStringLiteral("calendarAccess"));
    n->setTint(views::Tint::orange);
    calendar->addWidget(n);
  }
  switchRow(calendar, L10n::tr("Weekly summary on Monday morning"), s.weeklySummary, "weeklySummary");

  // The button appears only if the context supplies a way to send the notification.
  if (context_.sendTestNotification) {
    auto* test = section(form, {});
    auto* send = new QPushButton(qs(L10n::tr("Send Test Notification")));
    send->setObjectName(QStringLiteral("sendTest"));
    QObject::connect(send, &QPushButton::clicked, this, [this] { sendTestNotification(); });
    test->addWidget(send, 0, Qt::AlignLeading);
  }
  form->addStretch(1);
  return page;
}

// Changes the Low Power Mode percentage, not the alert: with 20 and an alert at 10 it becomes 10.
// The change to charge rebuilds the tab, and as both numbers now agree, lowPowerLine returns
// nothing and the row goes away.
void SettingsWindowView::alignLowPowerThreshold() {
  const int threshold = context_.settings.lowPercentThreshold.value();
  context_.settings.charge.modify([threshold](ChargeSettings& c) { c.lowPowerBelow = threshold; });
}

void SettingsWindowView::sendTestNotification() {
  if (context_.sendTestNotification) context_.sendTestNotification();
}

// Only an outright denial counts as off; without a notification service the notice stays hidden.
void SettingsWindowView::refreshNotificationStatus() {
  const bool off =
      context_.notifications && context_.notifications->authorizationStatus() == NotificationAuthorization::denied;
  // Runs each time the app becomes active on this tab, so an unchanged answer must not rebuild the
  // page.
  if (off == notificationsOff_) return;
  notificationsOff_ = off;
  rebuildTab(SettingsView::Tab::alerts);
}

// Without a calendar the status is notDetermined, which sends requestCalendarAccess on to the
// folder choice.
CalendarAuthorization SettingsWindowView::calendarStatus() const {
  return context_.calendar ? context_.calendar->authorizationStatus() : CalendarAuthorization::notDetermined;
}

void SettingsWindowView::requestCalendarAccess() {
  SettingsStore& s = context_.settings;
  // Kept to see whether the request below put another folder in the setting.
  const std::string before = s.calendarFolder.value();
  CalendarWarningToggleModel::request(
      [&s] { return s.calendarFolder.value(); }, [&s](std::string folder) { s.calendarFolder.set(std::move(folder)); },
      [this] { return context_.defaultCalendarFolder ? context_.defaultCalendarFolder() : std::filesystem::path{}; });
  // The calendar is reset only if the folder changed, and before its status is asked for, so that
  // the answer is about the new folder.
  if (s.calendarFolder.value() != before && context_.calendar) context_.calendar->reset();
  // The user is asked only when the request has not led to full access.
  if (calendarStatus() != CalendarAuthorization::fullAccess) chooseCalendarFolder();
}

void SettingsWindowView::chooseCalendarFolder() {
  if (!context_.chooseFolder) return;
  const auto folder =
      context_.chooseFolder(L10n::tr("Choose the folder that holds your calendar files (.ics)."), L10n::tr("Choose"));
  // Cancelling leaves the earlier folder as it was.
  if (!folder) return;
  // Must come before the reset. Choosing the same folder again still resets the calendar, which
  // lets the user have it read afresh.
  context_.settings.calendarFolder.set(folder->string());
  // The calendar is read anew from the folder now chosen.
  if (context_.calendar) context_.calendar->reset();
}

// Updates ---------------------------------------------------------------------------------------------

QWidget* SettingsWindowView::buildUpdates() {
  SettingsStore& s = context_.settings;
  UpdateChecker& u = context_.updates;
  QVBoxLayout* form = nullptr;
  QWidget* page = formPage(&form);
  // All inputs are read at one moment, so the button, the message and the install switch describe
  // the same state.
  const SettingsView::UpdatesState state = SettingsView::updates(s.autoCheckUpdates.value(), u.checking.value(),
                                                                 u.available.value().has_value(), u.message.value());
  auto* rows = section(form, {});
  switchRow(rows, L10n::tr("Check for updates automatically"), s.autoCheckUpdates, "autoCheckUpdates");
  switchRow(rows, L10n::tr("Install updates automatically"), s.autoInstallUpdates, "autoInstallUpdates",
            state.autoInstallEnabled);
  auto* check = new QPushButton(qs(state.checkButton));
  check->setObjectName(QStringLiteral("checkNow"));
  check->setEnabled(state.checkEnabled);
  QObject::connect(check, &QPushButton::clicked, this, [this] { checkNow(); });
  // The button shares a row with the version, which serves as its label.
  labelled(rows, SettingsView::versionLabel(context_.version), check);
  // Shows itself only while an update is on offer, with the outcome of its download.
  auto* banner = new UpdateBannerView(u, page);
  banner->setObjectName(QStringLiteral("updateBanner"));
  rows->addWidget(banner);
  // Missing when there is no message and also while an update is available; SettingsView::updates
  // decides that.
  if (state.message) {
    auto* m = caption(*state.message);
    m->setObjectName(QStringLiteral("updateMessage"));
    rows->addWidget(m);
  }
  rows->addWidget(caption(SettingsView::updateHostCaption(context_.updateHost)));
  form->addStretch(1);
  return page;
}

// Queues the check so that it starts from the event loop after the click is finished. The check's
// state changes rebuild this tab and replace the very button that was clicked.
void SettingsWindowView::checkNow() {
  std::weak_ptr<SettingsWindowView*> weak = self_;
  // Returns at once; the check's outcome arrives through the checker's observable state.
  QMetaObject::invokeMethod(
      this,
      [weak] {
        if (auto self = weak.lock(); self && *self) (*self)->context_.updates.check(true);
      },
      Qt::QueuedConnection);
}

// History ---------------------------------------------------------------------------------------------

QWidget* SettingsWindowView::buildHistory() {
  QVBoxLayout* form = nullptr;
  QWidget* page = formPage(&form);
  auto* rows = section(form, {});
  auto* exportButton = new QPushButton(qs(L10n::tr("Export CSV…")));
  exportButton->setObjectName(QStringLiteral("exportCSV"));
  QObject::connect(exportButton, &QPushButton::clicked, this, [this] { exportCSV(); });
  labelled(rows, L10n::tr("History"), exportButton);
  // The result of the last export is kept in the view, so it survives the rebuild that shows it
  // and stays until another export ends or the view is destroyed.
  if (exportMessage_) {
    auto* m = caption(*exportMessage_);
    m->setObjectName(QStringLiteral("exportMessage"));
    rows->addWidget(m);
  }
  rows->addWidget(
      caption(L10n::tr("Avrine keeps 30 days of detailed history and a daily summary for 3 years, on this laptop only. "
                       "No account, no analytics; the only network request is the daily update check.")));
  form->addStretch(1);
  return page;
}

// Asks for a folder, starts the export and shows its outcome by rebuilding the History tab.
// Without a folder chooser, or when the user cancels, nothing happens and the earlier message
// stays.
void SettingsWindowView::exportCSV() {
  if (!context_.chooseFolder) return;
  const auto folder = context_.chooseFolder(SettingsView::exportPanelMessage(), L10n::tr("Export"));
  if (!folder) return;
  // Must be checked before the export starts, since afterwards its own files would be found.
  const bool replacing = SettingsView::holdsEarlierExport(*folder);
  std::weak_ptr<SettingsWindowView*> weak = self_;
  // The callback owns a copy of the folder, because this method may have returned by the time it
  // runs. If the window is gone the result is dropped.
  context_.history.exportCSV(*folder, [weak, folder = *folder, replacing](std::optional<HistoryExportError> error) {
    auto self = weak.lock();
    if (!self || !*self) return;
    (*self)->exportMessage_ = SettingsView::exportResult(folder, replacing, error);
    (*self)->rebuildTab(SettingsView::Tab::history);
  });
}

// The window ------------------------------------------------------------------------------------------

std::unique_ptr<QWidget> makeSettingsWindow(AppContainer& container) {
  auto window = std::make_unique<QWidget>();
  window->setObjectName(QStringLiteral("settings"));
  window->setWindowTitle(qs(L10n::tr("Avrine Settings")));
  auto* layout = new QVBoxLayout(window.get());
  layout->setContentsMargins(0, 0, 0, 0);
  // The window is sized by hand as the tab changes: a constraint would set its size limits again and again.
  layout->setSizeConstraint(QLayout::SetNoConstraint);
  // Wrapped text is measured for this width, and with it fixed only the height changes between
  // tabs.
  window->setFixedWidth(SettingsView::kWidth);
  // A plain pointer is enough: the dialog function below is stored in the view, which is a child
  // of this window and goes with it.
  QWidget* owner = window.get();
  // The values are matched to the fields of Context by position, so a field added or moved there
  // needs the same change here.
  SettingsWindowView::Context context{
      container.settings(),
      container.history(),
      container.updates(),
      &container.notifications(),
      container.loginItem(),
      UpdateChecker::updateHost(),
      UpdateChecker::currentVersion(),
      [owner](const std::string& message, const std::string& confirm) -> std::optional<std::filesystem::path> {
        // The message becomes the dialog's title and the confirm text its accept button. exec
        // waits for the user while events go on being handled, so settings can change behind the
        // dialog.
        QFileDialog dialog(owner, qs(message));
        dialog.setFileMode(QFileDialog::Directory);
        dialog.setOption(QFileDialog::ShowDirsOnly, true);
        dialog.setLabelText(QFileDialog::Accept, qs(confirm));
        if (dialog.exec() != QDialog::Accepted || dialog.selectedFiles().isEmpty()) return std::nullopt;
        return std::filesystem::path(dialog.selectedFiles().front().toStdString());
      },
      [&notifier = container.drainNotifier()] { notifier.sendTestNotification(); },
      [open = xdgOpener()](const std::string& url) { open(url); },
      &container.calendar(),
      [] { return defaultCalendarFolder(); }};
  // The window owns the view; the raw pointer serves only to finish setting it up.
  auto* view = new SettingsWindowView(std::move(context), window.get());
  view->setObjectName(QStringLiteral("settingsView"));
  layout->addWidget(view);
  window->setMinimumHeight(SettingsView::kMinimumHeight);
  // Selects the tab that is already selected, for the sake of the fitting in setTab: the
  // constructor's own came before the view was in the layout and before the minimum height was
  // set.
  view->setTab(view->tab());
  if (QScreen* screen = window->screen()) {
    // Centred, and never with its title bar above the screen's top.
    const QRect room = screen->availableGeometry();
    // In an area from y 30 that is 1920 by 1050 the centre is (959, 554). A window of 500 by 700
    // has its centre at (249, 349), so it goes to (710, 205). One 1200 high would start at −45 and
    // is moved down to 30.
    QPoint at = room.center() - window->rect().center();
    at.setY(std::max(room.top(), at.y()));
    window->move(at);
  }
  return window;
}

}  // namespace avrine
