#include "app/main/diagnose.h"

namespace avrine {

nlohmann::json diagnose(const CommandLine&) {
  nlohmann::json out = nlohmann::json::object();
  out["version"] = AVRINE_VERSION;
  return out;
}

}  // namespace avrine
