/*
 * Draws the setup window and keeps its two rows, the login item and the charge helper, in step
 * with the services behind them. The functions in SetupView turn a status into a Row of texts and
 * an Action without touching a widget; makeRow draws that Row, and its button passes the Action to
 * run. The methods that turn on, turn off or install store or clear error_ and end in rebuild,
 * which replaces both rows from loginStatus_ and the helper's observable status. rebuild in turn
 * ends in fitWindow, so the fixed window height follows the content.
 */
#include "app/ui/window/setup/setup_view.h"

#include <QApplication>
#include <QCheckBox>
#include <QEvent>
#include <QGuiApplication>
#include <QHBoxLayout>
#include <QLabel>
#include <QPainter>
#include <QPainterPath>
#include <QPointer>
#include <QPushButton>
#include <QVBoxLayout>

#include "app/charge/charge_controller.h"
#include "app/charge/charge_restore.h"
#include "app/core/app_container.h"
#include "app/core/settings_store.h"
#include "app/ui/window/common/window_fit.h"
#include "shared/l10n/l10n.h"
#include "shared/views/layout_pieces.h"
#include "shared/views/symbols.h"
#include "shared/views/view_style.h"

namespace avrine {

using views::qs;

namespace SetupView {

// The fields start as "not good, no button, no action", so each case sets only what differs. A
// missing login item reaches this as notFound and therefore still offers Turn On; pressing it
// gives the "Not found" failure from turnOn.
Row loginRow(ServiceStatus status) {
  Row row;
  row.symbol = "power";
  row.title = L10n::tr("Open at login");
  row.explanation = L10n::tr("Starts Avrine in the tray when you log in. It uses almost no energy.");
  // The row turns autostart on and off itself: there is no settings page of login items to send anyone to.
  switch (status) {
    case ServiceStatus::enabled:
      row.status = L10n::tr("On");
      row.good = true;
      row.button = L10n::tr("Turn Off");
      row.action = Action::turnOff;
      break;
    // With neither button nor action set, this row can only be read. It changes when refresh finds
    // another status, for instance once the app is active again.
    case ServiceStatus::requiresApproval: row.status = L10n::tr("Waiting for your approval"); break;
    case ServiceStatus::notRegistered:
    case ServiceStatus::notFound:
      row.status = L10n::tr("Off");
      row.button = L10n::tr("Turn On");
      row.action = Action::turnOn;
      break;
  }
  return row;
}

Row helperRow(ServiceStatus status, bool controllable, bool simulatedBattery) {
  Row row;
  row.symbol = "bolt.batteryblock";
  row.title = L10n::tr("Charge Control helper");
  // What the helper on this system really is: a root service that only the user who installed it can
  // reach, bounded to the charge behaviour and the power profile.
  row.explanation = L10n::tr(
      "Needed for Charge Control. Only the system may switch charging on and off, so Avrine installs a small "
      "background helper to stop at your limit (for example 80%), which slows battery aging. It accepts "
      "commands only from Avrine running under your account and can change only charging (and the power profile, "
      "if you turn Power Saver on). It puts charging back as it found it as soon as Avrine quits, or within 10 "
      "minutes if Avrine crashes or stops responding. You approve it once with your password.");
  // Decided before the status is looked at, so even an installed helper reads as not available
  // here. Returning early leaves button empty and action at none, which is what keeps Install off
  // the row.
  if (!controllable) {
    row.explanation = noChargeControlText(simulatedBattery);
    row.status = simulatedBattery ? L10n::tr("Not available with a simulated battery")
                                  : L10n::tr("Not available on this laptop");
    return row;
  }
  switch (status) {
    case ServiceStatus::enabled:
      row.status = L10n::tr("Installed");
      row.good = true;
      break;
    case ServiceStatus::requiresApproval:
      // The installation's own password prompt is up.
      row.status = L10n::tr("Waiting for your password");
      break;
    case ServiceStatus::notRegistered:
    case ServiceStatus::notFound:
      row.status = L10n::tr("Not installed");
      row.button = L10n::tr("Install…");
      row.action = Action::install;
      break;
  }
  return row;
}

std::string turnOnError(const std::string& description) { return L10n::tr("Couldn’t turn it on: %@", {description}); }

std::string turnOffError(const std::string& description) { return L10n::tr("Couldn’t turn it off: %@", {description}); }

std::string installError(const std::string& description) {
  return L10n::tr("The helper could not be installed: %@", {description});
}

QColor symbolColour(const QPalette& palette, std::optional<views::Tint> tint) {
  const QColor colour = tint ? views::tint(*tint, palette) : palette.color(QPalette::Highlight);
  // The contrast is worked out against cardFill because that is what RowPanel paints behind the
  // symbols. If the panel's fill changes, the background given here has to change with it.
  return views::readableOn(colour, views::cardFill(palette), 3.0);
}

}  // namespace SetupView

namespace {

// The row's rounded background: a card's.
class RowPanel final : public QWidget {
 public:
  using QWidget::QWidget;

