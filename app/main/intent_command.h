#pragma once

#include <filesystem>
#include <ostream>

#include "platform/intents/intent.h"

namespace avrine {

// `avrine do`: hands the action to the running app over its instance socket and prints its answer. With no
// app at all it says so at once; an app that is starting is given up to 3 s to listen. Prints the answer
// sentence on `out` (with `json`, the answer, value and titles as one JSON line) and returns 0, or the
// failure ("Avrine isn’t running. Open it and try again." when no app runs) on `err` (with `json`, as a
// JSON line with its "error" on `out`) and returns 1.
// How long the command waits for the app's answer: as long as any action of the app may take.
double intentAnswerPatience();

int runIntentCommand(const IntentRequest& request, bool json, std::ostream& out, std::ostream& err,
                     const std::filesystem::path& socketPath);

}  // namespace avrine
