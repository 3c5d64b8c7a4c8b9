#pragma once

#include <memory>
#include <string>
#include <string_view>

namespace avrine {

enum class LogLevel { debug, info, notice, error, fault };

// Where log lines go. Backends live in platform/log (journal, standard error, captured for tests).
class LogSink {
 public:
  virtual ~LogSink() = default;
  virtual void write(LogLevel level, std::string_view subsystem, std::string_view category,
                     std::string_view message) = 0;
};

// A logger for one category. Messages are short lower-case texts such as "charge control: held".
// The sink is process-wide; set it once at start (standard error until then).
class Logger {
 public:
  explicit Logger(std::string category, std::string subsystem = AVRINE_APP_ID);

  // The app's logger (category "avrine"), the helper client's ("helper-client") and the daemon's ("helper").
  static Logger& app();
  static Logger& helperClient();
  static Logger& helper();

  static void setSink(std::shared_ptr<LogSink> sink);
  static std::shared_ptr<LogSink> sink();

  void debug(std::string_view m) const { log(LogLevel::debug, m); }
  void info(std::string_view m) const { log(LogLevel::info, m); }
  void notice(std::string_view m) const { log(LogLevel::notice, m); }
  void error(std::string_view m) const { log(LogLevel::error, m); }
  void fault(std::string_view m) const { log(LogLevel::fault, m); }
  void log(LogLevel level, std::string_view m) const;

  const std::string& category() const { return category_; }
  const std::string& subsystem() const { return subsystem_; }

 private:
  std::string category_;
  std::string subsystem_;
};

const char* toString(LogLevel level);

}  // namespace avrine
