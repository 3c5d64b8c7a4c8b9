#pragma once

#include <filesystem>
#include <functional>
#include <memory>
#include <string>

#include "platform/widgets/widget_reload.h"

namespace avrine {

// The app's signal to the running widget host. Requests go out in order on a thread of their own, so
// the main thread never waits for a busy host; each first runs `beforeSignal` (the app flushes the
// app-group store there, so that the host finds the snapshot the reload is for in the file). When no
// host listens, nothing happens (each request tries once). Thread-safe; the destructor sends what is
// still queued. Threads: it answers nothing; only `beforeSignal` runs on its thread, so what it does
// must be thread-safe (the app-group store's flush is).
class SocketWidgetHost final : public WidgetHost {
 public:
  static constexpr double kAnswerTimeout = 2;

  explicit SocketWidgetHost(std::filesystem::path socket = WidgetReload::socketPath(),
                            std::function<void()> beforeSignal = {});
  ~SocketWidgetHost() override;
  SocketWidgetHost(const SocketWidgetHost&) = delete;
  SocketWidgetHost& operator=(const SocketWidgetHost&) = delete;

  void reloadAllTimelines() override;
  void reloadTimelines(const std::string& kind) override;

  // Blocks until every request made before the call has been sent or dropped.
  void drain();

 private:
  struct Worker;
  std::shared_ptr<Worker> worker_;
};

}  // namespace avrine
