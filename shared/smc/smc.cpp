/*
 * Talks to the controller through a transport: each operation builds a request block, sends it
 * through SMC::call and decodes the block that comes back. SMC::call checks both the transport's
 * status and the result byte, so the other methods decode successful answers only. Opening happens
 * in the SMC constructor, which openSMCOnce turns into a null result on failure and SMCConnection
 * delays until first use.
 */
#include "shared/smc/smc.h"

#include <algorithm>

namespace avrine {

namespace {

std::vector<std::uint8_t> firstBytes(const SMCCallBlock& out, std::uint32_t size) {
  const auto bytes = SMCBlockReader(out).bytes();
  // The size may come from the controller or a caller, so it is capped at the value area: 40
  // yields 32 bytes, 0 an empty vector.
  const std::size_t n = std::min<std::size_t>(size, bytes.size());
  return std::vector<std::uint8_t>(bytes.begin(), bytes.begin() + static_cast<std::ptrdiff_t>(n));
}

}  // namespace

SMC::SMC(std::shared_ptr<SMCTransport> transport) : transport_(std::move(transport)) {
  if (!transport_) throw SMCError::open(kSmcNotFound);
  // Throwing here means the destructor does not run, so close() is not called after a refused
  // open.
  if (const std::int32_t kr = transport_->open(); kr != kSmcSuccess) throw SMCError::open(kr);
}

SMC::~SMC() { transport_->close(); }

std::uint32_t SMC::codeOf(std::string_view key) {
  const auto code = smcKeyCode(key);
  if (!code) throw SMCError::badKey(std::string(key));
  return *code;
}

SMCCallBlock SMC::call(const SMCCallBlock& input, std::string_view keyText) const {
  SMCCallBlock output{};
  if (const std::int32_t kr = transport_->call(kSMCStructSelector, input, output); kr != kSmcSuccess)
    throw SMCError::call(kr);
  // Checked after the status code, because the result byte is an answer only when the call itself
  // went through.
  if (const std::uint8_t result = SMCBlockReader(output).result(); result != smc_result::success)
    throw SMCError::smc(std::string(keyText), result);
  return output;
}

SMCKeyInfo SMC::readKeyInfo(std::string_view key) const {
  const auto out = call(makeSMCRequest(SMCCommand::readKeyInfo, codeOf(key)), key);
  const SMCBlockReader r(out);
  return SMCKeyInfo{r.dataSize(), smcKeyText(r.dataType())};
}

std::vector<std::uint8_t> SMC::read(std::string_view key) const { return read(key, readKeyInfo(key).dataSize); }

std::vector<std::uint8_t> SMC::read(std::string_view key, std::uint32_t size) const {
  const auto out = call(makeSMCRequest(SMCCommand::readBytes, codeOf(key), size), key);
  return firstBytes(out, size);
}

std::string SMC::keyAtIndex(std::uint32_t index) const {
  // Key code 0 is sent here, so the index stands in for the key name in errors: index 7 gives
  // "#7".
  std::string name = "#";  // appended: g++ 12 warns falsely (-Wrestrict) about "#" + std::string at -O2
  name += std::to_string(index);
  const auto out = call(makeSMCRequest(SMCCommand::keyAtIndex, 0, 0, index), name);
  return smcKeyText(SMCBlockReader(out).key());
}

void SMC::writeBytes(std::string_view key, std::span<const std::uint8_t> value) const {
  const std::uint32_t code = codeOf(key);
  // Must precede the request, since setBytes would silently cut a longer value while the data size
  // still gave its full length.
  if (value.size() > smc_block::bytesSize)
    throw SMCError::sizeMismatch(std::string(key), smc_block::bytesSize, static_cast<std::int64_t>(value.size()));
  call(makeSMCRequest(SMCCommand::writeBytes, code, static_cast<std::uint32_t>(value.size()), 0, value), key);
}

std::unique_ptr<SMC> openSMCOnce(std::shared_ptr<SMCTransport> transport) {
  try {
    return std::make_unique<SMC>(std::move(transport));
  } catch (const SMCError&) {
    return nullptr;
  }
}

SMCConnection::SMCConnection(std::shared_ptr<SMCTransport> transport) : transport_(std::move(transport)) {}

SMC& SMCConnection::get() {
  std::lock_guard l(m_);
  // If the constructor throws, smc_ stays null, and the next get() tries again with the same
  // transport.
  if (!smc_) smc_ = std::make_unique<SMC>(transport_);
  return *smc_;
}

bool SMCConnection::isOpen() const {
  std::lock_guard l(m_);
  return smc_ != nullptr;
}

}  // namespace avrine
