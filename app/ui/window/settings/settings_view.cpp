#include "app/ui/window/settings/settings_view.h"

#include <QApplication>
#include <QEvent>
#include <QFileDialog>
#include <QGuiApplication>
#include <QHBoxLayout>
#include <QScreen>
#include <QScrollArea>
#include <QSignalBlocker>
#include <QStyle>
#include <QTabWidget>
#include <QVBoxLayout>
#include <cmath>

#include "app/alerts/calendar_watch.h"
#include "app/alerts/drain_notifier.h"
#include "app/core/app_container.h"
#include "app/core/settings_store.h"
#include "app/ui/window/common/window_fit.h"
#include "app/integration/update_checker.h"
#include "app/texts/phrases.h"
#include "app/ui/updates/update_banner.h"
#include "app/ui/window/settings/settings_form.h"
#include "platform/process/child_process.h"
#include "platform/process/link_opener.h"
#include "platform/process/notification_settings.h"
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

using namespace settings_form;

namespace SettingsView {

std::string_view tag(Tab tab) {
  switch (tab) {
    case Tab::general: return "general";
    case Tab::alerts: return "alerts";
    case Tab::updates: return "updates";
    case Tab::history: return "history";
  }
  return "general";
}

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

std::optional<int> roomOnScreen(const QWidget& window) {
  const QScreen* screen = window.screen();
  if (!screen) return std::nullopt;
  // The window manager's title bar and frame, once known; before the window is shown, the style's guess.
  int decoration = window.frameGeometry().height() - window.geometry().height();
  if (decoration <= 0) decoration = window.style()->pixelMetric(QStyle::PM_TitleBarHeight) + 8;
  return std::max(kMinimumHeight, screen->availableGeometry().height() - decoration);
}

int windowHeight(const std::vector<int>& needs, std::optional<int> room) {
  int height = kMinimumHeight;
  for (int n : needs) height = std::max(height, n);
  return room ? std::min(height, std::max(*room, kMinimumHeight)) : height;
}

}  // namespace SettingsView

namespace {

// A tab's scrolling area: its page as wide as the area and at least as tall as its wrapped lines need at
// that width, so that nothing is squeezed when the area is shorter than the page.
class FormScroll final : public QScrollArea {
 public:
  FormScroll() {
    setFrameShape(QFrame::NoFrame);
    setWidgetResizable(true);
    setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    viewport()->setAutoFillBackground(false);
  }

 protected:
  void resizeEvent(QResizeEvent* event) override {
    QScrollArea::resizeEvent(event);
    QWidget* page = widget();
    if (!page || !page->hasHeightForWidth()) return;
    const int needed = page->heightForWidth(viewport()->width());
    if (page->minimumHeight() != needed) page->setMinimumHeight(needed);
  }
};

}  // namespace

// The window ------------------------------------------------------------------------------------------

