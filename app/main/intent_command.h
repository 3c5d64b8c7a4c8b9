#pragma once

#include <filesystem>
#include <ostream>

#include "platform/intents/intent.h"

namespace avrine {

// `avrine do`: hands the action to the running app over its instance socket, waiting up to 3 s for the app
// to listen and then for its answer. Prints the answer sentence on `out` (with `json`, the answer, value
// and titles as one JSON line) and returns 0, or prints the failure on `err` and returns 1 ("Avrine isn't
// running. Open it and try again." when no app listens).
int runIntentCommand(const IntentRequest& request, bool json, std::ostream& out, std::ostream& err,
                     const std::filesystem::path& socketPath);

}  // namespace avrine
