/*
 * Keeps reload requests in one list under a mutex, in the order in which callers got the lock.
 * reloads() returns a copy, so later requests or a clear() do not change what a reader holds.
 */
#include "platform/widgets/widget_host.h"
#include "shared/core/logger.h"

namespace avrine {

void RecordingWidgetHost::reloadAllTimelines() {
  Logger::app().debug("widgets: reload all timelines");
  std::lock_guard l(m_);
  reloads_.emplace_back(kAllKinds);
}

void RecordingWidgetHost::reloadTimelines(const std::string& kind) {
  Logger::app().debug("widgets: reload " + kind);
  std::lock_guard l(m_);
  reloads_.push_back(kind);
}

std::vector<std::string> RecordingWidgetHost::reloads() const {
  std::lock_guard l(m_);
  return reloads_;
}

void RecordingWidgetHost::clear() {
  std::lock_guard l(m_);
  reloads_.clear();
}

}  // namespace avrine
