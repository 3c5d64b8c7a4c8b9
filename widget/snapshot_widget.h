#pragma once

#include <functional>
#include <memory>
#include <utility>

#include "shared/core/clock.h"
#include "shared/records/shared_snapshot.h"
#include "widget/snapshot_reader.h"
#include "widget/widget_api.h"

namespace avrine::widgets {

// What every widget's sample starts from: written now, on battery at 60 % with a limit of 80 %.
inline SharedSnapshot sampleOnBattery(Date now) {
  SharedSnapshot s;
  s.written = now;
  s.historyUpdated = now;
  s.estimate.state = PowerState::discharging;
  s.estimate.fraction = 0.6;
  s.estimate.targetPercent = 80;
  return s;
}

// A widget that shows the published snapshot as it stands. Its placeholder is its sample; in the
// gallery it shows the sample where the published snapshot lacks what the widget shows, so the
// picture there is never an empty card; its timeline is one entry, the snapshot now, asked again
// after `reloadAfter()` seconds. `E` is the widget's entry: a `widgets::Entry` with a `snapshot`.
template <class E>
class SnapshotWidget : public Widget {
 public:
  static std::shared_ptr<E> entry(Date date, SharedSnapshot snapshot) {
    auto e = std::make_shared<E>();
    e->date = date;
    e->snapshot = std::move(snapshot);
    return e;
  }

  std::shared_ptr<const Entry> placeholder(Date now, const nlohmann::json&) const override {
    return entry(now, sample(now));
  }

  std::shared_ptr<const Entry> snapshot(const Context& context, const nlohmann::json&) const override {
    const Date now = context.clock->now();
    SharedSnapshot s = WidgetSnapshot::load(context.appGroup);
    if (context.preview && !shows(s, now)) s = sample(now);
    return entry(now, std::move(s));
  }

  Timer timeline(const Context& context, const nlohmann::json&, std::function<void(Timeline)> done) const override {
    const Date now = context.clock->now();
    done({{entry(now, WidgetSnapshot::load(context.appGroup))}, now + reloadAfter()});
    return {};
  }

 protected:
  virtual SharedSnapshot sample(Date now) const = 0;
  // Whether the published snapshot has what this widget shows at `now`.
  virtual bool shows(const SharedSnapshot& published, Date now) const = 0;
  virtual double reloadAfter() const = 0;
};

}  // namespace avrine::widgets
