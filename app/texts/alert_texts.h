#pragma once

#include "shared/core/date.h"
#include "shared/records/alert_records.h"
#include "shared/records/charger_verdict.h"
#include "shared/records/estimate.h"
#include "shared/texts/status_text.h"

// The titles and bodies of the app's own alerts: the charger advice, the fast-drain alert and the
// instant alerts. Pure functions of their arguments.
namespace avrine::StatusText {

// The charger banner's and the charger alert's title and body; names the charger size to use when the
// one plugged in cannot keep up.
NotificationText chargerAdvice(const ChargerVerdict& verdict);

// A fast-drain alert, with the time left at this rate when the estimate has one.
NotificationText drainAlertNotification(const DrainAlert& alert, const Estimate& estimate, Date now);

// An instant alert; durations run from `now`, the moment the text is built.
NotificationText instantAlertNotification(const InstantAlert& alert, Date now);

}  // namespace avrine::StatusText
