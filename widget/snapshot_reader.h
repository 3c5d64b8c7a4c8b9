#pragma once

#include <string>

#include "shared/core/date.h"
#include "shared/records/estimate.h"
#include "shared/records/shared_snapshot.h"

namespace avrine {

class Defaults;

// How every widget reads what the app publishes, and the rules all of them share. Plain functions of
// values, safe on any thread.
namespace WidgetSnapshot {

// Seconds between the snapshot's `written` and the date a widget shows beyond which it is stale.
inline constexpr double kStaleLimit = 900;

// The snapshot in the app-group defaults; the empty snapshot when there is no store, nothing stored,
// a value that is not data or data that does not decode. Errors are dropped.
SharedSnapshot load(const Defaults* appGroup);

// Whether a snapshot written at `written` is stale at `date`: more than the limit behind it, or (the
// clock was set back) more than the limit ahead of it. Exactly the limit is not stale.
bool isStale(Date written, Date date);
inline bool isStale(const SharedSnapshot& snapshot, Date date) { return isStale(snapshot.written, date); }

// Whether the snapshot is the one a reader falls back to: nothing was ever published, or it could not
// be read. Widgets then ask the user to open the app rather than report what the machine lacks.
bool isMissing(const SharedSnapshot& snapshot);

// The published estimate brought forward to `date`: the times already reached are cleared (an end of
// discharge takes its likely range with it); everything else stays as published.
Estimate agedEstimate(const SharedSnapshot& snapshot, Date date);

// What a stale snapshot's estimate is shown as: its state, level and hold, marked stale, without any
// time, power or charge-control status. A published "no battery" stays as it is; the empty snapshot's
// placeholder is marked stale like any other, so no widget claims that the machine has no battery
// before the app has said so.
Estimate staleEstimate(const SharedSnapshot& snapshot);

// The address a click on any widget opens: the app's panel.
const std::string& panelURL();

}  // namespace WidgetSnapshot
}  // namespace avrine
