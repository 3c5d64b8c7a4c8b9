#pragma once

#include <sys/types.h>

#include <asio/io_context.hpp>
#include <filesystem>
#include <memory>
#include <optional>
#include <string>
#include <thread>
#include <vector>

#include "platform/ipc/frame.h"
#include "platform/ipc/ipc.h"

namespace avrine {

// Serves an IpcService on a Unix-domain stream socket. Every connection is checked before anything is
// read from it: the kernel's credentials of the peer (SO_PEERCRED) against the requirement; a refused
// peer gets one error frame (id 0, ipc_error::codeSigningRequirement) and is closed.
class UnixSocketListener {
 public:
  struct Options {
    std::filesystem::path path;
    PeerRequirement requirement;
    mode_t mode = 0660;
    std::optional<gid_t> group;  // the socket's group, so that the allowed user can reach it
    std::uint32_t maxBodySize = ipc_frame::maxBodySize;
  };

  // `service` must outlive the listener, and the io_context both; after close() the service is never
  // called again.
  UnixSocketListener(asio::io_context& io, Options options, IpcService& service);
  ~UnixSocketListener();
  UnixSocketListener(const UnixSocketListener&) = delete;
  UnixSocketListener& operator=(const UnixSocketListener&) = delete;

  // Creates the socket and starts accepting. None on success, else why it failed. A stale socket file
  // at the path is replaced; a live listener there is not.
  std::optional<std::string> listen();
  // Stops accepting and closes every connection. Callable from any thread, more than once.
  void close();

 private:
  struct Impl;
  std::shared_ptr<Impl> impl_;
};

// A client connection to a UnixSocketListener. It connects on the first call, and again on the first
// call after the peer went away (interruption). Completion handlers run on the io_context's threads.
// The io_context must outlive the connection.
class UnixSocketConnection final : public IpcConnection {
 public:
  UnixSocketConnection(asio::io_context& io, std::filesystem::path path, PeerRequirement requirement = {},
                       std::uint32_t maxBodySize = ipc_frame::maxBodySize);
  ~UnixSocketConnection() override;  // invalidates

  void call(std::string selector, nlohmann::json arguments, std::function<void(IpcResult)> done) override;
  void setInterruptionHandler(std::function<void()> handler) override;
  void setInvalidationHandler(std::function<void()> handler) override;
  void invalidate() override;

 private:
  struct Impl;
  std::shared_ptr<Impl> impl_;
};

// An io_context run by a few threads of its own, for clients and tests.
class IoThreads {
 public:
  explicit IoThreads(int count = 1);
  ~IoThreads();  // stops and joins
  IoThreads(const IoThreads&) = delete;
  IoThreads& operator=(const IoThreads&) = delete;

  asio::io_context& context() { return *io_; }
  void stop();

 private:
  std::unique_ptr<asio::io_context> io_;
  std::shared_ptr<void> guard_;
  std::vector<std::thread> threads_;
};

}  // namespace avrine