SettingsWindowView::SettingsWindowView(Context context, QWidget* parent)
    : QWidget(parent), context_(std::move(context)), self_(std::make_shared<SettingsWindowView*>(this)) {
  launchAtLogin_ = context_.loginItem && context_.loginItem->status() == ServiceStatus::enabled;
  auto* layout = new QVBoxLayout(this);
  // The tabs' pages run from edge to edge, so that a tab's scroll bar lies along the window's edge and
  // its sections keep the margin on both sides; the tab bar keeps it through corners of that width.
  layout->setContentsMargins(0, kMargin, 0, 0);
  tabs_ = new QTabWidget(this);
  tabs_->setObjectName(QStringLiteral("tabs"));
  tabs_->setDocumentMode(true);
  for (Qt::Corner corner : {Qt::TopLeftCorner, Qt::TopRightCorner}) {
    auto* margin = new QWidget(tabs_);
    (new QHBoxLayout(margin))->addSpacing(kMargin);
    margin->layout()->setContentsMargins(0, 0, 0, 0);
    tabs_->setCornerWidget(margin, corner);
  }
  layout->addWidget(tabs_);
  rebuildAll();
  setTab(SettingsView::tabFromTag(context_.settings.defaults().string(SettingsView::kTabKey)));
  QObject::connect(tabs_, &QTabWidget::currentChanged, this, [this](int index) {
    context_.settings.defaults().setString(SettingsView::kTabKey,
                                           std::string(SettingsView::tag(static_cast<SettingsView::Tab>(index))));
    if (static_cast<SettingsView::Tab>(index) == SettingsView::Tab::alerts) refreshNotificationStatus();
  });

  SettingsStore& s = context_.settings;
  // Rows that appear, disappear or change their enabled state follow the settings they depend on.
  const auto general = [this](bool) { rebuildTab(SettingsView::Tab::general); };
  const auto alerts = [this](auto&&) { rebuildTab(SettingsView::Tab::alerts); };
  subscriptions_.push_back(s.showInMenuBar.subscribe(general));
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
  subscriptions_.push_back(s.charge.subscribe(alerts));
  const auto updatesTab = [this](auto&&) { rebuildTab(SettingsView::Tab::updates); };
  subscriptions_.push_back(s.autoCheckUpdates.subscribe(updatesTab));
  subscriptions_.push_back(context_.updates.available.subscribe(updatesTab));
  subscriptions_.push_back(context_.updates.message.subscribe(updatesTab));
  subscriptions_.push_back(context_.updates.checking.subscribe(updatesTab));

  // Coming back from the system's settings refreshes whether notifications are off.
  activation_ =
      QObject::connect(qApp, &QGuiApplication::applicationStateChanged, this, [this](Qt::ApplicationState st) {
        if (st == Qt::ApplicationActive && tab() == SettingsView::Tab::alerts) refreshNotificationStatus();
      });
}

SettingsWindowView::~SettingsWindowView() {
  QObject::disconnect(activation_);
  *self_ = nullptr;
}

SettingsView::Tab SettingsWindowView::tab() const { return static_cast<SettingsView::Tab>(tabs_->currentIndex()); }

void SettingsWindowView::setTab(SettingsView::Tab t) {
  // The window's height is the tallest tab's whichever is shown: nothing to fit here.
  tabs_->setCurrentIndex(static_cast<int>(t));
}

bool SettingsWindowView::event(QEvent* e) {
  if (e->type() == QEvent::PaletteChange || e->type() == QEvent::LanguageChange) rebuildAll();
  return QWidget::event(e);
}

void SettingsWindowView::showEvent(QShowEvent* e) {
  QWidget::showEvent(e);
  fitToTabs();
}

void SettingsWindowView::rebuildAll() {
  for (SettingsView::Tab t :
       {SettingsView::Tab::general, SettingsView::Tab::alerts, SettingsView::Tab::updates, SettingsView::Tab::history})
    rebuildTab(t, false);
  fitToTabs();
}

