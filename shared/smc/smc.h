#pragma once

#include <cstdint>
#include <memory>
#include <mutex>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "shared/smc/smc_transport.h"
#include "shared/smc/smc_block.h"
#include "shared/smc/smc_error.h"

namespace avrine {

// What command 9 tells about a key.
struct SMCKeyInfo {
  std::uint32_t dataSize = 0;
  std::string dataType;  // four characters, e.g. "flt "
  bool operator==(const SMCKeyInfo&) const = default;
};

// One open connection to the system management controller. Every failure is thrown as an SMCError and no
// call is ever retried: callers decide what a failure means.
//
// The object holds no mutable state once constructed and every call builds its own blocks, so one
// connection may be used from several threads at once (the transport's call() is thread-safe).
class SMC {
 public:
  // Opens the connection through `transport`; throws SMCError::open with the transport's status code.
  explicit SMC(std::shared_ptr<SMCTransport> transport);
  // Closes the connection.
  ~SMC();
  SMC(const SMC&) = delete;
  SMC& operator=(const SMC&) = delete;

  // Data size and type of a key (command 9).
  SMCKeyInfo readKeyInfo(std::string_view key) const;
  // A key's value: its key information first, then command 5 with the size found; the first
  // min(size, 32) value bytes.
  std::vector<std::uint8_t> read(std::string_view key) const;
  // A key's value read with a size the caller knows (one call instead of two); the first min(size, 32)
  // value bytes.
  std::vector<std::uint8_t> read(std::string_view key, std::uint32_t size) const;
  // The key at an index of the controller's key list (command 8). Errors name the key "#<index>".
  std::string keyAtIndex(std::uint32_t index) const;
  // Command 6 with the value's length as the data size. Only the helper writes, after checking its
  // allowlist and the key's size; a value longer than the 32-byte value area is refused as a size mismatch.
  void writeBytes(std::string_view key, std::span<const std::uint8_t> value) const;

  // One structure-method call with a built block. A failing call throws SMCError::call with its kernel
  // return; a non-zero result byte throws SMCError::smc with `keyText` and that result. Returns the output.
  SMCCallBlock call(const SMCCallBlock& input, std::string_view keyText) const;

 private:
  static std::uint32_t codeOf(std::string_view key);
  std::shared_ptr<SMCTransport> transport_;
};

// The app's rule: open once; a failure leaves no connection (null) and is not reported.
std::unique_ptr<SMC> openSMCOnce(std::shared_ptr<SMCTransport> transport);

// The helper's rule: the connection is opened when first needed and kept; after a failed open the next
// request tries again. Thread-safe.
class SMCConnection {
 public:
  explicit SMCConnection(std::shared_ptr<SMCTransport> transport);

  // The open connection, opening it first when needed. Throws SMCError::open when that fails.
  SMC& get();
  bool isOpen() const;

 private:
  std::shared_ptr<SMCTransport> transport_;
  mutable std::mutex m_;
  std::unique_ptr<SMC> smc_;
};

}  // namespace avrine
