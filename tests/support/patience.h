#pragma once

#include <chrono>

namespace avrine::test {

// How long a test waits for another thread or process before it calls the other side stuck. It only
// keeps a broken test from hanging: the suite runs in parallel under the sanitizers on machines that
// are busy with other work, where a healthy answer can take many seconds, so it is far longer than
// anything should ever take.
inline constexpr std::chrono::seconds kPatience{120};
// The same, for interfaces that take their time limit in seconds.
inline constexpr double kPatienceSeconds = std::chrono::duration<double>(kPatience).count();

}  // namespace avrine::test
