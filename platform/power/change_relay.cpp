#include "platform/power/change_relay.h"

namespace avrine {

ChangeRelay::ChangeRelay(RunLoop& runLoop, std::function<void()> onChange)
    : runLoop_(runLoop), shared_(std::make_shared<Shared>()) {
  shared_->onChange = std::move(onChange);
}

// The queued task holds only a weak reference, so it finds nothing to call after destruction. The
// relay is destroyed on the main thread, where the task runs, so the two never overlap.
ChangeRelay::~ChangeRelay() = default;

void ChangeRelay::notify() {
  if (shared_->queued.exchange(true)) return;
  runLoop_.post([weak = std::weak_ptr<Shared>(shared_)] {
    auto shared = weak.lock();
    if (!shared) return;
    shared->queued.store(false);
    if (shared->onChange) shared->onChange();
  });
}

}  // namespace avrine
