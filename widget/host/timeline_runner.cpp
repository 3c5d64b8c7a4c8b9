/*
 * Keeps one widget showing the right entry of its timeline. reload() asks the provider, received()
 * stores the answer, and advance() shows the entry due now and sets one timer, which leads back to
 * advance() or reload().
 */
#include "widget/host/timeline_runner.h"

#include <algorithm>

#include "shared/core/clock.h"

namespace avrine {

TimelineRunner::TimelineRunner(const widgets::Widget& widget, nlohmann::json configuration, widgets::Context context,
                               Show show)
    : widget_(widget), configuration_(std::move(configuration)), context_(std::move(context)), show_(std::move(show)) {
  reload();
}

void TimelineRunner::setConfiguration(nlohmann::json configuration) {
  configuration_ = std::move(configuration);
  reload();
}

void TimelineRunner::reload() {
  wake_.cancel();
  request_.cancel();
  nextWake_.reset();
  ++requests_;
  lastRequest_ = context_.clock->now();
  std::weak_ptr<bool> alive = alive_;
  // A provider may answer before timeline() returns; the answer is then handled after it.
  request_ = widget_.timeline(context_, configuration_, [this, alive](widgets::Timeline t) {
    // An answer arriving after the runner is gone must stop here, before this is used.
    if (alive.expired()) return;
    received(std::move(t));
  });
}

void TimelineRunner::received(widgets::Timeline t) {
  // An empty answer leaves the entry on show as it is.
  if (t.entries.empty()) return;
  timeline_ = std::move(t);
  current_.reset();
  advance();
}

void TimelineRunner::advance() {
  const Date now = context_.clock->now();
  const auto& entries = timeline_->entries;
  // Expects entries in date order. With entries at 10:00, 10:05 and 10:10, at 10:07 the second
  // shows and the timer aims for 10:10, or the reload if sooner. Before 10:00 the first shows.
  std::size_t shown = 0;
  for (std::size_t i = 0; i < entries.size(); ++i)
    if (entries[i]->date <= now) shown = i;
  if (current_ != entries[shown]) {
    current_ = entries[shown];
    show_(current_);
  }
  // A provider that asks to be asked again at once is asked again a minute later, not in a loop.
  const Date reloadAt = std::max(timeline_->reloadAfter, lastRequest_ + kMinimumReload);
  Date next = reloadAt;
  for (std::size_t i = shown + 1; i < entries.size(); ++i) {
    if (entries[i]->date > now) {
      next = std::min(next, entries[i]->date);
      break;
    }
  }
  nextWake_ = next;
  wake_ = context_.loop->oneShot(std::max(0.0, next - now), kTolerance, [this, reloadAt] {
    if (context_.clock->now() >= reloadAt) {
      reload();
    } else {
      advance();
    }
  });
}

}  // namespace avrine
