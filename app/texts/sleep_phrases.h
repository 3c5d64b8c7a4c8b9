#pragma once

#include <string>

#include "app/texts/phrases.h"
#include "shared/records/sleep_period.h"

// The sentences about sleeps on battery.
namespace avrine::Phrases {

// "the lid", "Wi‑Fi and Bluetooth", "background tasks", a scheduling process's own name, …
std::string wakeCauseText(const WakeCause& cause);
// "1.5% per hour": the period's loss per hour, one fraction digit, in the user's locale.
std::string sleepDrainRate(const SleepPeriod& period);
// How often the laptop woke while asleep: "Never woke", "Woke once, for the lid", "Woke 3 times, mostly
// Wi‑Fi and Bluetooth"; none while the wakes are not known.
std::optional<std::string> wakesWhileAsleepSummary(const SleepPeriod& period);
// "Lost 12% while asleep (7 h 5 min) · never woke"
std::string sleepLossLine(const SleepPeriod& period);
// "Tue, Mar 5, 11:40 PM – 7:15 AM": the start's day in the locale's order, then both clock times; the
// separators stay the same in every language.
std::string sleepPeriodRange(const SleepPeriod& period);
// The heavy-sleep alert.
NotificationText sleepDrainNotification(const SleepPeriod& period);

}  // namespace avrine::Phrases
