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
// host listens, or the socket belongs to another user, nothing happens. Thread-safe; the destructor
// sends what is still queued.
class SocketWidgetHost final : public WidgetHost {
 public:
  static constexpr int kAnswerTimeoutMs = 2000;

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

// Sends one message to the host at `socket` and waits up to `answerTimeoutMs` for its answer; true when
// the host took it.
bool signalWidgetHost(const std::filesystem::path& socket, const std::string& message, int answerTimeoutMs);

}  // namespace avrine
