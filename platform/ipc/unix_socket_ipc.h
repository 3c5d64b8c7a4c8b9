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
#include "platform/ipc/peer_check.h"

namespace avrine {

// Serves an IpcService on a Unix-domain stream socket. Every connection is checked before anything is
// read from it: the kernel's credentials of the peer (SO_PEERCRED) against the requirement; a refused
// peer gets one error frame (id 0, ipc_error::codeSigningRequirement) and is closed. What one peer can
// hold is bounded: the connections served at once, the requests of a connection in service, the answers
// it leaves unread, and how long it may stay connected doing nothing.
class UnixSocketListener {
 public:
  struct Options {
    std::filesystem::path path;
    PeerRequirement requirement;
    mode_t mode = 0660;
    std::optional<gid_t> group;  // the socket's group, so that the allowed user can reach it
    std::uint32_t maxBodySize = ipc_frame::maxBodySize;
    // Connections served at once; one more is told so (id 0, ipc_error::invalid) and closed.
    std::size_t maxConnections = 32;
    // A connection that has sent nothing and been sent nothing for this many seconds, with no request of
    // it being served, is closed (a client connects again on its next call). 0: never.
    double idleTimeout = 0;
    // Requests of one connection being served at once; the next frame is read only when one is answered.
    std::size_t maxRequestsInFlight = 64;
    // A connection whose answers wait unsent past this many bytes (a peer that does not read) is closed.
    std::size_t maxUnsentBytes = 256 * 1024;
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

// True when something accepts connections at `path` right now.
bool someoneListens(const std::filesystem::path& path);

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
