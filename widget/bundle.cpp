/*
 * Gathers the widgets and the two controls behind one Bundle object. Control values are worked out
 * from the app group on each request, and the gallery's sample is pieced together from the samples
 * of the single widgets. bundle() hands out the one instance, which owns the widgets.
 */
#include "widget/bundle.h"

#include "shared/core/clock.h"
#include "shared/l10n/l10n.h"
#include "widget/accessories_widget.h"
#include "widget/battery_widget.h"
#include "widget/controls.h"
#include "widget/health_widget.h"
#include "widget/network_widget.h"
#include "widget/power_widget.h"
#include "widget/snapshot_reader.h"
#include "widget/thermals_widget.h"

namespace avrine::widgets {

namespace {

class AvrineWidgetBundle final : public Bundle {
 public:
  std::vector<const Widget*> widgets() const override {
    // Pointers to the members below: the bundle keeps ownership, and callers must not delete them.
    return {&battery_, &thermals_, &components_, &accessories_, &network_, &health_, &power_};
  }
  std::vector<Control> controls() const override {
    return {
        {Controls::kChargeControlKind, L10n::tr("Charge Limit"), L10n::tr("Turns Avrine’s Charge Control on or off.")},
        {Controls::kTimeLeftKind, L10n::tr("Battery Time Left"),
         L10n::tr("Shows until when the battery lasts. Opens Avrine.")}};
  }
  std::optional<ControlValue> controlValue(std::string_view kind, const Context& context) const override {
    // The switch state is read from the app group even in a preview; the time left has a preview
    // text of its own. An unknown kind gives no value.
    if (kind == Controls::kChargeControlKind) {
      const bool on = Controls::chargeControlOn(context.appGroup);
      return ControlValue{on, L10n::tr("Charge Limit"), Controls::chargeControlSymbol(on)};
    }
    if (kind == Controls::kTimeLeftKind) {
      const Date now = context.clock->now();
      const std::string text = context.preview ? Controls::timeLeftPreview(now)
                                               : Controls::timeLeftValue(WidgetSnapshot::load(context.appGroup), now);
      return ControlValue{false, text, "battery.75percent"};
    }
    return std::nullopt;
  }
  std::string sampleSnapshot(Date now) const override {
    SharedSnapshot s = BatteryWidget::sampleSnapshot(now);
    const SharedSnapshot thermals = ThermalsWidget::sampleSnapshot(now);
    s.load = thermals.load;
    s.thermals = thermals.thermals;
    s.health = HealthWidget::sampleSnapshot(now).health;
    // Relies on the health sample being set by the line before, as the optional is not checked.
    s.health->adapterWatts = 96;
    s.network = NetworkWidget::sampleSnapshot(now).network;
    s.accessories = AccessoriesWidget::sampleSnapshot(now).accessories;
    // The power widget's eight hours with an hour on the charger; the level falls along the way.
    s.recent = PowerWidget::sampleSnapshot(now).recent;
    // Replaces just the levels and keeps the dates. The point at index 10, for example, gets 0.95
    // - 0.033 = 0.917.
    for (std::size_t i = 0; i < s.recent.size(); ++i) s.recent[i].fraction = 0.95 - 0.0033 * double(i);
    // With this set, BatteryWidget::share() divides by 2400 J and not by the apps' sum: the
    // sample's first app, at 900 J, shows 0.375 instead of 0.53.
    s.batteryJoules = 2400;
    return s.encode();
  }
  void setLocale(std::optional<std::string> localeId) override { L10n::setCurrentLocale(std::move(localeId)); }
  void setResourceDirectory(const std::string& folder) override { L10n::setResourceDirectory(folder); }

 private:
  BatteryWidget::Widget battery_;
  ThermalsWidget::Widget thermals_;
  ThermalsWidget::ComponentsWidget components_;
  AccessoriesWidget::Widget accessories_;
  NetworkWidget::Widget network_;
  HealthWidget::Widget health_;
  PowerWidget::Widget power_;
};

}  // namespace

// Built on the first call and kept until the program ends, so the pointers from widgets() stay
// valid between calls.
Bundle& bundle() {
  static AvrineWidgetBundle b;
  return b;
}

}  // namespace avrine::widgets