void SettingsWindowView::rebuildTab(SettingsView::Tab t, bool fit) {
  QWidget* page = nullptr;
  switch (t) {
    case SettingsView::Tab::general: page = buildGeneral(); break;
    case SettingsView::Tab::alerts: page = buildAlerts(); break;
    case SettingsView::Tab::updates: page = buildUpdates(); break;
    case SettingsView::Tab::history: page = buildHistory(); break;
  }
  page->setObjectName(QString::fromUtf8(SettingsView::tag(t).data(), static_cast<int>(SettingsView::tag(t).size())));
  const int index = static_cast<int>(t);
  // Keep the keyboard where it was: the control with the same name in the new page takes the focus.
  QString focused;
  if (QWidget* f = QApplication::focusWidget(); f && tabs_->widget(index) && tabs_->widget(index)->isAncestorOf(f))
    focused = f->objectName();
  const QSignalBlocker block(tabs_);
  const int current = tabs_->currentIndex();
  if (QWidget* old = tabs_->widget(index)) {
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
  page->setAutoFillBackground(false);
  const auto symbol = SettingsView::tabSymbol(t);
  tabs_->insertTab(index, scroll, views::symbols::icon(symbol, views::level(views::Level::secondary, palette())),
                   qs(SettingsView::tabTitle(t)));
  tabs_->setCurrentIndex(current < 0 ? index : current);
  if (!focused.isEmpty())
    if (auto* again = page->findChild<QWidget*>(focused)) again->setFocus();
  if (fit) fitToTabs();
}

void SettingsWindowView::fitToTabs() {
  // The window is as tall as its tallest tab needs, so that moving between the tabs never makes it jump,
  // and never grows past the screen's available height (a taller tab scrolls).
  QWidget* w = window();
  const QMargins margins = layout()->contentsMargins();
  const int frame = tabs_->style()->pixelMetric(QStyle::PM_DefaultFrameWidth, nullptr, tabs_);
  const int pageWidth = w->width() - margins.left() - margins.right() - 2 * frame;
  const int chrome = margins.top() + tabs_->tabBar()->sizeHint().height() + 2 * frame + margins.bottom();
  std::vector<int> needs;
  for (int i = 0; i < tabs_->count(); ++i) {
    auto* scroll = qobject_cast<QScrollArea*>(tabs_->widget(i));
    QWidget* page = scroll ? scroll->widget() : nullptr;
    if (!page) continue;
    page->ensurePolished();
    if (page->layout()) page->layout()->activate();
    // Wrapped captions need their lines at the window's width.
    needs.push_back(chrome + (page->hasHeightForWidth() ? page->heightForWidth(pageWidth) : page->sizeHint().height()));
  }
  const int height = SettingsView::windowHeight(needs, SettingsView::roomOnScreen(*w));
  if (w != this) {
    w->resize(w->width(), height);
  } else {
    resize(width(), height);
  }
}

// The window ------------------------------------------------------------------------------------------

namespace {

// Opens the desktop's own notification settings beside the app; none where Avrine knows of none.
std::function<void()> notificationSettingsOpener() {
  const auto command = notificationSettingsCommand();
  if (!command) return {};
  return [c = *command] {
    std::string error;
    if (!startDetached(c.program.string(), c.arguments, &error))
      Logger::app().notice("notification settings: " + error);
  };
}

}  // namespace

std::unique_ptr<QWidget> makeSettingsWindow(AppContainer& container) {
  auto window = std::make_unique<QWidget>();
  window->setObjectName(QStringLiteral("settings"));
  window->setWindowTitle(qs(L10n::tr("Avrine Settings")));
  auto* layout = new QVBoxLayout(window.get());
  layout->setContentsMargins(0, 0, 0, 0);
  // The window is sized by hand as the tab changes: a constraint would set its size limits again and again.
  layout->setSizeConstraint(QLayout::SetNoConstraint);
  window->setFixedWidth(SettingsView::kWidth);
  QWidget* owner = window.get();
  SettingsWindowView::Context context{
      container.settings(),
      container.history(),
      container.updates(),
      &container.notifications(),
      container.loginItem(),
      UpdateChecker::updateHost(),
      UpdateChecker::currentVersion(),
      [owner](const std::string& message, const std::string& confirm) -> std::optional<std::filesystem::path> {
        QFileDialog dialog(owner, qs(message));
        dialog.setFileMode(QFileDialog::Directory);
        dialog.setOption(QFileDialog::ShowDirsOnly, true);
        dialog.setLabelText(QFileDialog::Accept, qs(confirm));
        if (dialog.exec() != QDialog::Accepted || dialog.selectedFiles().isEmpty()) return std::nullopt;
        return std::filesystem::path(dialog.selectedFiles().front().toStdString());
      },
      [&notifier = container.drainNotifier()] { notifier.sendTestNotification(); },
      notificationSettingsOpener(),
      &container.calendar(),
      [] { return defaultCalendarFolder(); }};
  auto* view = new SettingsWindowView(std::move(context), window.get());
  view->setObjectName(QStringLiteral("settingsView"));
  layout->addWidget(view);
  window->setMinimumHeight(SettingsView::kMinimumHeight);
  view->setTab(view->tab());
  WindowFit::openWithin(*window, window->size());
  return window;
}

}  // namespace avrine
