#pragma once

#include <cstdint>
#include <string>

#include "shared/calendar/calendar.h"
#include "shared/core/date.h"
#include "shared/records/battery_health.h"
#include "shared/records/calendar_warning.h"
#include "shared/records/estimate.h"
#include "shared/records/network_records.h"
#include "shared/records/power_flow.h"
#include "shared/records/reading.h"
#include "shared/records/weekly_summary.h"
#include "shared/texts/phrases.h"
#include "shared/texts/status_text.h"

// The app's own feature phrases (the widget plug-in's share is in shared/texts/phrases.h). Pure
// functions of their arguments, each text built from localized lookups.
namespace avrine::Phrases {

using avrine::NotificationText;

// Calendar, service and version.

// The event's title between curly quotes, trimmed; "your event" when nothing is left.
std::string quotedEventTitle(const CalendarWarning::Warning& warning);
// "Runs out around 14:05, before “Standup” ends at 14:30".
std::string calendarWarningLine(const CalendarWarning::Warning& warning);
NotificationText calendarWarningNotification(const CalendarWarning::Warning& warning);
// The notification of a verdict, its body written with the standard capacity floor.
NotificationText serviceNotification(const ServiceVerdict& verdict);
// "Quit Firefox".
std::string quitAppTitle(const std::string& appName);
// "Version 1.4", "Version 1.4 (57)"; an empty build still counts as given.
std::string versionText(const std::string& version, const std::optional<std::string>& build);
// "Checked for updates at 14:05".
std::string lastUpdateCheckText(Date date);

// Network.

// "Excellent signal" … "Weak signal".
std::string wifiSignalText(int rssi);
// "867 Mbps", not localized; none unless the rate is above 0.
std::optional<std::string> linkRateText(double mbps);
// The signal and the rate, as far as given, joined by " · "; none when neither is.
std::optional<std::string> connectionDetail(std::optional<int> rssi, std::optional<double> mbps);
// "No internet connection", "Wi-Fi", "Ethernet", "Connected".
std::string connectionKindLabel(NetworkConnection::Kind kind);
// The label of a custom chart period [start, end): one abbreviated date when it lies within one day of
// `calendar`, else the range of days.
std::string periodLabel(Date start, Date end, const cal::Calendar& calendar);
// The note under the per-app network figures.
std::string perAppNetworkNote();

// Title "Data limit reached"; the body names the bytes used today on metered connections and the limit.
NotificationText dataLimitNotification(std::int64_t used, std::int64_t limit);

// Actual charge and power flow.

// "87.3%", "87,3 %": one fraction digit in the user's current locale.
std::string percentOneDecimal(double percent);
// "73.4% (the kernel reports 74%)"; none without both capacities or with a full-charge capacity below 1.
std::optional<std::string> kernelShowsText(const Reading& reading, std::int64_t shown);
// "Actual charge 73.4%. The kernel reports it rounded, as 74%."; none as above.
std::optional<std::string> actualChargeExplanation(const Reading& reading, std::int64_t shown);
// "Charger 60 W → Laptop 20 W → Battery +40 W", "Battery 8.2 W → Laptop"; none when nothing flows.
std::optional<std::string> powerFlowLabel(const PowerFlow& flow);

// Weekly summary and accessories.

// "Your week on battery" and the sentences of the summary that are known.
NotificationText weeklySummaryNotification(const WeeklySummary& summary);
// "This week 6.1 W, last week 7.4 W"; none unless both are known.
std::optional<std::string> weekComparison(std::optional<double> thisWeek, std::optional<double> lastWeek);
// Title "<name> battery is low"; the body names the percent left.
NotificationText accessoryLowNotification(const std::string& name, std::int64_t percent);

// A transfer rate: `bytes` over `seconds` as a byte count followed by "/s" ("1.5 MB/s"), clamped to
// 0…1e15 bytes a second; "—" when the seconds are not above 0 or the rate is not finite.
std::string rateText(double bytes, double seconds);

}  // namespace avrine::Phrases
