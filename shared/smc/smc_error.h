#pragma once

#include <cstdint>
#include <exception>
#include <string>

namespace avrine {

// Every failure of the controller client. Each value carries the text shown to the user and put into the
// helper's replies; two errors are equal when their case and payload are equal.
class SMCError : public std::exception {
 public:
  enum class Case { badKey, open, call, smc, notAllowed, sizeMismatch };

  // The key is not four printable ASCII characters; no call was made.
  static SMCError badKey(std::string key);
  // The controller is missing (kSmcNotFound) or the connection could not be opened.
  static SMCError open(std::int32_t statusCode);
  // The structure-method call itself failed.
  static SMCError call(std::int32_t statusCode);
  // The call went through but the controller answered a non-zero result.
  static SMCError smc(std::string key, std::uint8_t result);
  // A write whose key and value are not on the helper's write allowlist (value as lowercase hex).
  static SMCError notAllowed(std::string key, std::string value);
  // A write whose value length differs from the key's data size.
  static SMCError sizeMismatch(std::string key, std::uint32_t expected, std::int64_t got);

  Case kind() const { return case_; }
  const std::string& key() const { return key_; }          // badKey, smc, notAllowed, sizeMismatch
  std::int32_t statusCode() const { return statusCode_; }  // open, call
  std::uint8_t result() const { return result_; }          // smc
  const std::string& value() const { return value_; }      // notAllowed
  std::uint32_t expected() const { return expected_; }     // sizeMismatch
  std::int64_t got() const { return got_; }                // sizeMismatch

  // The controller lacks the key (result 0x84).
  bool isKeyNotFound() const;

  const std::string& description() const { return description_; }
  const char* what() const noexcept override { return description_.c_str(); }

  bool operator==(const SMCError& other) const;

 private:
  explicit SMCError(Case c) : case_(c) {}
  void describe();

  Case case_;
  std::string key_;
  std::string value_;
  std::int32_t statusCode_ = 0;
  std::uint8_t result_ = 0;
  std::uint32_t expected_ = 0;
  std::int64_t got_ = 0;
  std::string description_;
};

}  // namespace avrine
