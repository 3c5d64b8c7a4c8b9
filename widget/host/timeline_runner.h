#pragma once

#include <functional>
#include <memory>
#include <nlohmann/json.hpp>
#include <optional>

#include "shared/core/run_loop.h"
#include "widget/widget_api.h"

namespace avrine {

// One placed widget's timeline: asks the provider for it, shows each entry when its date comes and
// asks again at the timeline's reload date or when told to. Between those it runs a single one-shot
// timer for the next of them, so an idle widget wakes only at its entries' dates. Main thread only.
class TimelineRunner {
 public:
  using Show = std::function<void(const std::shared_ptr<const widgets::Entry>&)>;

  // Asks for the first timeline at once.
  TimelineRunner(const widgets::Widget& widget, nlohmann::json configuration, widgets::Context context, Show show);
  TimelineRunner(const TimelineRunner&) = delete;
  TimelineRunner& operator=(const TimelineRunner&) = delete;

  // Drops the timeline being made, if any, and asks for a new one.
  void reload();
  void setConfiguration(nlohmann::json configuration);

  const widgets::Widget& widget() const { return widget_; }
  const nlohmann::json& configuration() const { return configuration_; }
  // The entry shown; none until the first timeline came.
  std::shared_ptr<const widgets::Entry> current() const { return current_; }
  const std::optional<widgets::Timeline>& timeline() const { return timeline_; }
  // When the runner wakes next: an entry's date or the reload date; none while a timeline is made.
  std::optional<Date> nextWake() const { return nextWake_; }
  // The timelines asked for so far.
  int requests() const { return requests_; }

  // How late a wake may come: entries are shown at most this late, so wakes of several widgets coalesce.
  static constexpr double kTolerance = 1;
  // The shortest time between two timelines that the runner asks for on its own.
  static constexpr double kMinimumReload = 60;

 private:
  void received(widgets::Timeline timeline);
  void advance();

  const widgets::Widget& widget_;
  nlohmann::json configuration_;
  widgets::Context context_;
  Show show_;
  std::optional<widgets::Timeline> timeline_;
  std::shared_ptr<const widgets::Entry> current_;
  std::optional<Date> nextWake_;
  Timer request_;
  Timer wake_;
  int requests_ = 0;
  Date lastRequest_;
  // Set while the runner lives: a timeline that arrives after it is gone is dropped.
  std::shared_ptr<bool> alive_ = std::make_shared<bool>(true);
};

}  // namespace avrine
