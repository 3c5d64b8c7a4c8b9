/*
 * Reads the published snapshot and applies the rules about its age. load() turns each failure it
 * meets into the empty snapshot, which isMissing() recognises by comparing whole values. The two
 * estimate functions return changed copies and leave the snapshot as it was.
 */
#include "widget/snapshot_reader.h"

#include <cmath>
#include <string_view>

#include "platform/defaults/defaults.h"

namespace avrine::WidgetSnapshot {

SharedSnapshot load(const Defaults* appGroup) {
  if (!appGroup) return SharedSnapshot::empty();
  const std::optional<DefaultsValue> value = appGroup->value(SharedSnapshot::kDefaultsKey);
  const Data* data = value ? std::get_if<Data>(&*value) : nullptr;
  if (!data) return SharedSnapshot::empty();
  const std::string_view text(reinterpret_cast<const char*>(data->data()), data->size());
  return SharedSnapshot::decode(text).value_or(SharedSnapshot::empty());
}

bool isStale(Date written, Date date) {
  const double age = date - written;
  // A date that cannot be compared (not finite) is as good as no date.
  if (!std::isfinite(age)) return true;
  return std::abs(age) > kStaleLimit;
}

bool isMissing(const SharedSnapshot& snapshot) { return snapshot == SharedSnapshot::empty(); }

// A time equal to `date` counts as reached. The three times are checked separately, so a passed 80
// % mark leaves a later full time in place.
Estimate agedEstimate(const SharedSnapshot& snapshot, Date date) {
  Estimate e = snapshot.estimate;
  if (e.until && *e.until <= date) {
    e.until.reset();
    e.rangeStart.reset();
    e.rangeEnd.reset();
  }
  if (e.to80 && *e.to80 <= date) e.to80.reset();
  if (e.full && *e.full <= date) e.full.reset();
  return e;
}

// Starts from a fresh Estimate and copies chosen fields, so a field added to Estimate stays at its
// default here until it is copied too.
Estimate staleEstimate(const SharedSnapshot& snapshot) {
  const Estimate& published = snapshot.estimate;
  if (published.state == PowerState::noBattery && !isMissing(snapshot)) return published;
  Estimate e;
  e.state = published.state;
  e.settling = false;
  e.stale = true;
  e.fraction = published.fraction;
  e.beyondDay = false;
  e.holdPercent = published.holdPercent;
  e.targetPercent = 80;
  e.displayPercent = published.displayPercent;
  return e;
}

const std::string& panelURL() {
  static const std::string url = "avrine://panel";
  return url;
}

}  // namespace avrine::WidgetSnapshot
