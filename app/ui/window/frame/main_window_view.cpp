/*
 * Builds the main window's content and keeps it current. The battery monitor, the app-tracking
 * setting and the minute timer call refreshPage directly, while the model's lists and the sleep
 * periods go through refreshSoon, which folds a burst of changes into one call. refreshPage copies
 * the current values into data_ and hands them to the page in detail_. A change of section goes
 * through select to buildPage, which replaces that page and realigns the title. Pending
 * navigation, model reloads and the minute timer wait for the first showEvent.
 */
#include "app/ui/window/frame/main_window_view.h"

#include <QAction>
#include <QHBoxLayout>
#include <QListWidget>
#include <QMenu>
#include <QMenuBar>
#include <QSplitter>
#include <QToolButton>
#include <QVBoxLayout>
#include <algorithm>
#include <cmath>

#include "app/sensors/sleep_watch.h"
#include "app/ui/window/common/window_visibility_reader.h"
#include "app/ui/window/frame/empty_page.h"
#include "app/ui/window/frame/pages.h"
#include "app/ui/window/frame/sidebar.h"
#include "platform/runloop/gui_thread.h"
#include "shared/l10n/l10n.h"
#include "shared/views/layout_pieces.h"
#include "shared/views/symbols.h"
#include "shared/views/view_style.h"

