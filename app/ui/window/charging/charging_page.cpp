/*
 * Builds the charging page's cards once and then keeps them in step with the charge settings, the
 * controller's status, the helper's registration and the machine. A control's signal goes to
 * ChargingActions, and changes to the observed values come back through subscriptions to apply(),
 * which rewrites the widgets from the current state. The wording and the choice of sections come
 * from ChargingContent, so what stays here is layout, wiring and visibility. The flag applying_
 * and the signal-blocking setChecked() keep apply()'s own writes from being taken for the user's
 * input. The consent sheet and the calibration question follow flags in ChargingActions rather
 * than the buttons that lead to them, and report the answer back there.
 */
#include "app/ui/window/charging/charging_page.h"

#include <QComboBox>
#include <QGuiApplication>
#include <QHBoxLayout>
#include <QLocale>
#include <QMessageBox>
#include <QProgressBar>
#include <QPushButton>
#include <QSlider>
#include <QTimeEdit>
#include <QVBoxLayout>
#include <cmath>

#include "app/ui/window/charging/consent_sheet.h"
#include "app/ui/window/common/form_controls.h"
#include "platform/runloop/gui_thread.h"
#include "shared/calendar/calendar.h"
#include "shared/l10n/l10n.h"
#include "shared/texts/phrases.h"
#include "shared/views/layout_pieces.h"

