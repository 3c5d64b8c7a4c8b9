/*
 * Answers one SMC parameter block by finding the key it names and letting that key's handler
 * supply the type, size, value or write result. The table is a map for lookup by name plus a
 * vector for index order, and both change together under one mutex. answer() holds that mutex only
 * during the lookup; the shared_ptr it receives keeps the handler alive even if another thread
 * replaces or removes the key meanwhile.
 */
#include "platform/smc/smc_key_server.h"

#include <algorithm>
#include <stdexcept>

#include "shared/smc/smc_block.h"
#include "shared/smc/smc_values.h"

namespace avrine {

std::uint8_t SMCKeyHandler::write(std::span<const std::uint8_t>) { return smc_result::keyNotWritable; }

// Members initialise in declaration order, so size_ reads value.size() before value_ moves the
// vector away.
StoredKey::StoredKey(std::string dataType, std::vector<std::uint8_t> value, bool writable)
    : type_(std::move(dataType)),
      size_(static_cast<std::uint32_t>(value.size())),
      writable_(writable),
      value_(std::move(value)) {}

SMCKeyHandler::Value StoredKey::read() {
  std::lock_guard l(m_);
  return Value{smc_result::success, value_};
}

std::uint8_t StoredKey::write(std::span<const std::uint8_t> bytes) {
  if (!writable_) return smc_result::keyNotWritable;
  std::lock_guard l(m_);
  value_.assign(bytes.begin(), bytes.end());
  return smc_result::success;
}

void StoredKey::set(std::vector<std::uint8_t> value) {
  std::lock_guard l(m_);
  // A value of another size is dropped and the old one stays, which keeps size_ true without
  // locking dataSize().
  if (value.size() == size_) value_ = std::move(value);
}

FunctionKey::FunctionKey(std::string dataType, std::uint32_t dataSize, std::function<Value()> read,
                         std::function<std::uint8_t(std::span<const std::uint8_t>)> write)
    : type_(std::move(dataType)), size_(dataSize), read_(std::move(read)), write_(std::move(write)) {}

std::uint8_t FunctionKey::write(std::span<const std::uint8_t> bytes) {
  return write_ ? write_(bytes) : smc_result::keyNotWritable;
}

namespace {

constexpr std::string_view kKeyCountKey = "#KEY";

// "#KEY" itself, answered from the table's size at the moment of the call.
class KeyCountKey : public SMCKeyHandler {
 public:
  // The count is fixed here, so a handler held across a later set() or remove() still reports the
  // old number.
  explicit KeyCountKey(std::uint32_t count) : count_(count) {}
  std::string dataType() const override { return "ui32"; }
  std::uint32_t dataSize() const override { return 4; }
  Value read() override { return Value{smc_result::success, encodeUnsigned(count_, 4)}; }

 private:
  std::uint32_t count_;
};

}  // namespace

void SMCKeyServer::set(const std::string& key, std::shared_ptr<SMCKeyHandler> handler) {
  // "#KEY" is refused because lookups generate it; a stored one would never be reached by name and
  // would be counted twice.
  if (!smcKeyCode(key) || key == kKeyCountKey || !handler) throw std::invalid_argument("bad SMC key " + key);
  std::lock_guard l(m_);
  auto [it, added] = handlers_.insert_or_assign(key, std::move(handler));
  // A replaced key keeps its index, and order_ never holds duplicates.
  if (added) order_.push_back(key);
}

bool SMCKeyServer::remove(std::string_view key) {
  std::lock_guard l(m_);
  auto it = handlers_.find(key);
  if (it == handlers_.end()) return false;
  handlers_.erase(it);
  // The search always hits, since set() fills both containers under the lock. Later keys move down
  // one index.
  order_.erase(std::find(order_.begin(), order_.end(), key));
  return true;
}

std::shared_ptr<SMCKeyHandler> SMCKeyServer::find(std::string_view key) const {
  std::lock_guard l(m_);
  if (key == kKeyCountKey) return std::make_shared<KeyCountKey>(static_cast<std::uint32_t>(order_.size() + 1));
  auto it = handlers_.find(key);
  return it == handlers_.end() ? nullptr : it->second;
}

std::vector<std::string> SMCKeyServer::keys() const {
  std::lock_guard l(m_);
  std::vector<std::string> out{std::string(kKeyCountKey)};
  out.insert(out.end(), order_.begin(), order_.end());
  return out;
}

std::shared_ptr<SMCKeyHandler> SMCKeyServer::handlerAt(std::uint32_t index, std::string& key) const {
  std::lock_guard l(m_);
  if (index == 0) {
    key = kKeyCountKey;
    return std::make_shared<KeyCountKey>(static_cast<std::uint32_t>(order_.size() + 1));
  }
  // Index 0 has returned above, so the subtraction cannot wrap. With three stored keys, index 3
  // gives order_[2] and index 4 gives null.
  if (index - 1 >= order_.size()) return nullptr;
  key = order_[index - 1];
  return handlers_.find(key)->second;
}

std::int32_t SMCKeyServer::answer(std::uint32_t selector, const SMCCallBlock& input, SMCCallBlock& output) const {
  if (selector != kSMCStructSelector) return kSmcUnsupported;
  // Starting from a copy of the request means fields not set below, such as the data bytes of a
  // refused read, keep the request's contents.
  output = input;
  SMCBlockView out(output);
  const SMCBlockReader in(input);

  if (in.command() == static_cast<std::uint8_t>(SMCCommand::keyAtIndex)) {
    std::string key;
    if (!handlerAt(in.index(), key)) {
      out.setResult(smc_result::keyIndexRange);
    } else {
      out.setKey(*smcKeyCode(key));
      out.setResult(smc_result::success);
    }
    return kSmcSuccess;
  }

  const auto handler = find(smcKeyText(in.key()));
  if (!handler) {
    // The call itself still succeeds; key errors travel only in the block's result field.
    out.setResult(smc_result::keyNotFound);
    return kSmcSuccess;
  }
  switch (static_cast<SMCCommand>(in.command())) {
    case SMCCommand::readKeyInfo:
      out.setDataSize(handler->dataSize());
      out.setDataType(smcKeyCode(handler->dataType()).value_or(0));
      out.setResult(smc_result::success);
      break;
    case SMCCommand::readBytes: {
      const auto value = handler->read();
      out.setResult(value.result);
      if (value.result == smc_result::success) out.setBytes(value.bytes);
      break;
    }
    case SMCCommand::writeBytes:
      // The second test keeps first() within the block's data area when a key declares more bytes
      // than a block carries.
      if (in.dataSize() != handler->dataSize() || in.dataSize() > smc_block::bytesSize) {
        out.setResult(smc_result::keySizeMismatch);
      } else {
        out.setResult(handler->write(in.bytes().first(in.dataSize())));
      }
      break;
    default: out.setResult(smc_result::badCommand); break;
  }
  return kSmcSuccess;
}

}  // namespace avrine