namespace avrine {

using views::qs;

namespace {
// The room after the Settings button while the window is no wider than the content.
constexpr int kToolbarTrailing = 12;
// What the selected row's fill and its text's own colour differ by.
constexpr double kSidebarSelectionContrast = 5.5;
}  // namespace

// Widgets come first, then the model and the subscriptions. buildPage runs last because it needs
// toolbar_, the layout of detail_ and model_ in place.
MainWindowView::MainWindowView(MainWindowContext context, QWidget* parent)
    : QWidget(parent),
      context_(std::move(context)),
      sidebar_(new QListWidget(this)),
      title_(new views::Text(QString(), views::TextStyle::title2, this)),
      settingsButton_(new QToolButton(this)),
      detail_(new QWidget(this)) {
  auto* outer = new QHBoxLayout(this);
  outer->setContentsMargins(0, 0, 0, 0);
  // The sidebar and the page, the sidebar between 170 and 240 wide as the user drags their border.
  auto* split = new QSplitter(Qt::Horizontal, this);
  split->setObjectName(QStringLiteral("split"));
  // Without this, dragging the border far enough would fold the sidebar to nothing despite its
  // minimum width.
  split->setChildrenCollapsible(false);
  split->setHandleWidth(1);
  outer->addWidget(split);

  sidebar_->setObjectName(QStringLiteral("sidebar"));
  sidebar_->setAccessibleName(qs(L10n::tr("Sections")));
  sidebar_->setFrameShape(QFrame::NoFrame);
  sidebar_->setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
  sidebar_->setIconSize(QSize(16, 16));
  sidebar_->setSpacing(2);
  applySelectionFill();
  const QColor accent = views::tint(views::Tint::blue, palette());
  for (SidebarItem item : sidebarItems()) {
    auto* row = new QListWidgetItem(
        views::symbols::icon(sidebarSymbol(item), accent, 16, palette().color(QPalette::HighlightedText)),
        qs(sidebarTitle(item)), sidebar_);
    // The row number doubles as the section's enum value: the handler below indexes sidebarItems()
    // with it, and buildPage casts the section back to a row. The list's order and the enum's
    // values must therefore stay the same.
    row->setData(Qt::UserRole, static_cast<int>(item));
    row->setSizeHint(QSize(kSidebarIdeal, 28));
  }
  QObject::connect(sidebar_, &QListWidget::currentRowChanged, this, [this](int row) {
    // Row -1 means that no row is current, which is no choice of a section.
    if (row < 0) return;
    const auto item = sidebarItems()[static_cast<std::size_t>(row)];
    if (selection_ != item) select(item);
  });
  // The sidebar's first row lines up with the page title beside it instead of touching the top edge.
  auto* side = new QWidget(this);
  // The container paints the list's own background role, so the strip above the list and the
  // footer below it blend in with the rows.
  side->setAutoFillBackground(true);
  side->setBackgroundRole(QPalette::Base);
  auto* sideColumn = new QVBoxLayout(side);
  sideColumn->setContentsMargins(0, 4, 0, 0);
  sideColumn->addWidget(sidebar_);
  side->setMinimumWidth(kSidebarMinimum);
  side->setMaximumWidth(kSidebarMaximum);
  split->addWidget(side);

  checkForUpdates_ = new QAction(qs(L10n::tr("Check for Updates…")), this);
  checkForUpdates_->setObjectName(QStringLiteral("checkForUpdates"));
  checkForUpdates_->setShortcut(QKeySequence(kCheckForUpdatesShortcut));
  checkForUpdates_->setShortcutContext(Qt::WindowShortcut);
  // Fixed here for the life of the view: this callback has no setter, unlike the one for the
  // settings.
  checkForUpdates_->setEnabled(static_cast<bool>(context_.checkForUpdates));
  QObject::connect(checkForUpdates_, &QAction::triggered, this, [this] {
    if (context_.checkForUpdates) context_.checkForUpdates();
  });
  // The shortcut works wherever the command is shown.
  addAction(checkForUpdates_);
  // The bar has to exist before it can be asked whether the desktop takes it over. If not, it is
  // deleted, menuBar_ stays null and the same action goes into the footer's menu.
  auto* bar = new QMenuBar(this);
  if (bar->isNativeMenuBar()) {
    // The app's name, not translated, as the desktop's menu titles the app.
    bar->addMenu(QStringLiteral("Avrine"))->addAction(checkForUpdates_);
    outer->setMenuBar(bar);
    menuBar_ = bar;
  } else {
    delete bar;
    footerMenu_ = new QToolButton(side);
    footerMenu_->setObjectName(QStringLiteral("appMenu"));
    footerMenu_->setText(QStringLiteral("Avrine"));
    footerMenu_->setAccessibleName(QStringLiteral("Avrine"));
    footerMenu_->setAutoRaise(true);
    footerMenu_->setPopupMode(QToolButton::InstantPopup);
    auto* menu = new QMenu(footerMenu_);
    menu->addAction(checkForUpdates_);
    footerMenu_->setMenu(menu);
    auto* footer = new QHBoxLayout;
    footer->setContentsMargins(8, 4, 8, 8);
    footer->addWidget(footerMenu_);
    footer->addStretch(1);
    sideColumn->addLayout(footer);
  }

  auto* column = new QVBoxLayout(detail_);
  column->setContentsMargins(0, 0, 0, 0);
  column->setSpacing(0);
  auto* toolbar = new QHBoxLayout;
  toolbar_ = toolbar;
  // Starting values only; alignTitle replaces the left and right margins once a page is there to
  // align to.
  toolbar->setContentsMargins(views::SectionScroll::kPadding, 10, kToolbarTrailing, 6);
  title_->setObjectName(QStringLiteral("pageTitle"));
  // The page's top level: larger and heavier than any card's title below it.
  QFont titleFont = title_->font();
  titleFont.setWeight(QFont::Bold);
  title_->setFont(titleFont);
  toolbar->addWidget(title_, 1);
  settingsButton_->setObjectName(QStringLiteral("settings"));
  settingsButton_->setText(qs(L10n::tr("Settings")));
  settingsButton_->setIcon(views::symbols::icon("gearshape", views::level(views::Level::secondary, palette())));
  settingsButton_->setToolButtonStyle(Qt::ToolButtonTextBesideIcon);
  settingsButton_->setAutoRaise(true);
  settingsButton_->setToolTip(qs(L10n::tr("Settings (%@)", {L10n::tr("Ctrl") + "+,"})));
  settingsButton_->setShortcut(QKeySequence(QStringLiteral("Ctrl+,")));
  settingsButton_->setEnabled(static_cast<bool>(context_.openSettings));
  QObject::connect(settingsButton_, &QToolButton::clicked, this, [this] {
    if (context_.openSettings) context_.openSettings();
  });
  toolbar->addWidget(settingsButton_);
  column->addLayout(toolbar);
  split->addWidget(detail_);
  // Stretch 0 against 1 gives the width gained by enlarging the window to the page and leaves the
  // sidebar as the user set it.
  split->setStretchFactor(0, 0);
  split->setStretchFactor(1, 1);
  split->setSizes({kSidebarIdeal, 10000});

  // The model needs both a store to load from and a loop to land on. Otherwise model_ stays null,
  // and each use of it below has to allow for that.
  if (context_.history && context_.mainLoop) {
    BatteryMonitor& monitor = context_.monitor;
    model_ = std::make_unique<MainViewModel>(
        *context_.history, [&monitor] { return monitor.capacityWattHours(); }, *context_.mainLoop, context_.clock);
    // A list that refreshPage copies needs its subscription here, or the page would show its
    // change only at the next unrelated refresh. The apps lists are not copied; they are reached
    // through data_.viewModel.
    auto soon = [this](const auto&) { refreshSoon(); };
    MainViewModel& m = *model_;
    subscriptions_.push_back(m.range.subscribe(soon));
    subscriptions_.push_back(m.period.subscribe(soon));
    subscriptions_.push_back(m.points.subscribe(soon));
    subscriptions_.push_back(m.peak.subscribe(soon));
    subscriptions_.push_back(m.load.subscribe(soon));
    subscriptions_.push_back(m.loaded.subscribe(soon));
    subscriptions_.push_back(m.sessions.subscribe(soon));
    subscriptions_.push_back(m.stats.subscribe(soon));
    subscriptions_.push_back(m.daily.subscribe(soon));
    subscriptions_.push_back(m.todayPoints.subscribe(soon));
    subscriptions_.push_back(m.overviewApps.subscribe(soon));
    subscriptions_.push_back(m.overviewBattery.subscribe(soon));
    subscriptions_.push_back(m.weekdayDraw.subscribe(soon));
    subscriptions_.push_back(m.apps.subscribe(soon));
    subscriptions_.push_back(m.appsBattery.subscribe(soon));
  }
  if (context_.sleep)
    subscriptions_.push_back(context_.sleep->periods.subscribe([this](const auto&) { refreshSoon(); }));

  visibility_ = std::make_unique<WindowVisibilityReader>(this, isVisible);
  // Created idle: it holds references to isVisible and the revision, and reloads nothing until
  // showEvent starts it.
  reloadTask_ = std::make_unique<ModelReloadTask>(isVisible, context_.monitor.revision, [this] { reload(); });

  auto refresh = [this](const auto&) { refreshPage(); };
  subscriptions_.push_back(context_.monitor.estimate.subscribe(refresh));
  subscriptions_.push_back(context_.monitor.reading.subscribe(refresh));
  subscriptions_.push_back(context_.monitor.load.subscribe(refresh));
  subscriptions_.push_back(context_.settings.trackTopApps.subscribe(refresh));
  // A request that arrives before the first show stays pending, and showEvent picks it up.
  subscriptions_.push_back(context_.navigation.pending.subscribe([this](const auto&) {
    if (shown_) applyPendingNavigation();
  }));
  subscriptions_.push_back(isVisible.subscribe([this](bool) { armMinuteTimer(); }));

  // Texts that depend on the time move on once a minute while the window is seen.
  minute_.setSingleShot(true);
  QObject::connect(&minute_, &QTimer::timeout, this, [this] {
    refreshPage();
    armMinuteTimer();
  });

  buildPage();
}

MainWindowView::~MainWindowView() { *alive_ = false; }

QString MainWindowView::title() const { return title_->text(); }

void MainWindowView::setOpenSettings(std::function<void()> open) {
  // The click handler reads context_.openSettings at the time of the click, so replacing it needs
  // no new connection.
  context_.openSettings = std::move(open);
  settingsButton_->setEnabled(static_cast<bool>(context_.openSettings));
}

// Rebuilds the page even when the section is unchanged, which resets its local state; callers that
// want to keep that state compare with selection_ first. An empty item shows the overview with no
// row highlighted.
void MainWindowView::select(std::optional<SidebarItem> item) {
  selection_ = item;
  buildPage();
}

void MainWindowView::applySelectionFill() {
  // The selected row's highlighted text reads on its fill. A title's thin strokes, smoothed into the
  // fill, never reach the text's own colour: the fill keeps a margin so that the text as drawn reads
  // at 4.5:1.
  QPalette sidebarPalette = sidebar_->palette();
  sidebarPalette.setColor(QPalette::Highlight, views::selectionFill(palette(), kSidebarSelectionContrast));
  sidebar_->setPalette(sidebarPalette);
}

void MainWindowView::changeEvent(QEvent* event) {
  // Setting the sidebar's palette sends the change to the sidebar, not to this view, so this does
  // not call itself again.
  if (event->type() == QEvent::PaletteChange) applySelectionFill();
  QWidget::changeEvent(event);
}

void MainWindowView::showEvent(QShowEvent* event) {
  QWidget::showEvent(event);
  if (shown_) return;
  // Set before the calls below, since armMinuteTimer does nothing while it is false. Later shows
  // return above; the visibility subscriptions handle those.
  shown_ = true;
  applyPendingNavigation();
  reloadTask_->start();
  armMinuteTimer();
}

void MainWindowView::applyPendingNavigation() {
  const auto pending = context_.navigation.pending.value();
  if (!pending) return;
  // Cleared before the section is selected, so the request is used once. If clearing it leads back
  // here through the subscription, the value is empty and the nested call returns.
  context_.navigation.pending.set(std::nullopt);
  if (selection_ != pending) select(pending);
}

void MainWindowView::buildPage() {
  const SidebarItem item = selection_.value_or(SidebarItem::overview);
  title_->setText(qs(sidebarTitle(item)));
  {
    // Moves the highlight without emitting currentRowChanged, which stands for a choice made in
    // the sidebar.
    const QSignalBlocker block(sidebar_);
    sidebar_->setCurrentRow(selection_ ? static_cast<int>(item) : -1);
  }
  // Deletion is deferred so that a handler of the old page that led here can still finish. Until
  // then the page would remain on screen, hence the removal from the layout and the hiding.
  if (page_) {
    detail_->layout()->removeWidget(page_);
    page_->deleteLater();
    page_->hide();
  }
  // These pointers are borrowed from this view and its context. The page is a child of detail_ and
  // so does not outlive the view; model may be null.
  UsagePageServices services;
  services.model = model_.get();
  services.monitor = &context_.monitor;
  services.quitter = context_.quitter;
  services.mainLoop = context_.mainLoop;
  services.clock = &context_.clock;
  services.isVisible = &isVisible;
  page_ = makePage(item, *detail_, context_, services);
  detail_->layout()->addWidget(page_);
  // Forgets the old page's column first. The new one is the parent of the scroll area's column or
  // a widget found by name; with neither, the title keeps the plain padding.
  column_ = nullptr;
  if (auto* scroll = page_->findChild<views::SectionScroll*>())
    column_ = scroll->column()->parentWidget();
  else
    column_ = page_->findChild<QWidget*>(QString::fromLatin1(views::kPageColumnName));
  if (column_) column_->installEventFilter(this);
  alignTitle();
  refreshPage();
}

bool MainWindowView::eventFilter(QObject* watched, QEvent* event) {
  // The comparison also ignores the column of a replaced page that still awaits deletion. The
  // event is only observed and goes on to the column.
  if (watched == column_ && (event->type() == QEvent::Move || event->type() == QEvent::Resize)) alignTitle();
  return QWidget::eventFilter(watched, event);
}

// Measures the column in the coordinates of detail_. If detail_ is 1200 wide and a column at its
// maximum width spans 150 to 1050, the left margin is 150 plus kPadding, and so is the right one,
// as 150 remain beyond the column. A narrower column leaves the right margin at 12.
void MainWindowView::alignTitle() {
  int left = views::SectionScroll::kPadding;
  int right = kToolbarTrailing;
  if (column_) {
    const int x = column_->mapTo(detail_, QPoint(0, 0)).x();
    left += x;
    // In a window wider than the content, the Settings button ends where the cards do, not at the
    // window's edge.
    if (column_->width() >= views::SectionScroll::kMaximumWidth)
      right = std::max(right, detail_->width() - (x + column_->width()) + views::SectionScroll::kPadding);
  }
  const QMargins m = toolbar_->contentsMargins();
  // Written only on a real change, since new margins cause another layout pass, which can move the
  // column and come back through eventFilter.
  if (m.left() != left || m.right() != right) toolbar_->setContentsMargins(left, m.top(), right, m.bottom());
}

// Takes a full snapshot each time, whichever value changed, so the page never mixes a new value
// with stale neighbours.
void MainWindowView::refreshPage() {
  requireGuiThread("MainWindowView::refreshPage");
  data_.estimate = context_.monitor.estimate.value();
  data_.reading = context_.monitor.reading.value();
  data_.batteries = context_.monitor.battery().source().readBatteries();
  data_.load = context_.monitor.load.value();
  data_.trackApps = context_.settings.trackTopApps.value();
  if (context_.sleep)
    data_.sleepPeriods = context_.sleep->periods.value();
  else
    data_.sleepPeriods.reset();
  // Without a model the lists keep the values they were constructed with.
  if (model_) {
    const MainViewModel& m = *model_;
    ModelLists& lists = data_.model;
    lists.stats = m.stats.value();
    lists.todayPoints = m.todayPoints.value();
    lists.overviewApps = m.overviewApps.value();
    lists.overviewBattery = m.overviewBattery.value();
    lists.daily = m.daily.value();
    lists.span = HistorySpan{m.range.value(), m.period.value()};
    lists.points = m.points.value();
    lists.peak = m.peak.value();
    lists.load = m.load.value();
    lists.loaded = m.loaded.value();
    lists.sessions = m.sessions.value();
    lists.weekdayDraw = m.weekdayDraw.value();
  }
  data_.viewModel = model_.get();
  if (page_) page_->refresh(data_, context_.clock.now());
}

void MainWindowView::reload() {
  if (model_) model_->reload(context_.clock.now());
}

// If a load sets points, peak and load in turn, the first call posts a task and the other two
// return at the flag, so the page is evaluated once with all three in place.
void MainWindowView::refreshSoon() {
  requireGuiThread("MainWindowView::refreshSoon");
  if (refreshQueued_) return;
  refreshQueued_ = true;
  // The task holds only a weak reference: once the view is gone it has expired, and the task
  // returns before touching any member.
  std::weak_ptr<bool> alive = alive_;
  context_.mainLoop->post([this, alive] {
    if (alive.expired()) return;
    // Cleared before the refresh, so a change made during it queues another one instead of being
    // lost.
    refreshQueued_ = false;
    refreshPage();
  });
}

// Stops the running timer first, so a hidden window is left without one. At 125.5 seconds the next
// full minute is 180, which gives 54500 ms; exactly on a minute it waits the whole 60000.
void MainWindowView::armMinuteTimer() {
  minute_.stop();
  if (!isVisible.value() || !shown_) return;
  const double now = context_.clock.now().seconds;
  const double next = std::floor(now / 60) * 60 + 60;
  // Rounded up so that the delay does not end just before the minute turns, when the texts would
  // still be the old ones.
  minute_.start(static_cast<int>(std::ceil((next - now) * 1000)));
}

}  // namespace avrine
