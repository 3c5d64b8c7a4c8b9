#pragma once

#include <cstdint>
#include <functional>

#include "shared/core/observable.h"

namespace avrine {

// When the main window reloads its model: keyed by the monitor's revision while the window is visible
// and by -1 while it is hidden, the reload runs when the window is first shown while visible, when it
// becomes visible again and after every history write while it is visible; while hidden, nothing runs.
// Main thread only.
class ModelReloadTask {
 public:
  ModelReloadTask(Observable<bool>& isVisible, Observable<std::int64_t>& revision, std::function<void()> reload);
  ModelReloadTask(const ModelReloadTask&) = delete;
  ModelReloadTask& operator=(const ModelReloadTask&) = delete;

  // The view is shown for the first time; later calls do nothing.
  void start();
  std::int64_t identity() const;

 private:
  void identityMayHaveChanged();
  void run();

  Observable<bool>& isVisible_;
  Observable<std::int64_t>& revision_;
  std::function<void()> reload_;
  bool started_ = false;
  std::int64_t identity_ = -1;
  Subscription visibleSub_, revisionSub_;
};

}  // namespace avrine
