#pragma once

#include <atomic>
#include <memory>
#include <thread>

namespace avrine {

// Whether the desktop asks applications to keep motion down (GNOME's "enable-animations" off, as the
// desktop portal's settings tell it). Asked once, on a thread of its own, so that a slow portal never
// holds up the main thread; until the answer is in, motion is allowed.
class MotionPreference {
 public:
  MotionPreference();
  ~MotionPreference();
  MotionPreference(const MotionPreference&) = delete;
  MotionPreference& operator=(const MotionPreference&) = delete;

  bool reduceMotion() const { return reduce_; }

 private:
  std::atomic<bool> reduce_{false};
  std::thread thread_;
};

}  // namespace avrine
