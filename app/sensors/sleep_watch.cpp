#include "app/sensors/sleep_watch.h"

namespace avrine {

SleepWatch::SleepWatch(Defaults& defaults) : defaults_(defaults) {}

void SleepWatch::observe(const Reading& reading) { lastReading_ = reading; }

}  // namespace avrine
