/*
 * Builds the Alerts tab of the settings window and carries out what its controls start. The
 * functions in SettingsView turn stored values into labels, ranges and enabled flags without
 * touching a widget; the tab's builder calls them, and its controls write the user's choices back
 * to the settings store. Rows that hang on another setting are decided while the tab is being
 * built, so a change in that setting shows on the next build. The calendar methods share the
 * stored folder path, and the calendar has to be reset after that path changes, before its status
 * is asked for again.
 */
#include <QHBoxLayout>
#include <QLabel>
#include <QPushButton>
#include <QVBoxLayout>
#include <cmath>

#include "app/alerts/calendar_watch.h"
#include "app/alerts/drain_notifier.h"
#include "app/core/app_container.h"
#include "app/core/settings_store.h"
#include "app/integration/update_checker.h"
#include "app/texts/phrases.h"
#include "app/ui/updates/update_banner.h"
#include "app/ui/window/settings/settings_form.h"
#include "app/ui/window/settings/settings_view.h"
#include "platform/process/link_opener.h"
#include "shared/calendar/calendar.h"
#include "shared/core/logger.h"
#include "shared/l10n/l10n.h"
#include "shared/l10n/units.h"
#include "shared/texts/phrases.h"
#include "shared/texts/status_text.h"
#include "shared/views/layout_pieces.h"
#include "shared/views/symbols.h"
#include "shared/views/view_style.h"

