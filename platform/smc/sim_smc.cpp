#include "platform/smc/sim_smc.h"

#include <cstdio>

#include "shared/smc/smc_block.h"
#include "shared/smc/smc_values.h"

namespace avrine {

namespace {

std::string toHex(std::span<const std::uint8_t> bytes) {
  std::string out;
  char buf[3];
  for (auto b : bytes) {
    std::snprintf(buf, sizeof buf, "%02x", static_cast<unsigned>(b));
    out += buf;
  }
  return out;
}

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

// A writable key of the simulated machine: in the state file's "smc" section when there is a state
// file (read anew on every call, since another process may have written it), else in memory. A missing
// or malformed entry reads as the key's default.
class SimWritableKey : public SMCKeyHandler {
 public:
  SimWritableKey(std::string key, std::string type, std::vector<std::uint8_t> defaultValue,
                 const std::optional<SimStateFile>& file)
      : key_(std::move(key)), type_(std::move(type)), default_(std::move(defaultValue)), memory_(default_) {
    if (file) file_.emplace(file->path());
  }
  std::string dataType() const override { return type_; }
  std::uint32_t dataSize() const override { return static_cast<std::uint32_t>(default_.size()); }

  Value read() override {
    if (!file_) {
      std::lock_guard l(m_);
      return Value{smc_result::success, memory_};
    }
    const auto state = file_->read();
    const auto smc = state.find("smc");
    if (smc != state.end() && smc->is_object()) {
      const auto entry = smc->find(key_);
      if (entry != smc->end() && entry->is_string()) {
        auto bytes = fromHex(entry->get<std::string>());
        if (bytes && bytes->size() == default_.size()) return Value{smc_result::success, std::move(*bytes)};
      }
    }
    return Value{smc_result::success, default_};
  }

  std::uint8_t write(std::span<const std::uint8_t> bytes) override {
    if (!file_) {
      std::lock_guard l(m_);
      memory_.assign(bytes.begin(), bytes.end());
      return smc_result::success;
    }
    const std::string hex = toHex(bytes);
    const bool ok = file_->update([&](nlohmann::json& state) {
      if (!state.contains("smc") || !state["smc"].is_object()) state["smc"] = nlohmann::json::object();
      state["smc"][key_] = hex;
    });
    return ok ? smc_result::success : smc_result::keyNotWritable;
  }

 private:
  std::string key_;
  std::string type_;
  std::vector<std::uint8_t> default_;
  std::optional<SimStateFile> file_;
  std::mutex m_;
  std::vector<std::uint8_t> memory_;
};

std::string twoHex(int i) {
  char buf[3];
  std::snprintf(buf, sizeof buf, "%02x", i);
  return buf;
}

}  // namespace

SimSMC::SimSMC(Table table) {
  if (table == Table::standard) addStandardKeys();
}

SimSMC::SimSMC(std::filesystem::path stateFile, Table table) : stateFile_(std::in_place, std::move(stateFile)) {
  if (table == Table::standard) addStandardKeys();
}

void SimSMC::addStandardKeys() {
  // Many CPU and GPU sensors, as on a large laptop chip, so that the reader's thinning has work to do.
  for (int i = 0; i < 20; ++i) setFloat("Tp" + twoHex(i), 48.0f + static_cast<float>((i * 7) % 13));
  for (int i = 0; i < 4; ++i) setFloat("Te" + twoHex(i), 44.0f + static_cast<float>(i));
  for (int i = 0; i < 10; ++i) setFloat("Tg" + twoHex(i), 40.0f + static_cast<float>((i * 3) % 7));
  setFloat("TH0a", 36.5f);
  setFloat("TH0b", 38.0f);
  setFloat("TB0T", 30.5f);
  setFloat("TB1T", 30.0f);
  setFloat("TB2T", 30.25f);
  // Sensors of no component, and a CPU-looking key of another type: discovery passes over them.
  setFloat("TaLP", 33.0f);
  setFloat("Ts0P", 31.0f);
  setKey("TpXS", "sp78", {0x30, 0x00});
  setKey("FNum", "ui8 ", {2});
  setFloat("F0Ac", 1850.0f);
  setFloat("F0Mn", 1200.0f);
  setFloat("F0Mx", 5800.0f);
  setFloat("F1Ac", 1925.0f);
  setFloat("F1Mn", 1200.0f);
  setFloat("F1Mx", 6200.0f);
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
  return kIOReturnSuccess;
}

void SimSMC::close() { open_ = false; }

std::int32_t SimSMC::call(std::uint32_t selector, const SMCCallBlock& input, SMCCallBlock& output) {
  ++calls_;
  if (!open_) return kIOReturnNotOpen;
  const SMCBlockReader in(input);
  {
    std::lock_guard l(m_);
    if (callFailure_) return *callFailure_;
    std::optional<std::uint8_t> refused;
    if (in.command() == static_cast<std::uint8_t>(SMCCommand::keyAtIndex)) {
      if (auto it = indexFailures_.find(in.index()); it != indexFailures_.end()) refused = it->second;
    } else if (auto it = keyFailures_.find(smcKeyText(in.key())); it != keyFailures_.end()) {
      refused = it->second;
    }
    if (refused) {
      output = input;
      SMCBlockView(output).setResult(*refused);
      return kIOReturnSuccess;
    }
  }
  return server_.answer(selector, input, output);
}

void SimSMC::setFloat(const std::string& key, float value) { setKey(key, "flt ", encodeFlt(value)); }

void SimSMC::setKey(const std::string& key, const std::string& dataType, std::vector<std::uint8_t> value) {
  server_.set(key, std::make_shared<StoredKey>(dataType, std::move(value)));
}

void SimSMC::setWritableKey(const std::string& key, const std::string& dataType,
                            std::vector<std::uint8_t> defaultValue) {
  server_.set(key, std::make_shared<SimWritableKey>(key, dataType, std::move(defaultValue), stateFile_));
}

void SimSMC::setHandler(const std::string& key, std::shared_ptr<SMCKeyHandler> handler) {
  server_.set(key, std::move(handler));
}

void SimSMC::removeKey(const std::string& key) { server_.remove(key); }

void SimSMC::failOpen(std::optional<std::int32_t> kernReturn) {
  std::lock_guard l(m_);
  openFailure_ = kernReturn;
}

void SimSMC::failCalls(std::optional<std::int32_t> kernReturn) {
  std::lock_guard l(m_);
  callFailure_ = kernReturn;
}

void SimSMC::failKey(const std::string& key, std::optional<std::uint8_t> result) {
  std::lock_guard l(m_);
  if (result) {
    keyFailures_[key] = *result;
  } else {
    keyFailures_.erase(key);
  }
}

void SimSMC::failIndex(std::uint32_t index, std::optional<std::uint8_t> result) {
  std::lock_guard l(m_);
  if (result) {
    indexFailures_[index] = *result;
  } else {
    indexFailures_.erase(index);
  }
}

}  // namespace avrine