 protected:
  // The fill is taken from the palette at each paint, so the card itself follows a new palette.
  // The symbols on it do not, as they are pixmaps; rebuild makes those again.
  void paintEvent(QPaintEvent*) override {
    QPainter p(this);
    p.setRenderHint(QPainter::Antialiasing);
    QPainterPath path;
    path.addRoundedRect(QRectF(rect()), 10, 10);
    p.fillPath(path, views::cardFill(palette()));
  }
};

// The symbol is a square as high as a line of the given text style, so it lines up with text of
// that style. The pixel ratio comes from the owner because the new label has no parent yet and so
// belongs to no window. The caller must add the label to a layout, which gives it its parent.
QLabel* symbolLabel(const std::string& symbol, views::TextStyle style, QColor colour, QWidget* owner) {
  auto* label = new QLabel;
  const int size = QFontMetrics(views::textFont(style)).height();
  label->setPixmap(views::symbols::pixmap(symbol, size, colour, owner->devicePixelRatioF()));
  label->setFixedSize(size, size);
  return label;
}

}  // namespace

SetupWindowView::SetupWindowView(Context context, QWidget* parent) : QWidget(parent), context_(std::move(context)) {
  // The parameter has already been moved from, so everything from here on reads context_.
  loginStatus_ = context_.loginItem ? context_.loginItem->status() : ServiceStatus::notFound;

  auto* column = new QVBoxLayout(this);
  column->setContentsMargins(24, 24, 24, 24);
  column->setSpacing(18);

  // Header: the app's icon, the title and why.
  auto* header = new QHBoxLayout;
  header->setSpacing(14);
  auto* icon = new QLabel;
  // The app's own icon; the battery with its bolt where the desktop gave the app none.
  const QIcon appIcon = QApplication::windowIcon();
  icon->setPixmap(appIcon.isNull() ? views::symbols::pixmap("battery.100percent.bolt", 56,
                                                            palette().color(QPalette::Highlight), devicePixelRatioF())
                                   : appIcon.pixmap(56, 56));
  icon->setFixedSize(56, 56);
  header->addWidget(icon, 0, Qt::AlignVCenter);
  auto* titles = new QVBoxLayout;
  titles->setSpacing(2);
  QFont titleFont = views::textFont(views::TextStyle::title2);
  titleFont.setWeight(QFont::DemiBold);
  auto* title = new views::Text(qs(L10n::tr("Get Avrine ready")), views::TextStyle::title2);
  title->setFont(titleFont);
  auto* why =
      new views::Text(qs(L10n::tr("Avrine needs to run all the time to keep its estimates and history accurate.")));
  why->setLevel(views::Level::secondary);
  why->setWordWrap(true);
  titles->addWidget(title);
  titles->addWidget(why);
  header->addLayout(titles, 1);
  column->addLayout(header);

  rows_ = new QVBoxLayout;
  rows_->setSpacing(18);
  column->addLayout(rows_);

  errorLine_ = new views::SymbolLabel("exclamationmark.triangle.fill", QString(), views::TextStyle::callout);
  errorLine_->setObjectName(QStringLiteral("error"));
  errorLine_->setSymbolTint(views::Tint::orange);
  errorLine_->title()->setTint(views::Tint::orange);
  errorLine_->title()->setWordWrap(true);
  column->addWidget(errorLine_);

  column->addWidget(new views::Hairline);

  auto* footer = new QHBoxLayout;
  dontShow_ = new QCheckBox(qs(L10n::tr("Don’t show this at launch")));
  dontShow_->setChecked(!context_.settings.showSetupAtLaunch.value());
  // The box is the reverse of the setting, and the two are tied both ways, so each side writes
  // only on a difference. With the setting true the box is unticked; ticking it finds true !=
  // false and sets false. The subscription below then gets show = false, wants the box ticked,
  // finds it so and stops.
  QObject::connect(dontShow_, &QCheckBox::toggled, this, [this](bool ticked) {
    if (context_.settings.showSetupAtLaunch.value() != !ticked) context_.settings.showSetupAtLaunch.set(!ticked);
  });
  footer->addWidget(dontShow_);
  footer->addStretch(1);
  auto* doneButton = new QPushButton(qs(L10n::tr("Done")));
  doneButton->setObjectName(QStringLiteral("done"));
  doneButton->setDefault(true);
  doneButton->setAutoDefault(true);
  QObject::connect(doneButton, &QPushButton::clicked, this, [this] { done(); });
  footer->addWidget(doneButton);
  column->addLayout(footer);

  // Subscribed only now that rows_, errorLine_ and dontShow_ exist, since the callbacks work on
  // them.
  helperStatus_ = context_.charge.helper.status.subscribe([this](const ServiceStatus&) { rebuild(); });
  showSetting_ = context_.settings.showSetupAtLaunch.subscribe([this](bool show) {
    if (dontShow_->isChecked() != !show) dontShow_->setChecked(!show);
  });
  // Coming back from approving something elsewhere updates both rows.
  activation_ = QObject::connect(qApp, &QGuiApplication::applicationStateChanged, this, [this](Qt::ApplicationState s) {
    if (s == Qt::ApplicationActive) refresh();
  });
  // The first filling of the rows; until here their layout is empty.
  rebuild();
}

// Cut before the members go. Left to QObject's own destructor, the connection would outlast
// context_ and error_, which refresh and rebuild use.
SetupWindowView::~SetupWindowView() { QObject::disconnect(activation_); }

// The login status is read first, so that if the helper's change triggers a rebuild through the
// subscription, that one already shows the new login status. The rebuild at the end is still
// needed for when only the login item changed. error_ is left alone, so the last failure stays
// readable after switching away and back.
void SetupWindowView::refresh() {
  loginStatus_ = context_.loginItem ? context_.loginItem->status() : ServiceStatus::notFound;
  context_.charge.helper.refreshStatus();
  rebuild();
}

// registerService answers at once, and an empty result means success. A missing login item is
// turned into an error of its own, so the click ends in a visible line, "Couldn’t turn it on: Not
// found", rather than in nothing.
void SetupWindowView::turnOn() {
  std::optional<ServiceError> failure =
      context_.loginItem ? context_.loginItem->registerService() : std::optional(ServiceError{L10n::tr("Not found")});
  if (failure) {
    error_ = SetupView::turnOnError(failure->description);
  } else {
    // One line serves all three actions, so a success here also clears an earlier failure to
    // install.
    error_.reset();
  }
  // Read back rather than assumed to be enabled: registering can also leave the item waiting for
  // approval, and after a failure the row must show what really holds.
  loginStatus_ = context_.loginItem ? context_.loginItem->status() : ServiceStatus::notFound;
  rebuild();
}

void SetupWindowView::turnOff() {
  // Without a login item the status is notFound, for which loginRow offers no Turn Off, so this
  // matters only to direct callers.
  if (!context_.loginItem) return;
  // The removal answers later; a window closed by then hears nothing.
  context_.loginItem->unregisterService([self = QPointer<SetupWindowView>(this)](std::optional<ServiceError> failure) {
    if (!self) return;
    if (failure) {
      self->error_ = SetupView::turnOffError(failure->description);
    } else {
      self->error_.reset();
    }
    // Only the answer updates the status; until it comes the row goes on showing what was last
    // read.
    self->loginStatus_ = self->context_.loginItem->status();
    self->rebuild();
  });
}

void SetupWindowView::install() {
  // Cleared before the call, not after it: should the answer come while installHelper is still
  // running, clearing afterwards would wipe out the failure it had just stored.
  error_.reset();
  // Where the helper cannot be installed (no systemd, say) the line under the rows says why. The
  // installation may answer later; a window closed by then hears nothing.
  context_.charge.installHelper([self = QPointer<SetupWindowView>(this)](std::optional<ServiceError> failure) {
    if (!self) return;
    if (failure) self->error_ = SetupView::installError(failure->description);
    self->rebuild();
  });
  // Takes the old failure off the window while the installation is still under way.
  rebuild();
}

// A given onDone takes the place of closing, so it has to close the window itself if that is
// wanted.
void SetupWindowView::done() {
  if (context_.onDone) {
    context_.onDone();
  } else if (QWidget* w = window()) {
    w->close();
  }
}

bool SetupWindowView::event(QEvent* event) {
  // The symbols' colours are fixed in their pixmaps when a row is made, so a switch between light
  // and dark needs new rows, not just a repaint.
  if (event->type() == QEvent::PaletteChange) rebuild();
  return QWidget::event(event);
}

void SetupWindowView::run(SetupView::Action action) {
  switch (action) {
    case SetupView::Action::none: break;
    case SetupView::Action::turnOn: turnOn(); break;
    case SetupView::Action::turnOff: turnOff(); break;
    case SetupView::Action::install: install(); break;
  }
}

// Returns a panel without a parent; rebuild hands it over by adding it to rows_. The caller also
// names it, and that matters: "status" and "rowButton" occur in both rows, so they can be told
// apart only by looking inside "loginRow" or "helperRow".
QWidget* SetupWindowView::makeRow(const SetupView::Row& row) {
  auto* panel = new RowPanel;
  auto* line = new QHBoxLayout(panel);
  line->setContentsMargins(14, 14, 14, 14);
  line->setSpacing(12);

  auto* symbolColumn = new QWidget;
  symbolColumn->setFixedWidth(28);
  auto* symbolLayout = new QVBoxLayout(symbolColumn);
  symbolLayout->setContentsMargins(0, 0, 0, 0);
  symbolLayout->addWidget(symbolLabel(row.symbol, views::TextStyle::title3, SetupView::symbolColour(palette()), this),
                          0, Qt::AlignHCenter | Qt::AlignTop);
  line->addWidget(symbolColumn, 0, Qt::AlignTop);

  auto* texts = new QVBoxLayout;
  texts->setSpacing(4);
  auto* title = new views::Text(qs(row.title), views::TextStyle::headline);
  // A long title beside the row's button takes a second line rather than being cut.
  title->setWordWrap(true);
  auto* explanation = new views::Text(qs(row.explanation), views::TextStyle::callout);
  explanation->setLevel(views::Level::secondary);
  explanation->setWordWrap(true);
  auto* status = new QHBoxLayout;
  status->setSpacing(4);
  // There are just two looks. "Installed" gets the green tick, while "Not installed", "Off", a
  // pending approval and "Not available on this laptop" all get the orange mark.
  const auto tint = row.good ? views::Tint::green : views::Tint::orange;
  status->addWidget(symbolLabel(row.good ? "checkmark.circle.fill" : "exclamationmark.circle.fill",
                                views::TextStyle::callout, SetupView::symbolColour(palette(), tint), this));
  auto* statusText = new views::Text(qs(row.status), views::TextStyle::callout);
  statusText->setTint(tint);
  statusText->setObjectName(QStringLiteral("status"));
  status->addWidget(statusText, 1);
  texts->addWidget(title);
  texts->addWidget(explanation);
  texts->addLayout(status);
  line->addLayout(texts, 1);

  if (row.button) {
    auto* button = new QPushButton(qs(*row.button));
    button->setObjectName(QStringLiteral("rowButton"));
    button->setAutoDefault(false);
    // The action is copied into the handler because row refers to a temporary in rebuild, long
    // gone by the time of a click.
    QObject::connect(button, &QPushButton::clicked, this, [this, action = row.action] { run(action); });
    line->addWidget(button, 0, Qt::AlignTop);
  }
  // Read as one element.
  panel->setAccessibleName(qs(row.title + ", " + row.status));
  panel->setFocusPolicy(Qt::NoFocus);
  return panel;
}

void SetupWindowView::rebuild() {
  // rows_ is null until the constructor has made it, and a call that comes earlier has nothing to
  // fill.
  if (!rows_) return;
  while (QLayoutItem* item = rows_->takeAt(0)) {
    // Out of the window at once; deleted once the click that led here has returned.
    if (QWidget* w = item->widget()) {
      w->hide();
      w->setParent(nullptr);
      w->deleteLater();
    }
    // takeAt gives up ownership of the item, and deleting an item does not delete its widget, so
    // the two are disposed of separately.
    delete item;
  }
  auto* login = makeRow(SetupView::loginRow(loginStatus_));
  login->setObjectName(QStringLiteral("loginRow"));
  rows_->addWidget(login);
  auto* helper = makeRow(SetupView::helperRow(context_.charge.helper.status.value(), context_.chargeControllable,
                                                     context_.simulatedBattery));
  helper->setObjectName(QStringLiteral("helperRow"));
  rows_->addWidget(helper);
  // Shown now rather than when the layout gets round to it, so that the window is measured with them.
  login->show();
  helper->show();
  // While hidden the line takes no room in the column, so the window shrinks again once a failure
  // is cleared. Its old text may stay, as it is replaced before the line is next shown.
  errorLine_->setVisible(error_.has_value());
  if (error_) errorLine_->title()->setText(qs(*error_));
  // Has to come last, when the rows, the error text and its visibility are all settled; measured
  // earlier, the window would keep a height for the old content.
  fitWindow();
}

void SetupWindowView::fitWindow() {
  // As tall as the content at the window's width: wrapped explanations need their lines.
  QWidget* w = window();
  // A view without a parent is its own window, and there is then no outer layout to measure.
  if (w == this || !w->layout()) return;
  // The window's layout keeps what this view needed before its rows or the line under them changed
  // until the view says otherwise: it is told now, not once the event loop gets round to it.
  layout()->activate();
  updateGeometry();
  w->layout()->activate();
  // Wrapped text makes the height depend on the width, so it is asked for at the width the window
  // has now; the size hint serves only when nothing in the layout wraps.
  const int height =
      w->layout()->hasHeightForWidth() ? w->layout()->heightForWidth(w->width()) : w->layout()->sizeHint().height();
  w->setFixedHeight(height);
}

// The caller owns the window, and the window owns the view as its child. The view keeps references
// to the container's settings and charge controller, so the container must outlive the window.
std::unique_ptr<QWidget> makeSetupWindow(AppContainer& container, std::function<void()> onDone) {
  auto window = std::make_unique<QWidget>();
  window->setObjectName(QStringLiteral("setup"));
  window->setWindowTitle(qs(L10n::tr("Set Up Avrine")));
  auto* layout = new QVBoxLayout(window.get());
  layout->setContentsMargins(0, 0, 0, 0);
  SetupWindowView::Context context{container.settings(), container.charge(), container.loginItem(), std::move(onDone),
                                   container.chargeHardware().chargeVia != "none",
                                   container.chargeHardware().simulatedBattery};
  // Set before the view is made, because fitWindow measures the wrapped texts at this width.
  window->setFixedWidth(520);
  auto* view = new SetupWindowView(std::move(context), window.get());
  view->setObjectName(QStringLiteral("setupView"));
  layout->addWidget(view);
  // The fit at the end of the view's constructor ran before the view was in this layout and so
  // measured without it. This one finds the real height, which openWithin then reads from the
  // window's size.
  view->fitWindow();
  WindowFit::openWithin(*window, window->size());
  return window;
}

}  // namespace avrine