namespace avrine {

using views::qs;
using namespace settings_form;

namespace SettingsView {

// Scales the limit to bytes and walks the units from the largest down, taking the first one that
// fits. For 5 the bytes are 5e9: below a TB, at least a GB, so the text is made from 5 and "GB".
// For 1500 the first entry already fits and gives 1.5 with "TB". A negative number counts as zero.
std::string dataLimitLabel(int gigabytes) {
  // Decimal units, the largest that keeps the number at 1 or more, as the byte-count formatter does.
  const double bytes = std::max(0.0, static_cast<double>(gigabytes) * 1e9);
  struct Unit {
    double size;
    const char* name;
  };
  // The order matters: the loop stops at the first unit that is small enough, so the sizes have to
  // run from large to small.
  static constexpr Unit units[] = {{1e12, "TB"}, {1e9, "GB"}, {1e6, "MB"}, {1e3, "KB"}};
  for (const auto& u : units) {
    // The KB entry takes whatever is left, zero included, so a limit of 0 is written as 0 KB
    // instead of falling out of the loop. A smaller unit added after it would not be reached.
    if (bytes >= u.size || u.size == 1e3) {
      const double v = bytes / u.size;
      // Whole values carry no decimals and others carry one: 5 stays "5", while 1.5 keeps its
      // half.
      const int digits = v == std::floor(v) ? 0 : 1;
      return L10n::withUnit(cal::formatFixed(v, digits), u.name);
    }
  }
  return {};
}

// Gives the stepper its value and range in the unit of the locale, with the current locale
// standing in for an empty one. The threshold itself is stored in Celsius, so the Fahrenheit value
// is a rounded conversion: 95 °C becomes 95 × 9 / 5 + 32 = 203.
TemperatureStepper temperatureStepper(int thresholdCelsius, const std::string& locale) {
  TemperatureStepper s;
  const std::string loc = locale.empty() ? L10n::locale() : locale;
  s.fahrenheit = cal::preferredTemperatureUnit(loc) == cal::TemperatureUnit::fahrenheit;
  if (s.fahrenheit) {
    s.value = static_cast<int>(cal::roundToInteger(thresholdCelsius * 9.0 / 5.0 + 32));
    // These bounds are the Celsius ones converted, 70 °C to 158 °F and 105 °C to 221 °F. Change
    // both pairs together, or the range of thresholds a user can choose will depend on the locale.
    s.minimum = 158;
    s.maximum = 221;
  } else {
    s.value = thresholdCelsius;
    s.minimum = 70;
    s.maximum = 105;
  }
  // The label is made from the Celsius threshold and the same locale as the unit above, so the
  // text and the stepper agree on the unit.
  s.label = L10n::tr("Alert above %@", {Phrases::temperatureText(thresholdCelsius, 0, loc)});
  return s;
}

// The way back from temperatureStepper, rounded to a whole degree: 203 °F gives 171 × 5 / 9 = 95
// °C, and 208 °F gives 97.8, stored as 98. Celsius values pass through unchanged.
int thresholdFromStepper(int value, bool fahrenheit) {
  return fahrenheit ? static_cast<int>(cal::roundToInteger((value - 32) * 5.0 / 9.0)) : value;
}

// There is a line only when the two percentages can disagree: the alert is on, a power saver
// percentage is set, and it differs from the alert's. With power saver at 20 and the alert at 10,
// the caption names 20% and the button offers 10%.
std::optional<LowPowerLine> lowPowerLine(bool lowPercentAlert, std::optional<int> lowPowerBelow,
                                         int lowPercentThreshold) {
  if (!lowPercentAlert || !lowPowerBelow || *lowPowerBelow == lowPercentThreshold) return std::nullopt;
  return LowPowerLine{
      L10n::tr("Power Saver turns on at %@ (Charge Control).", {StatusText::percentText(*lowPowerBelow)}),
      L10n::tr("Use %@", {StatusText::percentText(lowPercentThreshold)})};
}

// The caption follows the same flag as the controls: with tracking on it says what is counted,
// with tracking off it says which switch has to be turned on first.
NetworkState network(bool trackNetwork) {
  NetworkState s;
  s.enabled = trackNetwork;
  s.caption = trackNetwork
                  ? L10n::tr("Counts only data on metered connections, such as a phone’s hotspot. At most once a day.")
                  : L10n::tr("Needs “Track network usage”, in the General tab.");
  return s;
}

}  // namespace SettingsView

// Reads the settings once, from top to bottom, and lays out the sections in that order. The object
// names given to the controls identify them apart from their translated texts, so they stay the
// same in every language.
QWidget* SettingsWindowView::buildAlerts() {
  // The handlers below capture this reference and run long after the method has returned. They
  // reach the store itself, which therefore has to outlive the page.
  SettingsStore& s = context_.settings;
  QVBoxLayout* form = nullptr;
  QWidget* page = formPage(&form);

  if (notificationsOff_) {
    auto* off = section(form, {});
    auto* label = new views::SymbolLabel(
        "bell.slash", qs(L10n::tr("Notifications are off for Avrine, so none of these alerts can appear.")),
        views::TextStyle::body);
    label->title()->setWordWrap(true);
    off->addWidget(label);
    // Only where this desktop has notification settings of its own to open.
    if (context_.openNotificationSettings) {
      auto* open = new QPushButton(qs(L10n::tr("Open Notification Settings…")));
      open->setObjectName(QStringLiteral("openNotificationSettings"));
      // The handler calls the function without testing it again, because the button is made only
      // when the function is set. It must stay set for as long as the page exists.
      QObject::connect(open, &QPushButton::clicked, this, [this] { context_.openNotificationSettings(); });
      off->addWidget(open, 0, Qt::AlignLeading);
    }
  }

  auto* drain = section(form, L10n::tr("Drain"));
  std::vector<std::pair<DrainCheckInterval, std::string>> intervals;
  for (auto i : {DrainCheckInterval::off, DrainCheckInterval::fiveMinutes, DrainCheckInterval::fifteenMinutes})
    intervals.emplace_back(i, title(i));
  labelled(drain, L10n::tr("Check for fast drain"),
           picker<DrainCheckInterval>(intervals, s.drainCheck.value(), "drainCheck",
                                      [&s](DrainCheckInterval i) { s.drainCheck.set(i); }));
  drain->addWidget(
      caption(L10n::tr("On battery, Avrine tells you when an app uses at least 3 W and a quarter of your battery, or "
                       "when your laptop drains 1.5× faster than usual. At most once an hour for the same thing.")));

  auto* battery = section(form, L10n::tr("Battery"));
  switchRow(battery, L10n::tr("Low battery: at a percentage you choose"), s.lowPercentAlert, "lowPercentAlert");
  // The percentage picker is left out, not greyed out, while the alert is off; the chosen
  // threshold stays in the store.
  if (s.lowPercentAlert.value()) {
    std::vector<std::pair<int, std::string>> percents;
    for (int p : SettingsStore::lowPercentChoices) percents.emplace_back(p, StatusText::percentText(p));
    labelled(battery, L10n::tr("Alert at"),
             picker<int>(percents, s.lowPercentThreshold.value(), "lowPercentThreshold",
                         [&s](int p) { s.lowPercentThreshold.set(p); }));
  }
  // Both percentages come from the store at this moment. Pressing the button makes them equal, and
  // lowPowerLine then gives nothing on the next build.
  if (const auto line = SettingsView::lowPowerLine(s.lowPercentAlert.value(), s.charge->lowPowerBelow,
                                                   s.lowPercentThreshold.value())) {
    auto* use = new QPushButton(qs(line->button));
    use->setObjectName(QStringLiteral("alignLowPower"));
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
  switchRow(battery, L10n::tr("Battery needs replacing (once per issue)"), s.serviceAlert, "serviceAlert");

  auto* charging = section(form, L10n::trIn("settings", "Charging"));
  switchRow(charging, L10n::tr("Plugged in: when it will be charged"), s.pluggedInAlert, "pluggedInAlert");
  switchRow(charging, L10n::tr("Charged to your charge limit"), s.chargedToLimitAlert, "chargedToLimitAlert");
  switchRow(charging, L10n::tr("Fully charged (100%)"), s.fullyChargedAlert, "fullyChargedAlert");

  auto* mac = section(form, L10n::tr("Your laptop"));
  switchRow(mac, L10n::tr("Laptop overheating"), L10n::tr("The system slows it down to cool off"), s.overheatingAlert,
            "overheatingAlert");
  switchRow(mac, L10n::tr("CPU temperature"), s.tempAlert, "tempAlert");
  if (s.tempAlert.value()) {
    const SettingsView::TemperatureStepper stepper = SettingsView::temperatureStepper(s.tempAlertThreshold.value());
    // The main window's stepper: the label beside it says the value in the user's unit.
    auto* step = new Stepper(stepper.minimum, stepper.maximum, stepper.step);
    step->setObjectName(QStringLiteral("tempAlertThreshold"));
    step->setAccessibleName(qs(stepper.label));
    step->setValue(stepper.value);
    // Copied into the handler so that a later step is converted back in the unit the range and
    // value were built with, even if the locale has changed meanwhile.
    const bool fahrenheit = stepper.fahrenheit;
    step->onChange(
        [&s, fahrenheit](int v) { s.tempAlertThreshold.set(SettingsView::thresholdFromStepper(v, fahrenheit)); });
    labelled(mac, stepper.label, step);
  }
  mac->addWidget(caption(Phrases::temperatureAlertNote(s.tempAlertThreshold.value())));

  const SettingsView::NetworkState netState = SettingsView::network(s.trackNetwork.value());
  auto* net = section(form, L10n::tr("Network"));
  switchRow(net, L10n::tr("Daily data limit"), s.dataLimitAlert, "dataLimitAlert", netState.enabled);
  // This depends on the alert alone, so with the alert on and tracking off the picker is still
  // shown, disabled, with the limit that was chosen.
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
  auto* warn = toggleRow(calendar, L10n::tr("Battery won’t last through a meeting (reads your calendar)"), {},
                         s.calendarWarning.value(), "calendarWarning");
  // The choice is stored before access is asked for. Cancelling the folder dialog does not undo
  // it: the warning stays on, and explanation decides from the calendar's status whether a note is
  // due.
  QObject::connect(warn, &ToggleSwitch::toggled, this, [this, &s](bool on) {
    s.calendarWarning.set(on);
    if (on) requestCalendarAccess();
  });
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

// Moves the power saver percentage to the alert's, not the other way round, and leaves the other
// charge settings as they are.
void SettingsWindowView::alignLowPowerThreshold() {
  const int threshold = context_.settings.lowPercentThreshold.value();
  context_.settings.charge.modify([threshold](ChargeSettings& c) { c.lowPowerBelow = threshold; });
}

void SettingsWindowView::sendTestNotification() {
  if (context_.sendTestNotification) context_.sendTestNotification();
}

// Only an outright denial counts as off; a missing notification service does not. The tab is
// rebuilt just when the answer changes, so repeated calls don't replace the controls under the
// user's hands.
void SettingsWindowView::refreshNotificationStatus() {
  const bool off =
      context_.notifications && context_.notifications->authorizationStatus() == NotificationAuthorization::denied;
  if (off == notificationsOff_) return;
  // Has to be set before the rebuild, since buildAlerts reads it to decide on the notice at the
  // top.
  notificationsOff_ = off;
  rebuildTab(SettingsView::Tab::alerts);
}

// Without a calendar the status is undetermined, which requestCalendarAccess treats like any other
// lack of full access: it goes on to ask for a folder.
CalendarAuthorization SettingsWindowView::calendarStatus() const {
  return context_.calendar ? context_.calendar->authorizationStatus() : CalendarAuthorization::notDetermined;
}

// Lets the toggle model try first, with access to the stored folder and the default one, and opens
// the folder dialog only if the calendar still lacks full access afterwards.
void SettingsWindowView::requestCalendarAccess() {
  SettingsStore& s = context_.settings;
  const std::string before = s.calendarFolder.value();
  CalendarWarningToggleModel::request(
      [&s] { return s.calendarFolder.value(); }, [&s](std::string folder) { s.calendarFolder.set(std::move(folder)); },
      [this] { return context_.defaultCalendarFolder ? context_.defaultCalendarFolder() : std::filesystem::path{}; });
  // The path is compared with the copy taken before the request, so an unchanged folder causes no
  // reset. The reset comes before the status check below, which should answer for the new folder.
  if (s.calendarFolder.value() != before && context_.calendar) context_.calendar->reset();
  if (calendarStatus() != CalendarAuthorization::fullAccess) chooseCalendarFolder();
}

void SettingsWindowView::chooseCalendarFolder() {
  if (!context_.chooseFolder) return;
  const auto folder =
      context_.chooseFolder(L10n::tr("Choose the folder that holds your calendar files (.ics)."), L10n::tr("Choose"));
  // A cancelled dialog gives no folder, and the one stored before is kept.
  if (!folder) return;
  context_.settings.calendarFolder.set(folder->string());
  // The calendar is read anew from the folder now chosen.
  if (context_.calendar) context_.calendar->reset();
}

}  // namespace avrine
