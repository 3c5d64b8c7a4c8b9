#pragma once

#include <atomic>
#include <cstdint>
#include <filesystem>
#include <map>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <vector>

#include "platform/simstate/sim_state.h"
#include "platform/smc/smc_key_server.h"
#include "shared/smc/smc_transport.h"

namespace avrine {

// The simulated machine's controller: a key table with data types, sizes and values.
//
// The standard table holds CPU ("Tp", "Te"), GPU ("Tg"), SSD ("TH0") and battery ("TB") temperatures
// and two fans (speed "F<n>Ac", minimum "F<n>Mn", maximum "F<n>Mx") as "flt " values, a few keys that the
// sensor discovery must pass over, and the writable keys: charge inhibit CHTE (4 bytes) or CH0B and CH0C
// (1 byte each), adapter CHIE and charge light ACLC. The writable keys live in the simulated machine's
// state file (section "smc", lowercase hex), so that a write made by the helper daemon in its own process
// reaches the simulated battery of the app; without a state file they live in memory.
//
// Keys it lacks answer result 0x84, writes of the wrong size 0x87, writes to read-only keys 0x86. Faults
// can be injected for tests.
class SimSMC : public SMCTransport {
 public:
  enum class Table { standard, empty };

  // Writable keys kept in memory.
  explicit SimSMC(Table table = Table::standard);
  // Writable keys kept in the state file at `stateFile` (created on the first write).
  explicit SimSMC(std::filesystem::path stateFile, Table table = Table::standard);
  explicit SimSMC(SimStateFile stateFile, Table table = Table::standard);

  std::int32_t open() override;
  void close() override;
  std::int32_t call(std::uint32_t selector, const SMCCallBlock& input, SMCCallBlock& output) override;
  // With a state file, the writes in between are stored in one change of the file, and none when they
  // leave every key as the file holds it.
  void beginWrites() override;
  bool endWrites() override;
  void afterWrites() override;

  // The key table.
  std::vector<std::string> keys() const { return server_.keys(); }
  // Sets a read-only "flt " value (a sensor), adding the key when missing.
  void setFloat(const std::string& key, float value);
  // Adds or replaces a read-only key with its data type and value (the value's length is its size).
  void setKey(const std::string& key, const std::string& dataType, std::vector<std::uint8_t> value);
  // Adds or replaces a writable key kept with the others (state file or memory), with its default value.
  void setWritableKey(const std::string& key, const std::string& dataType, std::vector<std::uint8_t> defaultValue);
  // Adds or replaces a key with a handler of the caller's.
  void setHandler(const std::string& key, std::shared_ptr<SMCKeyHandler> handler);
  void removeKey(const std::string& key);

  // Fault injection. Each stays in force until cleared with nullopt.
  void failOpen(std::optional<std::int32_t> statusCode);                     // open() answers this
  void failCalls(std::optional<std::int32_t> statusCode);                    // every call answers this status code
  void failKey(const std::string& key, std::optional<std::uint8_t> result);  // every command on the key
  void failIndex(std::uint32_t index, std::optional<std::uint8_t> result);   // key-at-index at that index

  bool isOpen() const { return open_; }
  int callCount() const { return calls_; }
  const std::optional<SimStateFile>& stateFile() const { return stateFile_; }

  class WritableKeys;

 private:
  void addStandardKeys();
  std::optional<SimStateFile> stateFile_;
  std::shared_ptr<WritableKeys> writable_;
  SMCKeyServer server_;
  std::atomic<bool> open_{false};
  std::atomic<int> calls_{0};
  mutable std::mutex m_;
  std::optional<std::int32_t> openFailure_;
  std::optional<std::int32_t> callFailure_;
  std::map<std::string, std::uint8_t> keyFailures_;
  std::map<std::uint32_t, std::uint8_t> indexFailures_;
};

}  // namespace avrine
