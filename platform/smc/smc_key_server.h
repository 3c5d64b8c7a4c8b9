#pragma once

#include <cstdint>
#include <functional>
#include <map>
#include <memory>
#include <mutex>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "shared/smc/smc_transport.h"

namespace avrine {

// One key that a transport answers for: its data type and size, its value, and what a write does.
class SMCKeyHandler {
 public:
  struct Value {
    std::uint8_t result = smc_result::success;  // non-zero: the read is refused with this result
    std::vector<std::uint8_t> bytes;
  };

  virtual ~SMCKeyHandler() = default;
  virtual std::string dataType() const = 0;  // four characters
  virtual std::uint32_t dataSize() const = 0;
  virtual Value read() = 0;
  // Called only with exactly dataSize() bytes. Returns the result code; read-only keys refuse.
  virtual std::uint8_t write(std::span<const std::uint8_t> bytes);
};

// A key whose value lives in memory. Writable or read-only; thread-safe.
class StoredKey : public SMCKeyHandler {
 public:
  StoredKey(std::string dataType, std::vector<std::uint8_t> value, bool writable = false);
  std::string dataType() const override { return type_; }
  std::uint32_t dataSize() const override { return size_; }
  Value read() override;
  std::uint8_t write(std::span<const std::uint8_t> bytes) override;
  void set(std::vector<std::uint8_t> value);  // a new value of the same size

 private:
  std::string type_;
  std::uint32_t size_;
  bool writable_;
  std::mutex m_;
  std::vector<std::uint8_t> value_;
};

// A key answered by functions (live sensors, keys that act on the system). Without a write function the
// key is read-only.
class FunctionKey : public SMCKeyHandler {
 public:
  FunctionKey(std::string dataType, std::uint32_t dataSize, std::function<Value()> read,
              std::function<std::uint8_t(std::span<const std::uint8_t>)> write = {});
  std::string dataType() const override { return type_; }
  std::uint32_t dataSize() const override { return size_; }
  Value read() override { return read_(); }
  std::uint8_t write(std::span<const std::uint8_t> bytes) override;

 private:
  std::string type_;
  std::uint32_t size_;
  std::function<Value()> read_;
  std::function<std::uint8_t(std::span<const std::uint8_t>)> write_;
};

// Answers parameter blocks from an ordered table of keys, the way the controller does: key information,
// reads, writes and key-by-index. "#KEY" is always the first key and holds the number of keys (itself
// included) as a 4-byte unsigned number, most significant byte first. A key that is not in the table
// answers result 0x84; a write whose size differs from the key's answers 0x87. Thread-safe.
class SMCKeyServer {
 public:
  SMCKeyServer() = default;
  SMCKeyServer(const SMCKeyServer&) = delete;
  SMCKeyServer& operator=(const SMCKeyServer&) = delete;

  // Adds a key at the end of the index order, or replaces the handler of a key already in the table.
  // The key must be four printable ASCII characters.
  void set(const std::string& key, std::shared_ptr<SMCKeyHandler> handler);
  bool remove(std::string_view key);
  std::shared_ptr<SMCKeyHandler> find(std::string_view key) const;
  // Every key in index order, "#KEY" first.
  std::vector<std::string> keys() const;

  // Answers one call of the structure method.
  std::int32_t answer(std::uint32_t selector, const SMCCallBlock& input, SMCCallBlock& output) const;

 private:
  std::shared_ptr<SMCKeyHandler> handlerAt(std::uint32_t index, std::string& key) const;
  mutable std::mutex m_;
  std::vector<std::string> order_;  // index order, without "#KEY"
  std::map<std::string, std::shared_ptr<SMCKeyHandler>, std::less<>> handlers_;
};

}  // namespace avrine
