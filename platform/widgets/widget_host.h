#pragma once

#include <mutex>
#include <string>
#include <vector>

namespace avrine {

// The host that shows the widgets. The app only ever asks it to rebuild their timelines, because
// the data they draw from (the snapshot in the app-group defaults) changed.
class WidgetHost {
 public:
  virtual ~WidgetHost() = default;
  virtual void reloadAllTimelines() = 0;
  virtual void reloadTimelines(const std::string& kind) = 0;
};

// Keeps every reload request, for tests and for a machine without a widget host. Thread-safe.
class RecordingWidgetHost final : public WidgetHost {
 public:
  // How a reload of every timeline is recorded.
  static constexpr const char* kAllKinds = "*";

  void reloadAllTimelines() override;
  void reloadTimelines(const std::string& kind) override;

  // Every request in order: a kind, or kAllKinds.
  std::vector<std::string> reloads() const;
  void clear();

 private:
  mutable std::mutex m_;
  std::vector<std::string> reloads_;
};

}  // namespace avrine
