/*
 * Plays a controller whose keys, values and faults are set from code. call() looks for an injected
 * fault first and otherwise lets server_ answer from its key table. Handlers of writable keys hold
 * no current value: they share one WritableKeys, which keeps hex text in the state file, in a
 * pending batch or in memory. A batch runs from beginWrites() through the writes to endWrites(),
 * which reports whether they were stored. Faults are guarded by m_, the writable values by the
 * mutex in WritableKeys.
 */
#include "platform/smc/sim_smc.h"

#include <algorithm>
#include <cstdio>

#include "shared/smc/smc_block.h"
#include "shared/smc/smc_values.h"

namespace avrine {

namespace {

// Two lowercase digits per byte, so 0x0A gives "0a". WritableKeys::end compares such texts as
// strings, so the form must stay the same from write to write.
std::string toHex(std::span<const std::uint8_t> bytes) {
  std::string out;
  char buf[3];
  for (auto b : bytes) {
    std::snprintf(buf, sizeof buf, "%02x", static_cast<unsigned>(b));
    out += buf;
  }
  return out;
}

// Takes either letter case: "2F" and "2f" both give 47. An odd length or any other character
// refuses the whole text, while an empty text gives no bytes.
std::optional<std::vector<std::uint8_t>> fromHex(const std::string& text) {
  if (text.size() % 2) return std::nullopt;
  auto nibble = [](char c) -> int {
    if (c >= '0' && c <= '9') return c - '0';
    if (c >= 'a' && c <= 'f') return c - 'a' + 10;
    if (c >= 'A' && c <= 'F') return c - 'A' + 10;
    return -1;
  };
  std::vector<std::uint8_t> out;
  for (std::size_t i = 0; i < text.size(); i += 2) {
    const int hi = nibble(text[i]), lo = nibble(text[i + 1]);
    if (hi < 0 || lo < 0) return std::nullopt;
    out.push_back(static_cast<std::uint8_t>(hi << 4 | lo));
  }
  return out;
}

// A writable key of the simulated machine, kept by the machine's WritableKeys. A missing or malformed
// entry reads as the key's default.
class SimWritableKey : public SMCKeyHandler {
 public:
  SimWritableKey(std::string key, std::string type, std::vector<std::uint8_t> defaultValue,
                 std::shared_ptr<SimSMC::WritableKeys> keys)
      : key_(std::move(key)), type_(std::move(type)), default_(std::move(defaultValue)), keys_(std::move(keys)) {}
  std::string dataType() const override { return type_; }
  // The default's length is the key's size, and read() also holds stored values to it.
  std::uint32_t dataSize() const override { return static_cast<std::uint32_t>(default_.size()); }

  Value read() override;
  std::uint8_t write(std::span<const std::uint8_t> bytes) override;

 private:
  std::string key_;
  std::string type_;
  std::vector<std::uint8_t> default_;
  std::shared_ptr<SimSMC::WritableKeys> keys_;
};

}  // namespace

// The writable keys' values: in the state file's "smc" section when there is a state file (another
// process may have written it; the file keeps what it parsed while the file is unchanged), else in
// memory. Between beginWrites and endWrites, writes wait here and reads see them.
class SimSMC::WritableKeys {
 public:
  explicit WritableKeys(const std::optional<SimStateFile>& file) : file_(file) {}

  std::optional<std::string> read(const std::string& key) {
    std::lock_guard l(m_);
    if (auto it = pending_.find(key); it != pending_.end()) return it->second;
    if (!file_) {
      auto it = memory_.find(key);
      return it == memory_.end() ? std::nullopt : std::optional(it->second);
    }
    auto value = file_->smcValue(key);
    // An empty text counts as no entry, so the key falls back to its default.
    if (value.empty()) return std::nullopt;
    return value;
  }

  bool write(const std::string& key, std::string hex) {
    std::lock_guard l(m_);
    // Tested before batching_: without a state file a write takes effect at once, even inside a
    // batch, and pending_ stays empty.
    if (!file_) {
      memory_[key] = std::move(hex);
      return true;
    }
    if (batching_) {
      // Success here means only that the write is queued; a failure to store it shows in end(). A
      // second write to the same key replaces the first.
      pending_[key] = std::move(hex);
      return true;
    }
    return store({{key, std::move(hex)}});
  }

