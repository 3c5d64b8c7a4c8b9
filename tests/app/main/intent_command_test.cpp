#include "app/main/intent_command.h"

#include <gtest/gtest.h>

#include "app/charge/charge_controller.h"
#include "app/core/app_intents.h"

namespace avrine::test_intent_command {
namespace {

// `avrine do` waits as long as the app may take to answer: a charge action waits for the running app,
// then for the helper to take its change (the app's own test holds its actions to that). Giving up
// earlier would report "Avrine didn't answer" for a change that then happens.
TEST(IntentCommand, WaitsAsLongAsTheAppMayTakeToAnswer) {
  EXPECT_GE(intentAnswerPatience(), AppIntents::longestAnswer(ChargeController::kCallTimeout));
}

}  // namespace
}  // namespace avrine::test_intent_command