namespace avrine {

using ChargingContent::Section;
using views::Level;
using views::qs;
using views::Text;
using views::TextStyle;

namespace {

QString ltr(std::string_view key, const std::vector<L10n::Arg>& args = {}) { return qs(L10n::tr(key, args)); }

// Labels that apply() fills later start with an empty text. A null parent is for labels handed to
// labelledControls(), which gives them their row as parent.
Text* text(const QString& t, TextStyle style, QWidget* parent, Level level = Level::primary, bool wrap = false) {
  auto* label = new Text(t, style, parent);
  label->setLevel(level);
  label->setWordWrap(wrap);
  return label;
}

// Installs the layout on the row, so the row must not have one yet. Top alignment is for rows
// whose button should stay level with the first line of a wrapped text.
QHBoxLayout* rowLayout(QWidget* row, Qt::Alignment align = Qt::AlignVCenter) {
  auto* h = new QHBoxLayout(row);
  h->setContentsMargins(0, 2, 0, 2);
  h->setSpacing(12);
  h->setAlignment(align);
  return h;
}

// A title and, under it, a caption in the secondary level: the label of a toggle.
QWidget* toggleLabel(const QString& title, const std::optional<QString>& caption, QWidget* parent,
                     TextStyle titleStyle = TextStyle::body, Text** captionOut = nullptr) {
  auto* box = new QWidget(parent);
  auto* v = new QVBoxLayout(box);
  v->setContentsMargins(0, 0, 0, 0);
  v->setSpacing(2);
  v->addWidget(text(title, titleStyle, box, Level::primary, true));
  // The title wraps, so a long translation grows the row downwards instead of pushing the switch
  // out of the card.
  if (caption) {
    // An empty caption still makes a label: the Charge Control row passes QString() and takes the
    // label through captionOut, for apply() to fill with the status line. With nullopt there is no
    // label and captionOut keeps the value the caller gave it, which is why that caller starts
    // from nullptr.
    auto* c = text(*caption, titleStyle == TextStyle::headline ? TextStyle::callout : TextStyle::caption, box,
                   Level::secondary, true);
    v->addWidget(c);
    if (captionOut) *captionOut = c;
  }
  return box;
}

// A row with a toggle's label on the leading side and the switch at the trailing end.
QWidget* toggleRow(QWidget* label, ToggleSwitch* toggle, const QString& name, QWidget* parent) {
  auto* row = new QWidget(parent);
  auto* h = rowLayout(row);
  label->setParent(row);
  // The stretch of 1 gives the label all the spare width, which keeps the switch at the trailing
  // edge and lets the caption wrap as late as possible.
  h->addWidget(label, 1);
  toggle->setParent(row);
  toggle->setAccessibleName(name);
  h->addWidget(toggle, 0, Qt::AlignVCenter);
  return row;
}

// A title on the leading side and its content at the trailing end.
QWidget* labelledControls(const QString& title, const std::vector<QWidget*>& content, QWidget* parent) {
  // The controls arrive without a parent, or inside a wrapper without one, and belong to the row
  // from here on: Qt deletes them with it. They appear in the order of the vector.
  auto* row = new QWidget(parent);
  auto* h = rowLayout(row);
  h->addWidget(text(title, TextStyle::body, row));
  h->addStretch(1);
  for (QWidget* w : content) {
    w->setParent(row);
    h->addWidget(w);
  }
  return row;
}

QWidget* trailingButtonRow(QPushButton* button, QWidget* parent) {
  auto* row = new QWidget(parent);
  auto* h = rowLayout(row);
  h->addStretch(1);
  button->setParent(row);
  h->addWidget(button);
  return row;
}

// Starts without text; apply() sets it and shows or hides the whole label. With a tint, symbol and
// text share the colour; without one the text falls back to the secondary level, as for the
// explanation of a held battery.
views::SymbolLabel* notice(const std::string& symbol, std::optional<views::Tint> tint, QWidget* parent) {
  auto* label = new views::SymbolLabel(symbol, QString(), TextStyle::callout, parent);
  label->setSymbolTint(tint);
  if (tint)
    label->title()->setTint(tint);
  else
    label->title()->setLevel(Level::secondary);
  label->title()->setWordWrap(true);
  // Selectable, so that an error message can be copied.
  label->title()->setTextInteractionFlags(Qt::TextSelectableByMouse);
  return label;
}

void setShown(QWidget* w, bool shown) {
  // Asks whether the widget would show if its parent did. isVisible() would be false for
  // everything while the page itself is off screen, and the comparison would then fail to see that
  // a row is already in the wanted state. Returning early also spares the relayout below on the
  // many apply() calls that change no visibility.
  if (w->isVisibleTo(w->parentWidget()) == shown) return;
  w->setVisible(shown);
  // The layouts above keep the height they measured for each of their rows at a width until the row
  // says it changed: a card that lost a line would keep its room, its footnote standing apart from it.
  for (QWidget* above = w->parentWidget(); above && !above->isWindow(); above = above->parentWidget())
    above->updateGeometry();
}

// For writing a stored state into a switch. The toggled handlers of the switches and day buttons
// do not look at applying_, so this blocker is what stops a redraw from calling the actions as
// though the user had clicked.
void setChecked(QAbstractButton* b, bool on) {
  const QSignalBlocker block(b);
  b->setChecked(on);
}

// Follows the language the app's texts are in, which may differ from the system's, so that day
// names and the time format match the words around them.
QLocale uiLocale() { return QLocale(qs(L10n::locale())); }

// The calendar counts from 1 = Sunday, Qt from 1 = Monday to 7 = Sunday. So 1 becomes 7, 2
// (Monday) becomes 1 and 7 (Saturday) becomes 6.
int qtWeekday(int weekday) { return weekday == 1 ? 7 : weekday - 1; }

}  // namespace

// The order matters: the actions first, because the subscriptions below attach to their values;
// then the cards, then the rows inside them; and the subscriptions last, because apply() writes to
// widgets from every build method and needs them all to exist.
ChargingPage::ChargingPage(ChargingPageContext context, QWidget* parent) : Page(parent), context_(std::move(context)) {
  setObjectName(QStringLiteral("chargingPage"));
  actions_ = std::make_unique<ChargingActions>(
      ChargingActions::Services{context_.charge, context_.settings, context_.loop, context_.sample});

  auto* layout = new QVBoxLayout(this);
  layout->setContentsMargins(0, 0, 0, 0);
  auto* scroll = new views::SectionScroll(this);
  layout->addWidget(scroll);

  // The Charge Control card and its footer go together, so that the page's spacing falls between sections.
  auto* first = new QWidget;
  auto* firstColumn = new QVBoxLayout(first);
  firstColumn->setContentsMargins(0, 0, 0, 0);
  firstColumn->setSpacing(6);
  scroll->addWidget(first);
  addSection(Section::chargeControl, first);
  firstColumn->addWidget(sections_.back().card);
  // footerText() reads just the context, so it can be called here, before the rows exist. apply()
  // sets the text again on every redraw, since the helper's state can change it.
  footer_ = text(footerText(), TextStyle::caption, first, Level::secondary, true);
  footer_->setContentsMargins(views::Card::kPadding, 0, views::Card::kPadding, 0);
  firstColumn->addWidget(footer_);
  // The user sees the cards in this order. apply() shows and hides them but never moves them, so a
  // new section has to be placed here as well as in ChargingContent::sections().
  for (Section s : {Section::limit, Section::schedule, Section::calibration, Section::protection, Section::lowPowerMode,
                    Section::light}) {
    addSection(s, nullptr);
    scroll->addWidget(sections_.back().card);
  }
  buildChargeControl();
  buildLimit();
  buildSchedule();
  buildCalibration();
  buildProtection();
  buildLowPowerMode();
  buildLight();

  // One handler serves observables of different types, because it ignores the value it is given
  // and apply() reads everything afresh.
  auto changed = [this](const auto&) { apply(); };
  subscriptions_.push_back(context_.settings.charge.subscribe(changed));
  subscriptions_.push_back(context_.settings.chargeConsent.subscribe(changed));
  subscriptions_.push_back(context_.charge.status.subscribe(changed));
  subscriptions_.push_back(context_.charge.lastError.subscribe(changed));
  subscriptions_.push_back(context_.charge.lastErrorDetail.subscribe(changed));
  subscriptions_.push_back(context_.charge.thresholdsSetElsewhere.subscribe(changed));
  subscriptions_.push_back(context_.charge.helper.status.subscribe(changed));
  subscriptions_.push_back(actions_->helperError.subscribe(changed));
  subscriptions_.push_back(actions_->removing.subscribe(changed));
  // The sheet follows the flag in both directions: true brings it up, false takes it away,
  // whichever path changed the flag.
  subscriptions_.push_back(actions_->askConsent.subscribe([this](bool ask) { showConsentSheet(ask); }));
  subscriptions_.push_back(
      actions_->confirmCalibration.subscribe([this](bool ask) { showCalibrationConfirmation(ask); }));

  // An approval given elsewhere (the system's settings) shows when the user comes back to the app.
  connect(qGuiApp, &QGuiApplication::applicationStateChanged, this, [this](Qt::ApplicationState state) {
    if (state == Qt::ApplicationActive) actions_->refreshHelperStatus();
  });

  // The first fill: until now the cards have no titles, and rows that exclude each other, such as
  // the idle and the running calibration, are both in place.
  apply();
  // The subscription reports changes, so a question that is already open at this point is picked
  // up by hand.
  if (actions_->askConsent.value()) showConsentSheet(true);
}

ChargingPage::~ChargingPage() {
  // Goes first, so that no change reported during the teardown can run apply() on a page that is
  // partly gone. The dialogs are then deleted by hand because, as children, they would otherwise
  // live until the QWidget destructor, which runs after the members, actions_ among them, are
  // destroyed. A dialog that is not up gives a null pointer, and deleting that does nothing.
  subscriptions_.clear();
  // Before the actions they call go.
  delete sheet_.data();
  delete confirmation_.data();
}

// Makes an empty card whose title apply() sets later and whose rows the matching build method
// appends. What it returns is a copy of the new entry; the entry the page works with is
// sections_.back().
ChargingPage::SectionView ChargingPage::addSection(Section id, QWidget* parent) {
  auto* body = new QWidget;
  auto* rows = new QVBoxLayout(body);
  rows->setContentsMargins(0, 0, 0, 0);
  rows->setSpacing(8);
  auto* card = new views::Card(QString(), std::nullopt, body, parent);
  sections_.push_back({id, card, rows});
  return sections_.back();
}

// The reference points into the vector, and another addSection() could move its elements. The
// build methods may hold it because they run after the last card was added. An unknown id gets the
// first section, so the list must not be empty.
ChargingPage::SectionView& ChargingPage::section(Section id) {
  for (auto& s : sections_)
    if (s.id == id) return s;
  return sections_.front();
}

void ChargingPage::buildChargeControl() {
  SectionView& s = section(Section::chargeControl);
  QWidget* parent = s.rows->parentWidget();

  // Stands in for the switch and its rows while the helper is not enabled; apply() shows either
  // this row or controlRows_, never both.
  helperRow_ = new QWidget(parent);
  auto* h = rowLayout(helperRow_, Qt::AlignTop);
  auto* column = new QVBoxLayout;
  column->setSpacing(4);
  helperTitle_ = text({}, TextStyle::headline, helperRow_);
  helperDetail_ = text({}, TextStyle::callout, helperRow_, Level::secondary, true);
  column->addWidget(helperTitle_);
  column->addWidget(helperDetail_);
  h->addLayout(column, 1);
  helperButton_ = new QPushButton(helperRow_);
  helperButton_->setObjectName(QStringLiteral("helperButton"));
  h->addWidget(helperButton_, 0, Qt::AlignTop);
  // Works the row out again from the state at the time of the click instead of remembering what
  // was last drawn. If the helper has been enabled meanwhile there is no row, and a row whose
  // action is none has nothing to install; in both cases the click does nothing.
  connect(helperButton_, &QPushButton::clicked, this, [this] {
    const auto row = ChargingContent::helperRow(context_.charge.helper.status.value(),
                                                context_.charge.helper.daemon().buildFolderApp(),
                                                context_.hardware.chargeVia != "none",
                                                context_.hardware.simulatedBattery);
    if (row && row->action == ChargingContent::HelperRow::Action::install) actions_->installHelper();
  });
  s.rows->addWidget(helperRow_);

  controlRows_ = new QWidget(parent);
  auto* rows = new QVBoxLayout(controlRows_);
  rows->setContentsMargins(0, 0, 0, 0);
  rows->setSpacing(8);
  controlSwitch_ = new ToggleSwitch;
  controlSwitch_->setObjectName(QStringLiteral("chargeControl"));
  Text* status = nullptr;
  // The switch sits under the section's own title "Charge Control"; a language may name the switch by what it
  // does rather than say the title twice.
  const QString switchLabel = qs(L10n::trIn("toggle", "Charge Control"));
  // The label made for the empty caption comes back through status and becomes statusLine_, the
  // line apply() rewrites with the state of charging.
  rows->addWidget(toggleRow(toggleLabel(switchLabel, QString(), controlRows_, TextStyle::headline, &status),
                            controlSwitch_, switchLabel, controlRows_));
  statusLine_ = status;
  connect(controlSwitch_, &ToggleSwitch::toggled, this, [this](bool on) {
    actions_->setChargeControl(on);
    apply();  // a switch refused for want of consent springs back
  });
  removeButton_ = new QPushButton(ltr("Remove Helper…"));
  removeButton_->setObjectName(QStringLiteral("removeHelper"));
  removeButton_->setToolTip(
      ltr("Puts charging back as the helper found it and removes the helper. You can install it again any time."));
  connect(removeButton_, &QPushButton::clicked, this, [this] { actions_->removeHelper(); });
  rows->addWidget(trailingButtonRow(removeButton_, controlRows_));
  held_ = notice("info.circle", std::nullopt, controlRows_);
  rows->addWidget(held_);
  error_ = notice("exclamationmark.triangle.fill", views::Tint::orange, controlRows_);
  rows->addWidget(error_);
  s.rows->addWidget(controlRows_);

  // Belongs to the card itself and not to controlRows_: installing fails while the helper row is
  // showing and controlRows_ is hidden, and the message has to be visible then too.
  helperError_ = notice("exclamationmark.triangle.fill", views::Tint::orange, parent);
  s.rows->addWidget(helperError_);
}

void ChargingPage::buildLimit() {
  SectionView& s = section(Section::limit);
  QWidget* parent = s.rows->parentWidget();

  limitSlider_ = new QSlider(Qt::Horizontal);
  limitSlider_->setObjectName(QStringLiteral("limit"));
  // The slider counts in steps of kLimitStep, not in percent, so it cannot stop between two of
  // them: position 16 is a limit of 80, and one key press or page step moves the limit by 5.
  limitSlider_->setRange(ChargeSettings::kMinimumLimit / ChargingContent::kLimitStep,
                         ChargeSettings::kMaximumLimit / ChargingContent::kLimitStep);
  limitSlider_->setPageStep(1);
  limitSlider_->setFixedWidth(220);
  limitSlider_->setAccessibleName(ltr("Stop charging at"));
  limitValue_ = text({}, TextStyle::body, nullptr);
  limitValue_->setFixedWidth(44);
  limitValue_->setAlignment(Qt::AlignRight | Qt::AlignVCenter);
  s.rows->addWidget(labelledControls(ltr("Stop charging at"), {limitSlider_, limitValue_}, parent));
  connect(limitSlider_, &QSlider::valueChanged, this, [this](int position) {
    // Setting the slider in apply() emits this signal as well. Without the guard, drawing could
    // change the setting: a stored limit of 83 is shown at position 83 / 5 = 16, which would be
    // written back as 80.
    if (applying_) return;
    actions_->setLimit(position * ChargingContent::kLimitStep);
  });
  // A drag calls setLimit() at each position it passes, and this tells the actions that it is
  // over. Steps made with the keys or the wheel change the value without a release, so they never
  // get here.
  connect(limitSlider_, &QSlider::sliderReleased, this, [this] { actions_->limitDragEnded(); });

  sailingValue_ = text({}, TextStyle::body, nullptr, Level::secondary);
  sailing_ = new Stepper(ChargeSettings::kMinimumSailing, ChargeSettings::kMaximumSailing, 1);
  sailing_->setAccessibleName(ltr("Resume charging below"));
  QWidget* sailingRow = labelledControls(ltr("Resume charging below"), {sailingValue_, sailing_}, parent);
  sailingRow->setToolTip(
      ltr("Lets the charge drift down a few points before charging again, instead of topping up for every 1%."));
  s.rows->addWidget(sailingRow);
  sailing_->onChange([this](int v) { actions_->setSailing(v); });

  // Rewritten by apply(), because it depends on the limit, on the expected life of a full charge
  // and on what the battery goes back to.
  limitNote_ = text({}, TextStyle::caption, parent, Level::secondary, true);
  s.rows->addWidget(limitNote_);

  topUpRow_ = new QWidget(parent);
  // Without an alignment of its own, so that the row takes the height of the wrapped text.
  auto* h = new QHBoxLayout(topUpRow_);
  h->setContentsMargins(0, 2, 0, 2);
  h->setSpacing(12);
  topUpText_ =
      text(ltr("Need a full battery today? Top Up charges to 100% once, until the battery is full or you unplug."),
           TextStyle::callout, topUpRow_, Level::secondary, true);
  toppingUp_ = new views::SymbolLabel("bolt.fill", ltr("Topping up to 100%"), TextStyle::body, topUpRow_);
  toppingUp_->setSymbolTint(views::Tint::green);
  toppingUp_->title()->setTint(views::Tint::green);
  // One column holds whichever of the two shows, at the leading side; a column of its own lets the row
  // grow with the wrapped lines.
  auto* textColumn = new QVBoxLayout;
  textColumn->addWidget(topUpText_);
  textColumn->addWidget(toppingUp_, 0, Qt::AlignLeading | Qt::AlignVCenter);
  h->addLayout(textColumn, 1);
  topUpButton_ = new QPushButton(topUpRow_);
  topUpButton_->setObjectName(QStringLiteral("topUp"));
  h->addWidget(topUpButton_);
  // Decides by the stored topUpUntil rather than by the button's text. apply() takes the text from
  // the same field, so the button does what it says.
  connect(topUpButton_, &QPushButton::clicked, this, [this] {
    if (context_.settings.charge.value().topUpUntil)
      actions_->stopTopUp();
    else
      actions_->startTopUp();
  });
  s.rows->addWidget(topUpRow_);
}

void ChargingPage::buildSchedule() {
  SectionView& s = section(Section::schedule);
  QWidget* parent = s.rows->parentWidget();
  scheduleSwitch_ = new ToggleSwitch;
  s.rows->addWidget(
      toggleRow(toggleLabel(ltr("Full by a set time"),
                            ltr("Avrine starts charging past your limit just early enough, so the battery "
                                "doesn’t sit at 100% overnight."),
                            parent),
                scheduleSwitch_, ltr("Full by a set time"), parent));
  connect(scheduleSwitch_, &ToggleSwitch::toggled, this, [this](bool on) { actions_->setSchedule(on); });

  // Holds what makes sense only with a schedule, and is hidden as one while topUpSchedule is
  // empty.
  scheduleRows_ = new QWidget(parent);
  auto* rows = new QVBoxLayout(scheduleRows_);
  rows->setContentsMargins(0, 0, 0, 0);
  rows->setSpacing(8);
  auto* fullByField = new TimeField;
  // The page keeps the inner QTimeEdit to read and write the time, while the row below gets the
  // TimeField around it.
  fullBy_ = fullByField->edit();
  fullBy_->setDisplayFormat(uiLocale().timeFormat(QLocale::ShortFormat));
  fullBy_->setAccessibleName(ltr("Full by"));
  rows->addWidget(labelledControls(ltr("Full by"), {fullByField}, scheduleRows_));
  connect(fullBy_, &QTimeEdit::timeChanged, this, [this](QTime t) {
    // apply() sets the time too, and that must not count as an edit. A time that is not valid is
    // passed on as no hour and no minute, never as half of one.
    if (applying_) return;
    actions_->setFullBy(t.isValid() ? std::optional(t.hour()) : std::nullopt,
                        t.isValid() ? std::optional(t.minute()) : std::nullopt);
  });

  auto* days = new QWidget;
  auto* dayRow = new QHBoxLayout(days);
  dayRow->setContentsMargins(0, 0, 0, 0);
  dayRow->setSpacing(4);
  const QLocale locale = uiLocale();
  // The buttons follow the calendar's first weekday, but each captures its own day number with 1 =
  // Sunday, so what is stored does not depend on the order shown. With Monday first, the first
  // button still reports day 2.
  for (int day : ChargingContent::orderedWeekdays(cal::Calendar::current().firstWeekday())) {
    auto* b = new DayToggle(days);
    // Narrow names can repeat, as T does for Tuesday and Thursday in English, so the full name
    // goes to screen readers and into the tooltip.
    b->setText(locale.dayName(qtWeekday(day), QLocale::NarrowFormat));
    b->setAccessibleName(locale.dayName(qtWeekday(day), QLocale::LongFormat));
    b->setToolTip(b->accessibleName());
    dayRow->addWidget(b);
    // Keeps the number with its button, for apply() to look the day up in the schedule's set of
    // weekdays.
    weekdays_.emplace_back(day, b);
    connect(b, &QAbstractButton::toggled, this, [this, day](bool on) { actions_->setWeekday(day, on); });
  }
  rows->addWidget(labelledControls(ltr("On"), {days}, scheduleRows_));
  nextTarget_ = text({}, TextStyle::caption, scheduleRows_, Level::secondary, true);
  rows->addWidget(nextTarget_);
  s.rows->addWidget(scheduleRows_);
}

void ChargingPage::buildCalibration() {
  SectionView& s = section(Section::calibration);
  QWidget* parent = s.rows->parentWidget();

  // The idle and the running row take turns in the same card: apply() shows one of them by whether
  // the settings hold a calibration.
  calibrationIdle_ = new QWidget(parent);
  auto* idle = rowLayout(calibrationIdle_, Qt::AlignTop);
  auto* idleText = new QVBoxLayout;
  idleText->setSpacing(2);
  idleText->addWidget(text(ltr("Calibrate the battery"), TextStyle::body, calibrationIdle_));
  idleText->addWidget(text(ltr("Runs down to %lld%, charges to 100% and holds it for an hour, then returns to your "
                               "limit. Once every month or two keeps the percentage accurate.",
                               {std::int64_t(ChargeController::kCalibrationDischargeTo)}),
                           TextStyle::caption, calibrationIdle_, Level::secondary, true));
  idle->addLayout(idleText, 1);
  calibrationStart_ = new QPushButton(ltr("Start…"), calibrationIdle_);
  calibrationStart_->setObjectName(QStringLiteral("startCalibration"));
  idle->addWidget(calibrationStart_, 0, Qt::AlignTop);
  // Asks first and starts nothing yet. The question comes up through the subscription to
  // confirmCalibration, and its answer starts the calibration or drops it.
  connect(calibrationStart_, &QPushButton::clicked, this, [this] { actions_->requestCalibration(); });
  s.rows->addWidget(calibrationIdle_);

  calibrationRunning_ = new QWidget(parent);
  auto* running = rowLayout(calibrationRunning_, Qt::AlignTop);
  auto* runningText = new QVBoxLayout;
  runningText->setSpacing(6);
  calibrationLine_ = text({}, TextStyle::headline, calibrationRunning_);
  calibrationProgress_ = new QProgressBar(calibrationRunning_);
  // QProgressBar takes whole numbers, while a step's place lies at its middle. Counting in tenths
  // gives a range of 0 to 30, on which the middle of the second step, 1.5, is 15.
  calibrationProgress_->setRange(0, static_cast<int>(ChargingContent::kCalibrationSteps * 10));
  calibrationProgress_->setTextVisible(false);
  calibrationProgress_->setFixedHeight(6);
  runningText->addWidget(calibrationLine_);
  runningText->addWidget(calibrationProgress_);
  runningText->addWidget(text(ltr("Keep the laptop plugged in. It takes a few hours; you can keep working."),
                              TextStyle::caption, calibrationRunning_, Level::secondary, true));
  running->addLayout(runningText, 1);
  auto* stop = new QPushButton(ltr("Stop"), calibrationRunning_);
  stop->setObjectName(QStringLiteral("stopCalibration"));
  running->addWidget(stop, 0, Qt::AlignTop);
  connect(stop, &QPushButton::clicked, this, [this] { actions_->stopCalibration(); });
  s.rows->addWidget(calibrationRunning_);
}

void ChargingPage::buildProtection() {
  SectionView& s = section(Section::protection);
  QWidget* parent = s.rows->parentWidget();
  heatSwitch_ = new ToggleSwitch;
  s.rows->addWidget(toggleRow(toggleLabel(ltr("Pause charging when the battery is hot"),
                                          ltr("Heat while charging wears a battery fastest."), parent),
                              heatSwitch_, ltr("Pause charging when the battery is hot"), parent));
  connect(heatSwitch_, &ToggleSwitch::toggled, this, [this](bool on) { actions_->setHeatProtection(on); });

  heatValue_ = text({}, TextStyle::body, nullptr, Level::secondary);
  // Steps in whole degrees Celsius from 30 to 45 and hands the actions Celsius as well. The label
  // beside it converts for display, so a unit of the reader's choice never reaches the setting.
  heat_ =
      new Stepper(static_cast<int>(ChargingContent::kHeatMinimum), static_cast<int>(ChargingContent::kHeatMaximum), 1);
  heat_->setAccessibleName(ltr("Pause at"));
  heatRow_ = labelledControls(ltr("Pause at"), {heatValue_, heat_}, parent);
  s.rows->addWidget(heatRow_);
  heat_->onChange([this](int celsius) { actions_->setHeatThreshold(celsius); });

  asleepSwitch_ = new ToggleSwitch;
  s.rows->addWidget(toggleRow(toggleLabel(ltr("Don’t charge while the laptop sleeps"), std::nullopt, parent),
                              asleepSwitch_, ltr("Don’t charge while the laptop sleeps"), parent));
  connect(asleepSwitch_, &ToggleSwitch::toggled, this, [this](bool on) { actions_->setStopWhileAsleep(on); });

  dischargeSwitch_ = new ToggleSwitch;
  s.rows->addWidget(toggleRow(toggleLabel(ltr("Discharge to the limit while plugged in"),
                                          ltr("Above the limit, run on battery until it’s back down."), parent),
                              dischargeSwitch_, ltr("Discharge to the limit while plugged in"), parent));
  connect(dischargeSwitch_, &ToggleSwitch::toggled, this, [this](bool on) { actions_->setDischargeToLimit(on); });
}

void ChargingPage::buildLowPowerMode() {
  SectionView& s = section(Section::lowPowerMode);
  QWidget* parent = s.rows->parentWidget();
  lowPowerSwitch_ = new ToggleSwitch;
  lowPowerSwitch_->setObjectName(QStringLiteral("lowPowerMode"));
  s.rows->addWidget(toggleRow(toggleLabel(ltr("Turn on Power Saver when the battery runs low"),
                                          ltr("On battery only. Avrine turns it back off when you plug in, unless you "
                                              "turned it on yourself."),
                                          parent),
                              lowPowerSwitch_, ltr("Turn on Power Saver when the battery runs low"), parent));
  connect(lowPowerSwitch_, &ToggleSwitch::toggled, this, [this](bool on) {
    actions_->setLowPowerMode(on);
    // Redraws even if the action changed no setting and therefore no subscription fired, so the
    // switch ends up showing what is stored and not what was clicked.
    apply();
  });
  lowPowerValue_ = text({}, TextStyle::body, nullptr, Level::secondary);
  lowPower_ =
      new Stepper(ChargingContent::kLowPowerMinimum, ChargingContent::kLowPowerMaximum, ChargingContent::kLowPowerStep);
  lowPower_->setAccessibleName(ltr("At"));
  lowPowerRow_ = labelledControls(ltr("At"), {lowPowerValue_, lowPower_}, parent);
  s.rows->addWidget(lowPowerRow_);
  lowPower_->onChange([this](int percent) { actions_->setLowPowerBelow(percent); });
  // Set once, as it depends on nothing but the machine.
  s.rows->addWidget(
      text(qs(ChargingContent::lowPowerNote(context_.hardware)), TextStyle::caption, parent, Level::secondary, true));
}

void ChargingPage::buildLight() {
  SectionView& s = section(Section::light);
  QWidget* parent = s.rows->parentWidget();
  light_ = new QComboBox;
  light_->setAccessibleName(ltr("Light"));
  // The mode travels as the item's data, so the order of the options can change without changing
  // what is stored. The items go in before the handler is connected: adding the first one to an
  // empty box selects it, which would otherwise count as a choice.
  for (const auto& option : ChargingContent::lightOptions())
    light_->addItem(qs(option.text), static_cast<int>(option.mode));
  s.rows->addWidget(labelledControls(ltr("Light"), {light_}, parent));
  connect(light_, &QComboBox::currentIndexChanged, this, [this](int index) {
    if (applying_ || index < 0) return;
    actions_->setLight(static_cast<ChargeLightMode>(light_->itemData(index).toInt()));
  });
}

// Stores the three values that come from outside the observables. An apply() started by a
// subscription reuses those of the last refresh, so the held explanation, the limit's note and the
// next target can be as old as that.
void ChargingPage::refresh(const PageData& data, Date now) {
  reading_ = data.reading;
  fullChargeLife_ = data.model.stats.fullChargeLife;
  now_ = now;
  apply();
}

// Copies the whole state into the widgets, whatever it was that changed, so callers need not know
// which part to redraw. Setting the slider, the time or the light emits their change signals, and
// their handlers stop at applying_.
void ChargingPage::apply() {
  requireGuiThread("ChargingPage::apply");
  // A call that arrives during a redraw is dropped and not made up for afterwards. Nothing below
  // may therefore change a setting or a status, or the page would go on showing the earlier one.
  if (applying_) return;
  applying_ = true;
  const ChargeSettings& charge = context_.settings.charge.value();
  const bool consent = context_.settings.chargeConsent.value();
  const ServiceStatus helper = context_.charge.helper.status.value();
  const ChargeControlStatus& status = context_.charge.status.value();
  footer_->setText(footerText());

  // Which sections, in which state.
  const bool controllable = context_.hardware.chargeVia != "none";
  // A section missing from this list is hidden and keeps its last title and enabled state. Its
  // controls are still updated further down, so it is current as soon as it comes back.
  const auto shown = ChargingContent::sections(helper, charge.enabled, context_.hardware.chargeLight, controllable);
  for (auto& s : sections_) {
    const auto it = std::find_if(shown.begin(), shown.end(), [&](const auto& st) { return st.id == s.id; });
    setShown(s.card, it != shown.end());
    if (it == shown.end()) continue;
    s.card->titleText()->setText(qs(it->title));
    s.card->setEnabled(it->enabled);  // a disabled section stays in place, dimmed
  }

  // Charge Control.
  const auto row = ChargingContent::helperRow(helper, context_.charge.helper.daemon().buildFolderApp(), controllable,
                                              context_.hardware.simulatedBattery);
  // A row means the helper is not enabled or the battery cannot be controlled; its absence lets
  // the switch and its rows show. Both calls hang on the same value, so the two never appear
  // together.
  setShown(helperRow_, row.has_value());
  setShown(controlRows_, !row.has_value());
  if (row) {
    helperTitle_->setText(qs(row->title));
    helperDetail_->setText(qs(row->detail));
    setShown(helperButton_, row->button.has_value());
    if (row->button) helperButton_->setText(qs(*row->button));
  }
  setChecked(controlSwitch_, ChargingContent::isChargeControlOn(charge, consent));
  statusLine_->setText(qs(ChargingContent::statusLine(charge, consent, status, restore())));
  // Blocks a second removal while one is under way; the subscription to removing enables the
  // button again.
  removeButton_->setEnabled(!actions_->removing.value());
  const auto held = ChargingContent::heldExplanation(status, reading_);
  // The text is emptied as well as hidden, so no old explanation is left in the label. The two
  // error lines below do the same.
  held_->title()->setText(qs(held.value_or("")));
  setShown(held_, held.has_value());
  const auto& lastError = context_.charge.lastError.value();
  error_->title()->setText(qs(lastError.value_or("")));
  error_->setToolTip(qs(context_.charge.lastErrorDetail.value().value_or("")));
  setShown(error_, lastError.has_value());
  const auto& helperError = actions_->helperError.value();
  helperError_->title()->setText(qs(helperError.value_or("")));
  setShown(helperError_, helperError.has_value());

  // Limit.
  limitSlider_->setValue(charge.limit / ChargingContent::kLimitStep);
  limitValue_->setText(qs(ChargingContent::limitText(charge.limit)));
  sailing_->setValue(charge.sailing);
  sailingValue_->setText(qs(ChargingContent::sailingValue(charge.limit, charge.sailing)));
  limitNote_->setText(qs(ChargingContent::limitNote(charge.limit, fullChargeLife_, restore())));
  const bool toppingUp = charge.topUpUntil.has_value();
  setShown(topUpText_, !toppingUp);
  setShown(toppingUp_, toppingUp);
  topUpButton_->setText(toppingUp ? ltr("Stop Top Up") : ltr("Top Up to 100%"));
  // Unlike Schedule and Calibration, the limit's card stays enabled while charge control is off,
  // so this row has to be dimmed by itself.
  topUpRow_->setEnabled(charge.enabled);

  // Schedule.
  setChecked(scheduleSwitch_, charge.topUpSchedule.has_value());
  setShown(scheduleRows_, charge.topUpSchedule.has_value());
  if (charge.topUpSchedule) {
    const auto& schedule = *charge.topUpSchedule;
    const QTime time(schedule.hour, schedule.minute);
    // A stored time outside the clock, such as hour 24, leaves the field as it was. An equal time
    // is not set again, so the redraw that follows the user's own edit does not disturb the field
    // being typed in.
    if (time.isValid() && fullBy_->time() != time) fullBy_->setTime(time);
    for (auto& [day, button] : weekdays_) setChecked(button, schedule.weekdays.count(day) > 0);
    const auto next = ChargingContent::nextTargetText(schedule, now_, cal::Calendar::current());
    nextTarget_->setText(qs(next.value_or("")));
    setShown(nextTarget_, next.has_value());
  }

  // Calibration.
  setShown(calibrationIdle_, !charge.calibration);
  setShown(calibrationRunning_, charge.calibration.has_value());
  if (charge.calibration) {
    calibrationLine_->setText(qs(ChargingContent::calibrationLine(charge.calibration->step)));
    // Scaled to the bar's tenths: the middle of the first step, 0.5, becomes 5 of 30. Rounding
    // first keeps a product just under a whole number from being cut down by the cast.
    calibrationProgress_->setValue(
        static_cast<int>(std::lround(ChargingContent::calibrationProgress(charge.calibration->step) * 10)));
  }

  // Protection.
  setChecked(heatSwitch_, charge.heatProtection.has_value());
  setShown(heatRow_, charge.heatProtection.has_value());
  if (charge.heatProtection) {
    // The stepper shows whole degrees, so 35.5 stands at 36 there, while the label is given the
    // stored value unrounded.
    heat_->setValue(static_cast<int>(std::lround(*charge.heatProtection)));
    heatValue_->setText(qs(ChargingContent::heatThresholdText(*charge.heatProtection, Phrases::temperatureLocale())));
  }
  setChecked(asleepSwitch_, charge.stopWhileAsleep);
  setChecked(dischargeSwitch_, charge.dischargeToLimit);

  // Low Power Mode.
  setChecked(lowPowerSwitch_, charge.lowPowerBelow.has_value());
  setShown(lowPowerRow_, charge.lowPowerBelow.has_value());
  if (charge.lowPowerBelow) {
    lowPower_->setValue(*charge.lowPowerBelow);
    lowPowerValue_->setText(qs(ChargingContent::limitText(*charge.lowPowerBelow)));
  }

  // Light.
  const int lightIndex = light_->findData(static_cast<int>(charge.chargeLight));
  // findData() gives -1 for a mode the list does not offer, and the box then keeps its selection.
  if (lightIndex >= 0) light_->setCurrentIndex(lightIndex);

  // Reached on every path since the flag was set. A return added above would leave it set, and
  // each later redraw would stop at the check on top.
  applying_ = false;
}

namespace {

// Closes a dialog its host no longer presents, without its signals (they belong to the user's answer),
// so that a new one may come up at once.
template <class Dialog>
void dismiss(QPointer<Dialog>& dialog) {
  // The page's pointer is cleared before the dialog goes, so the page counts it as gone at once.
  // deleteLater() waits for the event loop, which keeps the dialog alive should this run inside
  // one of its own signals.
  Dialog* d = dialog;
  dialog = nullptr;
  if (!d) return;
  d->hide();
  d->deleteLater();
}

}  // namespace

// Can be called repeatedly: a second request while the sheet is up changes nothing, and taking
// away a sheet that is not there does nothing.
void ChargingPage::showConsentSheet(bool show) {
  if (!show) return dismiss(sheet_);
  if (sheet_) return;
  sheet_ = new ConsentSheet(
      context_.hardware, [this] { actions_->allowConsent(); }, [this] { actions_->cancelConsent(); }, this, restore());
  sheet_->setWindowModality(Qt::WindowModal);
  // open() returns at once, unlike exec(), so the page behind goes on receiving status changes
  // while the sheet waits for an answer.
  sheet_->open();
}

void ChargingPage::showCalibrationConfirmation(bool show) {
  if (!show) return dismiss(confirmation_);
  if (confirmation_) return;
  auto* box = new QMessageBox(this);
  box->setObjectName(QStringLiteral("calibrationConfirmation"));
  box->setIcon(QMessageBox::Question);
  box->setText(ltr("Calibrate the battery now?"));
  box->setInformativeText(
      ltr("While plugged in, Avrine runs the laptop on battery down to %lld%, then charges to 100%. Don’t start it "
          "right before you need a full battery.",
          {std::int64_t(ChargeController::kCalibrationDischargeTo)}));
  QPushButton* start = box->addButton(ltr("Start Calibration"), QMessageBox::AcceptRole);
  box->addButton(ltr("Cancel"), QMessageBox::RejectRole);
  box->setDefaultButton(start);
  box->setWindowModality(Qt::WindowModal);
  // Whatever is not the start button counts as a refusal, including closing the box with Escape,
  // so the actions hear of an answer either way and their question does not stay open.
  connect(box, &QMessageBox::finished, this, [this, box, start] {
    if (box->clickedButton() == start)
      actions_->confirmCalibrationStart();
    else
      actions_->dismissCalibration();
  });
  confirmation_ = box;
  box->open();
}

// Gives the titles in page order. Visibility is judged relative to the page, so the answer is
// right even while the page is not on screen.
std::vector<QString> ChargingPage::sectionTitles() const {
  std::vector<QString> out;
  for (const auto& s : sections_)
    if (s.card->isVisibleTo(const_cast<ChargingPage*>(this))) out.push_back(s.card->titleText()->text());
  return out;
}

// A hidden section answers with the state it had when last shown, because apply() skips the rest
// for it; whether it shows at all has to be taken from sectionTitles().
bool ChargingPage::sectionEnabled(Section id) const {
  for (const auto& s : sections_)
    if (s.id == id) return s.card->isEnabled();
  return false;
}

QWidget* ChargingPage::toppingUpLabel() const { return toppingUp_; }

QString ChargingPage::statusLineText() const { return statusLine_->text(); }

namespace {
// The label may hold text while a row or card around it is hidden. isVisibleTo() looks at
// everything between the label and the page, so the result is empty unless the user could read it
// there.
QString shownText(const views::SymbolLabel* label, const QWidget* page) {
  return label->isVisibleTo(page) ? label->title()->text() : QString();
}
}  // namespace

QString ChargingPage::heldText() const { return shownText(held_, this); }
QString ChargingPage::errorToolTip() const { return error_->toolTip(); }
QString ChargingPage::errorText() const {
  return controlRows_->isVisibleTo(this) ? shownText(error_, this) : QString();
}
QString ChargingPage::helperErrorText() const { return shownText(helperError_, this); }

// Worked out afresh at each call and shared by the status line, the limit's note, the footer and
// the consent sheet, so that they agree on what the battery goes back to. The helper's word counts
// differently once it is enabled, hence the flag.
ChargeRestore ChargingPage::restore() const {
  return chargeRestore(context_.hardware, context_.charge.helper.status.value() == ServiceStatus::enabled,
                       context_.charge.thresholdsSetElsewhere.value());
}

// The note about thresholds set elsewhere follows in the same paragraph when there is one;
// otherwise the footer stands alone, without a trailing space.
QString ChargingPage::footerText() const {
  std::string footer = ChargingContent::chargeControlFooter(context_.hardware, restore());
  if (const auto note = ChargingContent::thresholdsSetElsewhereNote(
          context_.hardware, context_.charge.helper.status.value() == ServiceStatus::enabled,
          context_.charge.thresholdsSetElsewhere.value()))
    footer += " " + *note;
  return qs(footer);
}

}  // namespace avrine
