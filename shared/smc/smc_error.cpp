/*
 * Builds the client's errors, one factory per failure case. Each factory sets the case, then the
 * payload, and calls describe() last, which composes the message once from those fields. The
 * payload fields a case does not use keep their defaults, which lets equality compare all of them
 * without looking at the case.
 */
#include "shared/smc/smc_error.h"

#include <cstdio>

#include "shared/smc/smc_transport.h"

namespace avrine {

SMCError SMCError::badKey(std::string key) {
  SMCError e(Case::badKey);
  e.key_ = std::move(key);
  e.describe();
  return e;
}

SMCError SMCError::open(std::int32_t statusCode) {
  SMCError e(Case::open);
  e.statusCode_ = statusCode;
  // Has to follow the payload assignment: describe() reads statusCode_, and an earlier call would
  // put 0 into the message.
  e.describe();
  return e;
}

SMCError SMCError::call(std::int32_t statusCode) {
  SMCError e(Case::call);
  e.statusCode_ = statusCode;
  e.describe();
  return e;
}

SMCError SMCError::smc(std::string key, std::uint8_t result) {
  SMCError e(Case::smc);
  e.key_ = std::move(key);
  e.result_ = result;
  e.describe();
  return e;
}

SMCError SMCError::notAllowed(std::string key, std::string value) {
  SMCError e(Case::notAllowed);
  e.key_ = std::move(key);
  e.value_ = std::move(value);
  e.describe();
  return e;
}

SMCError SMCError::sizeMismatch(std::string key, std::uint32_t expected, std::int64_t got) {
  SMCError e(Case::sizeMismatch);
  e.key_ = std::move(key);
  e.expected_ = expected;
  e.got_ = got;
  e.describe();
  return e;
}

bool SMCError::isKeyNotFound() const { return case_ == Case::smc && result_ == smc_result::keyNotFound; }

// The description is left out because it follows entirely from the case and payload compared here.
bool SMCError::operator==(const SMCError& o) const {
  return case_ == o.case_ && key_ == o.key_ && value_ == o.value_ && statusCode_ == o.statusCode_ &&
         result_ == o.result_ && expected_ == o.expected_ && got_ == o.got_;
}

void SMCError::describe() {
  switch (case_) {
    case Case::badKey: description_ = "invalid SMC key " + key_; break;
    case Case::open:
      description_ = "cannot open the battery controller (status " + std::to_string(statusCode_) + ")";
      break;
    case Case::call:
      description_ = "battery controller call failed (status " + std::to_string(statusCode_) + ")";
      break;
    case Case::smc:
      // A missing key gets its own wording, since it tells the user about the machine and not
      // about a failed operation.
      if (result_ == smc_result::keyNotFound) {
        description_ = key_ + ": key not present on this system";
      } else {
        char hex[8];
        // A result byte needs at most two hex digits plus the terminator, so it fits the buffer.
        // There is no zero padding: 0x86 prints as "0x86", 5 as "0x5".
        std::snprintf(hex, sizeof hex, "%x", static_cast<unsigned>(result_));
        description_ = key_ + ": SMC result 0x" + hex;
      }
      break;
    case Case::notAllowed: description_ = key_ + "=" + value_ + " is not on the write allowlist"; break;
    case Case::sizeMismatch:
      // An expected size of 2 and a value of 4 bytes end the message with "key is 2 bytes, value
      // is 4".
      description_ = key_ + ": key is " + std::to_string(expected_) + " bytes, value is " + std::to_string(got_);
      break;
  }
}

}  // namespace avrine
