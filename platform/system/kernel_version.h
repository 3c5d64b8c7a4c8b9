#pragma once

#include <string>

namespace avrine {

// The running kernel's version as major.minor.patch ("6.1.0" of "6.1.0-18-amd64"), the version an
// update's minimum system version is compared with; "0" when it cannot be read.
std::string runningKernelVersion();
// The dotted numbers at the start of a kernel release text.
std::string kernelVersionOf(const std::string& release);

}  // namespace avrine
