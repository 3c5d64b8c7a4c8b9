/*
 * Folds visibility and revision into one key and runs the reload when that key changes.
 */
#include "app/ui/window/frame/model_reload.h"

namespace avrine {

ModelReloadTask::ModelReloadTask(Observable<bool>& isVisible, Observable<std::int64_t>& revision,
                                 std::function<void()> reload)
    : isVisible_(isVisible), revision_(revision), reload_(std::move(reload)) {
  visibleSub_ = isVisible_.subscribe([this](bool) { identityMayHaveChanged(); });
  revisionSub_ = revision_.subscribe([this](std::int64_t) { identityMayHaveChanged(); });
}

std::int64_t ModelReloadTask::identity() const { return isVisible_.value() ? revision_.value() : -1; }

void ModelReloadTask::start() {
  if (started_) return;
  started_ = true;
  identity_ = identity();
  run();
}

void ModelReloadTask::identityMayHaveChanged() {
  // With revision 7 loaded, hiding gives -1. Writes up to 9 leave it there, and showing the window
  // again gives 9, so one reload covers them all.
  if (!started_ || identity() == identity_) return;
  identity_ = identity();
  run();
}

void ModelReloadTask::run() {
  if (isVisible_.value() && reload_) reload_();
}

}  // namespace avrine