  // A key (re)added: in memory it starts from its default again.
  void added(const std::string& key) {
    // Only the memory copy is dropped. A value in the state file outlives re-adding its key.
    std::lock_guard l(m_);
    memory_.erase(key);
  }

  void begin() {
    std::lock_guard l(m_);
    batching_ = true;
  }

  bool end() {
    std::lock_guard l(m_);
    batching_ = false;
    // Emptied before storing, so that after a failed store later reads show what the file holds
    // and not the lost writes.
    auto writes = std::exchange(pending_, {});
    const auto stored = [this](const auto& write) { return file_->smcValue(write.first) == write.second; };
    // If the file already holds "01000000" for CHTE and that is the only write, it is left
    // untouched; one differing key stores the whole batch. An empty batch also ends here, which
    // keeps file_ from being used when there is none.
    if (std::ranges::all_of(writes, stored)) return true;
    return store(writes);
  }

 private:
  bool store(const std::map<std::string, std::string>& writes) {
    return file_->update([&](nlohmann::json& state) {
      // Indexing a JSON value such as a number or array by name would throw, so anything but an
      // object is replaced. In an existing section the other keys are kept.
      if (!state.contains("smc") || !state["smc"].is_object()) state["smc"] = nlohmann::json::object();
      for (const auto& [key, hex] : writes) state["smc"][key] = hex;
    });
  }

