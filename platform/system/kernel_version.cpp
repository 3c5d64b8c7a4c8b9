/*
 * Cuts the version out of the kernel's release text by keeping leading digits and single dots, and
 * falls back to "0" when no digit leads.
 */
#include "platform/system/kernel_version.h"

#include <sys/utsname.h>

#include <cctype>

namespace avrine {

std::string kernelVersionOf(const std::string& release) {
  std::string out;
  for (char c : release) {
    // A repeated dot ends the scan: "6..1" gives "6".
    if (std::isdigit(static_cast<unsigned char>(c)) || (c == '.' && !out.empty() && out.back() != '.'))
      out += c;
    else
      break;
  }
  while (!out.empty() && out.back() == '.') out.pop_back();
  return out.empty() ? "0" : out;
}

std::string runningKernelVersion() {
  utsname u{};
  if (::uname(&u) != 0) return "0";
  return kernelVersionOf(u.release);
}

}  // namespace avrine
