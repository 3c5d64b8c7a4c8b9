/*
 * Supplies the values of the two controls: the charge switch from the app group's defaults, and
 * the time left from a snapshot, worded like the battery widget's headline.
 */
#include "widget/controls.h"

#include <variant>

#include "platform/defaults/defaults.h"
#include "shared/l10n/l10n.h"
#include "shared/texts/status_text.h"
#include "widget/compact_texts.h"
#include "widget/snapshot_reader.h"

namespace avrine::Controls {

// No group, no stored value or a value that is not a bool all read as off.
bool chargeControlOn(const Defaults* appGroup) {
  if (!appGroup) return false;
  const auto value = appGroup->value(kChargeControlOnKey);
  const bool* on = value ? std::get_if<bool>(&*value) : nullptr;
  return on && *on;
}

std::string chargeControlSymbol(bool on) { return on ? "bolt.batteryblock.fill" : "bolt.batteryblock"; }

// Names the clock time, not a duration, where the estimate has an end.
std::string timeLeftValue(const SharedSnapshot& snapshot, Date now) {
  const Estimate e = WidgetSnapshot::isStale(snapshot, now) ? WidgetSnapshot::staleEstimate(snapshot)
                                                            : WidgetSnapshot::agedEstimate(snapshot, now);
  return compactEstimateText(e, now, true);
}

// A made-up end three hours ahead: 17:05 when it is 14:05.
std::string timeLeftPreview(Date now) { return L10n::tr("Until %@", {StatusText::clockTime(now + 10800)}); }

}  // namespace avrine::Controls