  std::optional<SimStateFile> file_;
  std::mutex m_;
  bool batching_ = false;
  std::map<std::string, std::string> pending_;
  std::map<std::string, std::string> memory_;
};

namespace {

// Always succeeds. A stored "01" for the four-byte CHTE decodes to one byte, fails the size test
// and reads as the default.
SMCKeyHandler::Value SimWritableKey::read() {
  if (auto hex = keys_->read(key_)) {
    auto bytes = fromHex(*hex);
    if (bytes && bytes->size() == default_.size()) return Value{smc_result::success, std::move(*bytes)};
  }
  return Value{smc_result::success, default_};
}

std::uint8_t SimWritableKey::write(std::span<const std::uint8_t> bytes) {
  return keys_->write(key_, toHex(bytes)) ? smc_result::success : smc_result::keyNotWritable;
}

// The number is hexadecimal: the twenty "Tp" sensors end at 19, which is "Tp13".
std::string hexPair(int i) {
  char buf[3];
  std::snprintf(buf, sizeof buf, "%02x", i);
  return buf;
}

}  // namespace

// stateFile_ is declared before writable_ and so is initialised first; here it is empty, which
// selects the memory store.
SimSMC::SimSMC(Table table) : writable_(std::make_shared<WritableKeys>(stateFile_)) {
  if (table == Table::standard) addStandardKeys();
}

SimSMC::SimSMC(std::filesystem::path stateFile, Table table) : SimSMC(SimStateFile(std::move(stateFile)), table) {}

// writable_ must be built from the member, since the parameter has been moved from by then. This
// too relies on the declaration order in the class.
SimSMC::SimSMC(SimStateFile stateFile, Table table)
    : stateFile_(std::move(stateFile)), writable_(std::make_shared<WritableKeys>(stateFile_)) {
  if (table == Table::standard) addStandardKeys();
}

void SimSMC::beginWrites() { writable_->begin(); }

bool SimSMC::endWrites() { return writable_->end(); }

void SimSMC::afterWrites() {
  if (stateFile_) stateFile_->releaseReplaced();
}

void SimSMC::addStandardKeys() {
  // Many CPU and GPU sensors, as on a large laptop chip, so that the reader's thinning has work to do.
  for (int i = 0; i < 20; ++i) setFloat("Tp" + hexPair(i), 48.0f + static_cast<float>((i * 7) % 13));
  for (int i = 0; i < 4; ++i) setFloat("Te" + hexPair(i), 44.0f + static_cast<float>(i));
  for (int i = 0; i < 10; ++i) setFloat("Tg" + hexPair(i), 40.0f + static_cast<float>((i * 3) % 7));
  setFloat("TH0a", 36.5f);
  setFloat("TH0b", 38.0f);
  setFloat("TB0T", 30.5f);
  setFloat("TB1T", 30.0f);
  setFloat("TB2T", 30.25f);
  // Sensors of no component, and a CPU-looking key of another type: discovery passes over them.
  setFloat("TaLP", 33.0f);
  setFloat("Ts0P", 31.0f);
  setKey("TpXS", "sp78", {0x30, 0x00});
  // Matches the two fans set below, F0 and F1; change them together.
  setKey("FNum", "ui8 ", {2});
  setFloat("F0Ac", 1850.0f);
  setFloat("F0Mn", 1200.0f);
  setFloat("F0Mx", 5800.0f);
  setFloat("F1Ac", 1925.0f);
  setFloat("F1Mn", 1200.0f);
  setFloat("F1Mx", 6200.0f);
  // These zeros are defaults, and their count sets each key's size. A valid entry in the state
  // file takes precedence.
  setWritableKey("CHTE", "ui32", {0, 0, 0, 0});
  setWritableKey("CH0B", "hex_", {0});
  setWritableKey("CH0C", "hex_", {0});
  setWritableKey("CHIE", "hex_", {0});
  setWritableKey("ACLC", "ui8 ", {0});
}

std::int32_t SimSMC::open() {
  std::lock_guard l(m_);
  if (openFailure_) return *openFailure_;
  open_ = true;
  return kSmcSuccess;
}

void SimSMC::close() { open_ = false; }

std::int32_t SimSMC::call(std::uint32_t selector, const SMCCallBlock& input, SMCCallBlock& output) {
  // Counts every attempt, including those refused because the controller is closed or a fault is
  // set.
  ++calls_;
  if (!open_) return kSmcNotOpen;
  const SMCBlockReader in(input);
  {
    std::lock_guard l(m_);
    // Fails the call itself and leaves output untouched, unlike the refusals below.
    if (callFailure_) return *callFailure_;
    std::optional<std::uint8_t> refused;
    // This command asks by position, so it is matched against the index faults; other commands are
    // matched by key name. A key at a failing index can still be read by name.
    if (in.command() == static_cast<std::uint8_t>(SMCCommand::keyAtIndex)) {
      if (auto it = indexFailures_.find(in.index()); it != indexFailures_.end()) refused = it->second;
    } else if (auto it = keyFailures_.find(smcKeyText(in.key())); it != keyFailures_.end()) {
      refused = it->second;
    }
    if (refused) {
      // A refusal travels in the block: the call returns kSmcSuccess, and output is the request
      // with its result byte set, for example 0x86 after failKey("CHTE", 0x86).
      output = input;
      SMCBlockView(output).setResult(*refused);
      return kSmcSuccess;
    }
  }
  // m_ is released by now, so a handler may itself call failKey or the other fault setters without
  // deadlock.
  return server_.answer(selector, input, output);
}

void SimSMC::setFloat(const std::string& key, float value) { setKey(key, "flt ", encodeFlt(value)); }

// Replaces whatever handler the key had, a writable one included.
void SimSMC::setKey(const std::string& key, const std::string& dataType, std::vector<std::uint8_t> value) {
  server_.set(key, std::make_shared<StoredKey>(dataType, std::move(value)));
}

void SimSMC::setWritableKey(const std::string& key, const std::string& dataType,
                            std::vector<std::uint8_t> defaultValue) {
  writable_->added(key);
  server_.set(key, std::make_shared<SimWritableKey>(key, dataType, std::move(defaultValue), writable_));
}

void SimSMC::setHandler(const std::string& key, std::shared_ptr<SMCKeyHandler> handler) {
  server_.set(key, std::move(handler));
}

void SimSMC::removeKey(const std::string& key) { server_.remove(key); }

void SimSMC::failOpen(std::optional<std::int32_t> statusCode) {
  std::lock_guard l(m_);
  openFailure_ = statusCode;
}

void SimSMC::failCalls(std::optional<std::int32_t> statusCode) {
  std::lock_guard l(m_);
  callFailure_ = statusCode;
}

// Faults are kept apart from the key table: one may name a key that does not exist, and it then
// hides the "not found" answer. Removing a key does not clear its fault.
void SimSMC::failKey(const std::string& key, std::optional<std::uint8_t> result) {
  std::lock_guard l(m_);
  if (result) {
    keyFailures_[key] = *result;
  } else {
    keyFailures_.erase(key);
  }
}

// Bound to the position and not to the key found there, so it stays with the index when the table
// changes.
void SimSMC::failIndex(std::uint32_t index, std::optional<std::uint8_t> result) {
  std::lock_guard l(m_);
  if (result) {
    indexFailures_[index] = *result;
  } else {
    indexFailures_.erase(index);
  }
}

}  // namespace avrine
