/*
 * Routes log lines from every Logger to one process-wide sink. Logger::log takes a shared pointer
 * to the current sink under gSinkMutex and writes after releasing it, so a sink replaced meanwhile
 * stays alive until that write ends. Writes can therefore overlap, and a sink has to do its own
 * locking.
 */
#include "shared/core/logger.h"

#include <atomic>
#include <cstdio>
#include <mutex>

namespace avrine {

namespace {

class FallbackSink final : public LogSink {
 public:
  void write(LogLevel level, std::string_view subsystem, std::string_view category, std::string_view message) override {
    std::lock_guard l(m_);
    // The views need not end in a null byte, so each is printed with an explicit length.
    std::fprintf(stderr, "%.*s[%.*s] %s: %.*s\n", int(subsystem.size()), subsystem.data(), int(category.size()),
                 category.data(), toString(level), int(message.size()), message.data());
  }

 private:
  std::mutex m_;
};

std::mutex gSinkMutex;
// Callers hold gSinkMutex while they use the returned reference.
std::shared_ptr<LogSink>& sinkSlot() {
  static std::shared_ptr<LogSink> s = std::make_shared<FallbackSink>();
  return s;
}

}  // namespace

const char* toString(LogLevel level) {
  switch (level) {
    case LogLevel::debug: return "debug";
    case LogLevel::info: return "info";
    case LogLevel::notice: return "notice";
    case LogLevel::error: return "error";
    case LogLevel::fault: return "fault";
  }
  return "?";
}

Logger::Logger(std::string category, std::string subsystem)
    : category_(std::move(category)), subsystem_(std::move(subsystem)) {}

Logger& Logger::app() {
  static Logger l("avrine");
  return l;
}
Logger& Logger::helperClient() {
  static Logger l("helper-client");
  return l;
}
Logger& Logger::helper() {
  static Logger l("helper", AVRINE_HELPER_ID);
  return l;
}

void Logger::setSink(std::shared_ptr<LogSink> sink) {
  std::lock_guard l(gSinkMutex);
  // A null sink brings back standard error, so the slot is never empty and log can dereference it
  // unchecked.
  sinkSlot() = sink ? std::move(sink) : std::make_shared<FallbackSink>();
}

std::shared_ptr<LogSink> Logger::sink() {
  std::lock_guard l(gSinkMutex);
  return sinkSlot();
}

void Logger::log(LogLevel level, std::string_view m) const { sink()->write(level, subsystem_, category_, m); }

}  // namespace avrine
