/*
 * Carries framed IPC calls over Unix stream sockets, from both ends. On the listening side,
 * accepted sockets each become a Session on its own strand, which checks the peer, takes a
 * connection slot, then alternates between reading a frame and handing the request to the service;
 * answers queue in an Outbox and are written one at a time. The calling side connects on the first
 * call, matches replies to callbacks by id and reconnects after an interruption. Pending asio
 * operations keep these objects alive, so ending one means closing its socket and cancelling its
 * timers. IoThreads supplies the event loop's threads.
 */
#include "platform/ipc/unix_socket_ipc.h"

#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/un.h>
#include <unistd.h>

#include <algorithm>
#include <asio.hpp>
#include <atomic>
#include <cerrno>
#include <chrono>
#include <cstdio>
#include <cstring>
#include <deque>
#include <map>
#include <mutex>
#include <shared_mutex>
#include <utility>
#include <vector>

namespace avrine {

namespace {

using Socket = asio::local::stream_protocol::socket;
using Endpoint = asio::local::stream_protocol::endpoint;

std::optional<IpcPeer> peerOf(int fd) {
  struct ucred cred {};
  socklen_t len = sizeof cred;
  if (::getsockopt(fd, SOL_SOCKET, SO_PEERCRED, &cred, &len) != 0) return std::nullopt;
  return IpcPeer{cred.pid, cred.uid, cred.gid};
}

// Calls into the service, until the listener closes; after that the service is never called again, even
// by connections whose handlers are still queued.
class ServiceGate {
 public:
  explicit ServiceGate(IpcService& s) : service_(&s) {}
  template <class F>
  void with(F&& f) {
    // Shared, so sessions on different threads can be inside the service at once. The lock is held
    // for the whole call, which lets close() wait for calls under way.
    std::shared_lock l(m_);
    if (service_) f(*service_);
  }
  void close() {
    // Waits until the calls made through with() have returned; closing from inside such a call
    // would therefore wait for itself.
    std::unique_lock l(m_);
    service_ = nullptr;
  }

 private:
  std::shared_mutex m_;
  IpcService* service_;
};

// Writes whole frames one after another; the owner calls it only on its strand.
class Outbox {
 public:
  bool empty() const { return frames_.empty(); }
  void push(std::string frame) {
    bytes_ += frame.size();
    frames_.push_back(std::move(frame));
  }
  // Needs a non-empty queue. The reference handed to a write stays valid while other frames are
  // pushed, as a deque does not move its elements when it grows at the end.
  const std::string& front() const { return frames_.front(); }
  void pop() {
    bytes_ -= frames_.front().size();
    frames_.pop_front();
  }
  // What waits to be written, the frame being written included.
  std::size_t bytes() const { return bytes_; }
  // Forgets the frames and any write in flight: the socket it was writing to is gone, and its
  // completion will be ignored, so a new socket must be free to start writing.
  void clear() {
    frames_.clear();
    bytes_ = 0;
    writing = false;
  }
  // Set from the start of a write until the queue is drained. Frames pushed meanwhile only wait,
  // since two overlapping writes on one stream could mix their bytes.
  bool writing = false;

 private:
  std::deque<std::string> frames_;
  std::size_t bytes_ = 0;
};

std::string seconds(double s) {
  char text[32];
  std::snprintf(text, sizeof text, "%g", s);
  return text;
}

// The connections a listener serves at once.
class ConnectionSlots {
 public:
  explicit ConnectionSlots(std::size_t max) : max_(max) {}
  bool take() {
    std::lock_guard l(m_);
    if (used_ >= max_) return false;
    ++used_;
    return true;
  }
  void give() {
    std::lock_guard l(m_);
    --used_;
  }
  std::size_t max() const { return max_; }

 private:
  std::mutex m_;
  std::size_t used_ = 0;
  const std::size_t max_;
};

}  // namespace

// A trial connection is the test: a socket file left behind by a process that has ended refuses
// it.
bool someoneListens(const std::filesystem::path& path) {
  if (path.native().size() >= sizeof(sockaddr_un::sun_path)) return false;
  const int fd = ::socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0);
  if (fd < 0) return false;
  sockaddr_un addr{};
  addr.sun_family = AF_UNIX;
  std::strncpy(addr.sun_path, path.c_str(), sizeof addr.sun_path - 1);
  const bool live = ::connect(fd, reinterpret_cast<sockaddr*>(&addr), sizeof addr) == 0;
  ::close(fd);
  return live;
}

// ---------------------------------------------------------------------------------------------------
// Listener

namespace {

// One served connection. Its handlers run on the strand of its socket, so its fields need no lock;
// work that comes from another thread is posted or dispatched to that strand before it touches
// them.
class Session : public std::enable_shared_from_this<Session> {
 public:
  using Options = UnixSocketListener::Options;

  // At least one request must be allowed in flight: with a limit of 0, reading would pause after a
  // frame with no answer due to resume it.
  Session(Socket socket, std::shared_ptr<ServiceGate> gate, std::shared_ptr<ConnectionSlots> slots,
          const Options& options)
      : socket_(std::move(socket)),
        gate_(std::move(gate)),
        slots_(std::move(slots)),
        requirement_(options.requirement),
        maxBody_(options.maxBodySize),
        idleTimeout_(options.idleTimeout),
        maxInFlight_(std::max<std::size_t>(1, options.maxRequestsInFlight)),
        maxUnsent_(options.maxUnsentBytes) {}

  asio::any_io_executor executor() { return executor_; }

  void start() {
    auto peer = peerOf(socket_.native_handle());
    if (!peer) {
      finish();
      return;
    }
    peer_ = *peer;
    // Both refusals below tell the service first, then the peer. accepted_ is still false, so
    // finish() neither gives back a slot nor reports a closed connection.
    if (auto reason = checkPeer(requirement_, peer_)) {
      gate_->with([&](IpcService& s) { s.connectionRefused(peer_, *reason); });
      refuse(ipc_error::codeSigningRequirement, "peer refused: " + *reason);
      return;
    }
    if (!slots_->take()) {
      const std::string reason = "serving " + std::to_string(slots_->max()) + " connections already";
      gate_->with([&](IpcService& s) { s.connectionRefused(peer_, reason); });
      refuse(ipc_error::invalid, "connection refused: " + reason);
      return;
    }
    accepted_ = true;
    gate_->with([&](IpcService& s) { s.connectionAccepted(peer_); });
    touch();
    watchIdle();
    readHeader();
  }

  // Runs its steps once, however many paths lead here. Cancelling the timers and closing the
  // socket completes the waiting handlers, which see closed_ or an error and drop their hold on
  // the session.
  void finish() {
    if (closed_) return;
    closed_ = true;
    outbox_.clear();
    idle_.cancel();
    keepAlive_.cancel();
    std::error_code ignored;
    socket_.shutdown(Socket::shutdown_both, ignored);
    socket_.close(ignored);
    if (accepted_) {
      slots_->give();
      gate_->with([&](IpcService& s) { s.connectionClosed(peer_); });
    }
  }

 private:
  // One error frame about the whole connection (id 0), then the end.
  void refuse(int code, const std::string& message) {
    // Set before sending, since the write's completion reads it. No read is started on a refused
    // connection, so that write alone keeps the session alive.
    closeAfterWrite_ = true;
    send(ipc_frame::encode(ipc_frame::reply(0, IpcResult::failure(code, message))));
  }

  // Tells the service the reason before finish() reports the close; broken frames and read errors
  // go straight to finish() and are reported only as closed.
  void drop(const std::string& reason) {
    if (closed_) return;
    gate_->with([&](IpcService& s) { s.connectionDropped(peer_, reason); });
    finish();
  }

  void touch() { lastActivity_ = std::chrono::steady_clock::now(); }

  void watchIdle() {
    if (idleTimeout_ <= 0 || closed_) return;
    const auto idleFor =
        std::chrono::duration_cast<std::chrono::steady_clock::duration>(std::chrono::duration<double>(idleTimeout_));
    // Activity only moves lastActivity_, not the timer. With a timeout of 30 s and a frame at 20
    // s, the timer fires at 30 s, finds 10 s of silence and is set again for 50 s.
    idle_.expires_at(lastActivity_ + idleFor);
    idle_.async_wait([self = shared_from_this(), idleFor](std::error_code ec) {
      if (ec || self->closed_) return;
      // A request still being served is the service's delay, not the peer's silence.
      if (self->inFlight_ == 0 && std::chrono::steady_clock::now() - self->lastActivity_ >= idleFor)
        return self->drop("idle for " + seconds(self->idleTimeout_) + " s");
      // Counts the service's time as activity, so the peer is not dropped right after a slow
      // request.
      if (self->inFlight_ > 0) self->touch();
      self->watchIdle();
    });
  }

  void readHeader() {
    asio::async_read(socket_, asio::buffer(header_), [self = shared_from_this()](std::error_code ec, std::size_t) {
      if (ec || self->closed_) return self->endOfInput(ec);
      const auto length = ipc_frame::bodyLength(self->header_);
      // Checked before resizing, so an announced length beyond the limit reserves no memory. With
      // a limit of 65536, a length of 65536 passes and 65537 ends the session.
      if (length == 0 || length > self->maxBody_) return self->finish();
      self->body_.resize(length);
      self->readBody();
    });
  }

  void readBody() {
    asio::async_read(socket_, asio::buffer(body_), [self = shared_from_this()](std::error_code ec, std::size_t) {
      if (ec || self->closed_) return self->endOfInput(ec);
      self->touch();
      if (!self->dispatch()) return self->finish();
      if (self->closed_) return;
      // The next frame waits until one of the requests in service is answered. No read is pending
      // meanwhile to keep the session alive, and the answers hold it only weakly: a wait that never
      // ends holds it instead (and lets it go when the event loop is torn down).
      if (self->inFlight_ >= self->maxInFlight_) {
        self->readPaused_ = true;
        self->keepAlive_.expires_at(asio::steady_timer::time_point::max());
        self->keepAlive_.async_wait([self](std::error_code) {});
        return;
      }
      self->readHeader();
    });
  }

  // Nothing more to read. A peer that only closed its sending side (the end of its input, not a failure)
  // still gets the answer to every request read before: the connection ends once they are written.
  void endOfInput(const std::error_code& ec) {
    if (closed_ || ec != asio::error::eof) return finish();
    inputEnded_ = true;
    finishWhenAnswered();
    if (closed_) return;
    // As while reading is paused: the answers hold the session only weakly.
    keepAlive_.expires_at(asio::steady_timer::time_point::max());
    keepAlive_.async_wait([self = shared_from_this()](std::error_code) {});
  }

  void finishWhenAnswered() {
    // A request may still be with the service, or its answer still being written. An answer is
    // followed by a write, so checking at the end of input and whenever the outbox has drained is
    // enough.
    if (inputEnded_ && inFlight_ == 0 && !outbox_.writing) finish();
  }

  // False when the frame is not a request at all.
  bool dispatch() {
    auto decoded = ipc_frame::decodeRequest(body_);
    if (std::holds_alternative<ipc_frame::Unreadable>(decoded)) return false;
    if (auto* bad = std::get_if<ipc_frame::BadRequest>(&decoded)) {
      send(ipc_frame::encode(ipc_frame::reply(bad->id, IpcResult::failure(bad->error))));
      return true;
    }
    auto& request = std::get<ipc_frame::Request>(decoded);
    ++inFlight_;
    // May be called from another thread, and after the session is gone. The shared flag lets only
    // the first answer through, which keeps inFlight_ exact. The frame is encoded on the calling
    // thread, leaving only the queueing to the strand.
    IpcReplier replier = [weak = weak_from_this(), id = request.id,
                          once = std::make_shared<std::atomic<bool>>(false)](IpcResult result) {
      if (once->exchange(true)) return;
      auto self = weak.lock();
      if (!self) return;
      auto frame = ipc_frame::encode(ipc_frame::reply(id, result));
      // Run at once when this thread serves the event loop and the session is free (an answer from the
      // service's own queue): the answer goes out without waking another thread.
      asio::dispatch(self->executor_, [self, frame = std::move(frame)]() mutable { self->answered(std::move(frame)); });
    };
    // An answer given inside handle() arrives in answered() on this same thread, while the gate is
    // locked. Sending it there could drop the session, which enters the gate again, and one thread
    // must not lock a shared_mutex twice. So it waits in the vector until handle() has returned.
    handing_ = true;
    gate_->with([&](IpcService& s) {
      s.handle(IpcRequest{std::move(request.selector), std::move(request.arguments), peer_}, replier);
    });
    handing_ = false;
    // This lowers inFlight_ before readBody() compares it with the limit, so requests answered at
    // once do not pause reading.
    for (auto& frame : std::exchange(answeredWhileHanding_, {})) answered(std::move(frame));
    return true;
  }

  void answered(std::string frame) {
    // Answered within handle: sent once it returns, outside the service's gate.
    if (handing_) return answeredWhileHanding_.push_back(std::move(frame));
    --inFlight_;
    send(std::move(frame));
    if (readPaused_ && !closed_) {
      readPaused_ = false;
      readHeader();
      // Released only after readHeader() has started a read that holds the session.
      keepAlive_.cancel();
    }
  }

  void send(std::string frame) {
    if (closed_) return;
    // The frame being written counts too: with a limit of 100, 60 bytes waiting and a new frame of
    // 50 make 110, and the session is dropped. A refusal is sent before acceptance and skips this
    // check.
    if (accepted_ && outbox_.bytes() + frame.size() > maxUnsent_)
      return drop("more than " + std::to_string(maxUnsent_) + " bytes of answers left unread");
    outbox_.push(std::move(frame));
    if (!outbox_.writing) writeNext();
  }

  void writeNext() {
    outbox_.writing = true;
    asio::async_write(socket_, asio::buffer(outbox_.front()),
                      [self = shared_from_this()](std::error_code ec, std::size_t) {
                        if (self->closed_) return;
                        if (ec) return self->finish();
                        self->touch();
                        self->outbox_.pop();
                        if (!self->outbox_.empty()) return self->writeNext();
                        self->outbox_.writing = false;
                        if (self->closeAfterWrite_) return self->finish();
                        self->finishWhenAnswered();
                      });
  }

  Socket socket_;
  asio::any_io_executor executor_ = socket_.get_executor();
  asio::steady_timer idle_{executor_};
  asio::steady_timer keepAlive_{executor_};
  std::shared_ptr<ServiceGate> gate_;
  std::shared_ptr<ConnectionSlots> slots_;
  PeerRequirement requirement_;
  std::uint32_t maxBody_;
  double idleTimeout_;
  std::size_t maxInFlight_;
  std::size_t maxUnsent_;
  IpcPeer peer_;
  bool accepted_ = false;
  bool closed_ = false;
  bool closeAfterWrite_ = false;
  bool readPaused_ = false;
  bool inputEnded_ = false;
  // While a request is being handed to the service, and what it answered meanwhile.
  bool handing_ = false;
  std::vector<std::string> answeredWhileHanding_;
  std::size_t inFlight_ = 0;
  std::chrono::steady_clock::time_point lastActivity_;
  std::array<std::uint8_t, ipc_frame::headerSize> header_{};
  std::string body_;
  Outbox outbox_;
};

}  // namespace

// A unity build includes this file into the batch's own, so GCC takes it for a header and would warn
// that this class has members of the file's private types; they are private to this file on purpose.
// (Clang has no such warning.)
#ifndef __clang__
#pragma GCC diagnostic push
#pragma GCC diagnostic ignored "-Wsubobject-linkage"
#endif
// `m` settles the race between close() and an accept completing on an event-loop thread. Sessions
// are listed weakly: their own pending operations keep them alive, and the list only serves to end
// them in close().
struct UnixSocketListener::Impl : std::enable_shared_from_this<Impl> {
  Impl(asio::io_context& io, Options o, IpcService& s)
      : io(io),
        options(std::move(o)),
        gate(std::make_shared<ServiceGate>(s)),
        slots(std::make_shared<ConnectionSlots>(options.maxConnections)),
        acceptor(io) {}

  void accept() {
    std::lock_guard l(m);
    if (closed) return;
    // Each socket is accepted onto a strand of its own, so sessions can run in parallel while the
    // handlers of one never overlap. The handler is not run inside async_accept, hence the lock
    // held here is not taken twice.
    acceptor.async_accept(asio::make_strand(io), [self = shared_from_this()](std::error_code ec, Socket socket) {
      if (ec == asio::error::operation_aborted) return;
      if (!ec) {
        self->adopt(std::move(socket));
        self->accept();
        return;
      }
      // Out of descriptors or memory: accepting again at once would only spin.
      auto pause = std::make_shared<asio::steady_timer>(self->io, std::chrono::milliseconds(100));
      pause->async_wait([self, pause](std::error_code) { self->accept(); });
    });
  }

  void adopt(Socket socket) {
    auto session = std::make_shared<Session>(std::move(socket), gate, slots, options);
    {
      std::lock_guard l(m);
      // Under the same mutex as in close(): the session is either in the list that close() takes,
      // or stops here and its socket is closed with it.
      if (closed) return;
      std::erase_if(sessions, [](const std::weak_ptr<Session>& w) { return w.expired(); });
      sessions.push_back(session);
    }
    asio::post(session->executor(), [session] { session->start(); });
  }

  void close() {
    // First, so the service is out of use once close() returns, although sessions finish later on
    // their own strands; those ends are no longer reported to it.
    gate->close();
    std::vector<std::weak_ptr<Session>> open;
    {
      std::lock_guard l(m);
      if (closed) return;
      closed = true;
      std::error_code ignored;
      acceptor.close(ignored);
      open.swap(sessions);
    }
    for (auto& w : open) {
      if (auto s = w.lock()) asio::post(s->executor(), [s] { s->finish(); });
    }
    // Only a path this listener bound is removed. When listen() gave up because another listener
    // serves the path, that one's socket file stays.
    if (bound) {
      std::error_code ignored;
      std::filesystem::remove(options.path, ignored);
    }
  }

  asio::io_context& io;
  Options options;
  std::shared_ptr<ServiceGate> gate;
  std::shared_ptr<ConnectionSlots> slots;
  std::mutex m;
  asio::local::stream_protocol::acceptor acceptor;
  std::vector<std::weak_ptr<Session>> sessions;
  bool closed = false;
  bool bound = false;
};
#ifndef __clang__
#pragma GCC diagnostic pop
#endif

UnixSocketListener::UnixSocketListener(asio::io_context& io, Options options, IpcService& service)
    : impl_(std::make_shared<Impl>(io, std::move(options), service)) {}

UnixSocketListener::~UnixSocketListener() { close(); }

std::optional<std::string> UnixSocketListener::listen() {
  const auto& path = impl_->options.path;
  // On Linux sun_path has 108 bytes, one of them for the ending zero: 107 characters fit, 108 are
  // refused.
  if (path.string().size() >= sizeof(sockaddr_un::sun_path)) return "socket path too long: " + path.string();
  std::error_code ec;
  if (path.has_parent_path() && !std::filesystem::exists(path.parent_path(), ec)) {
    std::filesystem::create_directories(path.parent_path(), ec);
    if (ec) return "cannot create " + path.parent_path().string() + ": " + ec.message();
  }
  struct stat st {};
  // lstat sees a symbolic link itself, not its target, so a link at this path is refused as no
  // socket.
  if (::lstat(path.c_str(), &st) == 0) {
    if (!S_ISSOCK(st.st_mode)) return path.string() + " exists and is not a socket";
    if (someoneListens(path)) return "another listener serves " + path.string();
    if (::unlink(path.c_str()) != 0)
      return "cannot remove the stale socket " + path.string() + ": " + std::strerror(errno);
  }

  {
    std::lock_guard l(impl_->m);
    auto& acceptor = impl_->acceptor;
    acceptor.open(asio::local::stream_protocol(), ec);
    if (ec) return "cannot create a socket: " + ec.message();
    // The socket file is created by bind; a tight umask keeps it from being reachable by others for the
    // moment before its mode is set.
    const mode_t previous = ::umask(0177);
    // The umask belongs to the whole process, so the old one is restored right after, before the
    // error is looked at. Masking 0777 with 0177 leaves 0600.
    acceptor.bind(Endpoint(path.string()), ec);
    ::umask(previous);
    if (ec) return "cannot bind " + path.string() + ": " + ec.message();
    impl_->bound = true;
    // A uid of -1 leaves the owner alone. The group is set before the mode, so what the mode
    // grants to a group takes effect only for the chosen one.
    if (impl_->options.group && ::chown(path.c_str(), static_cast<uid_t>(-1), *impl_->options.group) != 0)
      return "cannot set the group of " + path.string() + ": " + std::strerror(errno);
    if (::chmod(path.c_str(), impl_->options.mode) != 0)
      return "cannot set the mode of " + path.string() + ": " + std::strerror(errno);
    // Last, because a client can connect only once the socket listens; by then its group and mode
    // are set.
    acceptor.listen(asio::socket_base::max_listen_connections, ec);
    if (ec) return "cannot listen on " + path.string() + ": " + ec.message();
  }
  impl_->accept();
  return std::nullopt;
}

void UnixSocketListener::close() { impl_->close(); }

// ---------------------------------------------------------------------------------------------------
// Client connection

#ifndef __clang__
#pragma GCC diagnostic push
#pragma GCC diagnostic ignored "-Wsubobject-linkage"
#endif
// The calling side, shared by UnixSocketConnection and its pending operations. It goes from idle
// through connecting to connected, and back to idle when the connection is lost, so the next call
// reconnects; invalid is final, and a failed connect or a refused peer leads there at once.
struct UnixSocketConnection::Impl : std::enable_shared_from_this<Impl> {
  enum class State { idle, connecting, connected, invalid };

  Impl(asio::io_context& io, std::filesystem::path p, PeerRequirement r, std::uint32_t maxBody)
      : io(io), strand(asio::make_strand(io)), path(std::move(p)), requirement(std::move(r)), maxBody(maxBody) {}

  // Everything below runs on `strand`.

  void call(std::string selector, nlohmann::json arguments, std::function<void(IpcResult)> done) {
    if (state == State::invalid) {
      done(IpcResult::failure(ipc_error::invalid, "connection invalidated"));
      return;
    }
    // Ids start at 1 because 0 means the whole connection, and they go on counting across
    // reconnects.
    const auto id = ++lastId;
    pending.emplace(id, std::move(done));
    outbox.push(ipc_frame::encode(ipc_frame::request(id, selector, arguments)));
    if (state == State::idle)
      connect();
    else if (state == State::connected && !outbox.writing)
      writeNext();
  }

  void connect() {
    state = State::connecting;
    socket = std::make_unique<Socket>(strand);
    // Marks the completions of this socket. If it is number 3, dropSocket() makes the count 4 and
    // the next connect 5, so a handler still carrying 3 leaves the new socket's state alone.
    const auto gen = ++generation;
    socket->async_connect(Endpoint(path.string()), [self = shared_from_this(), gen](std::error_code ec) {
      if (gen != self->generation || self->state != State::connecting) return;
      if (ec)
        return self->becomeInvalid(
            {ipc_error::invalid, "cannot connect to " + self->path.string() + ": " + ec.message()});
      // The listener is checked before anything is written, so queued requests do not reach a peer
      // that fails the requirement.
      auto peer = peerOf(self->socket->native_handle());
      std::optional<std::string> refusal =
          peer ? checkPeer(self->requirement, *peer) : std::optional<std::string>("no peer credentials");
      if (refusal) return self->becomeInvalid({ipc_error::codeSigningRequirement, "peer refused: " + *refusal});
      self->state = State::connected;
      self->readHeader(gen);
      if (!self->outbox.empty() && !self->outbox.writing) self->writeNext();
    });
  }

  void writeNext() {
    outbox.writing = true;
    const auto gen = generation;
    asio::async_write(*socket, asio::buffer(outbox.front()),
                      [self = shared_from_this(), gen](std::error_code ec, std::size_t) {
                        if (gen != self->generation) return;
                        if (ec) {
                          // The peer has closed its end. What it sent before closing (a refusal of this
                          // connection, replies) is still waiting to be read, so the read side reports
                          // how the connection ended.
                          self->outbox.writing = false;
                          std::error_code ignored;
                          self->socket->shutdown(Socket::shutdown_send, ignored);
                          return;
                        }
                        self->outbox.pop();
                        if (!self->outbox.empty()) return self->writeNext();
                        self->outbox.writing = false;
                      });
  }

  void readHeader(std::uint64_t gen) {
    asio::async_read(*socket, asio::buffer(header), [self = shared_from_this(), gen](std::error_code ec, std::size_t) {
      if (gen != self->generation) return;
      if (ec) return self->interrupted({ipc_error::interrupted, "connection interrupted"});
      const auto length = ipc_frame::bodyLength(self->header);
      if (length == 0 || length > self->maxBody)
        return self->interrupted({ipc_error::replyInvalid, "reply frame of " + std::to_string(length) + " bytes"});
      self->body.resize(length);
      asio::async_read(*self->socket, asio::buffer(self->body), [self, gen](std::error_code ec, std::size_t) {
        if (gen != self->generation) return;
        if (ec) return self->interrupted({ipc_error::interrupted, "connection interrupted"});
        self->received(gen);
      });
    });
  }

  void received(std::uint64_t gen) {
    auto decoded = ipc_frame::decodeReply(body);
    if (auto* bad = std::get_if<ipc_frame::Unreadable>(&decoded))
      return interrupted({ipc_error::replyInvalid, bad->reason});
    auto& reply = std::get<ipc_frame::Reply>(decoded);
    if (reply.id == 0) {
      // About the whole connection: the listener refused us.
      IpcError error =
          reply.result.ok() ? IpcError{ipc_error::replyInvalid, "unexpected message"} : reply.result.error();
      return becomeInvalid(std::move(error));
    }
    // An unknown id, such as a second answer to the same call, is ignored.
    if (auto it = pending.find(reply.id); it != pending.end()) {
      auto done = std::move(it->second);
      pending.erase(it);
      done(std::move(reply.result));
    }
    if (gen == generation) readHeader(gen);
  }

  void dropSocket() {
    // From here on the handlers of the old socket are out of date, including those that the close
    // below aborts.
    ++generation;
    outbox.clear();
    if (socket) {
      std::error_code ignored;
      socket->close(ignored);
    }
  }

  void failAll(const IpcError& error) {
    // Taken out first, so `pending` is already empty when the callbacks run; clear() is needed
    // because a moved-from map has no guaranteed content.
    auto calls = std::move(pending);
    pending.clear();
    for (auto& [id, done] : calls) done(IpcResult::failure(error));
  }

  void interrupted(IpcError error) {
    // Also empties the outbox: its requests are about to be failed, and the next connection must
    // not send them after their callers were told so.
    dropSocket();
    state = State::idle;
    // The handler first: whoever sees a call end this way can rely on having been told already.
    if (onInterruption) onInterruption();
    failAll(error);
  }

  void becomeInvalid(IpcError error) {
    if (state == State::invalid) return;
    dropSocket();
    state = State::invalid;
    // The calls end before the handler runs, the reverse of interrupted(). The state is already
    // invalid by now, and the handler is moved out so that it runs at most once.
    failAll(error);
    auto handler = std::exchange(onInvalidation, nullptr);
    onInterruption = nullptr;
    if (handler) handler();
  }

  asio::io_context& io;
  asio::strand<asio::io_context::executor_type> strand;
  std::filesystem::path path;
  PeerRequirement requirement;
  std::uint32_t maxBody;
  State state = State::idle;
  std::unique_ptr<Socket> socket;
  std::uint64_t generation = 0;
  std::uint64_t lastId = 0;
  std::map<std::uint64_t, std::function<void(IpcResult)>> pending;
  Outbox outbox;
  std::array<std::uint8_t, ipc_frame::headerSize> header{};
  std::string body;
  std::function<void()> onInterruption;
  std::function<void()> onInvalidation;
};
#ifndef __clang__
#pragma GCC diagnostic pop
#endif

UnixSocketConnection::UnixSocketConnection(asio::io_context& io, std::filesystem::path path,
                                           PeerRequirement requirement, std::uint32_t maxBodySize)
    : impl_(std::make_shared<Impl>(io, std::move(path), std::move(requirement), maxBodySize)) {}

// Only posts the end: remaining callbacks run later on the event loop, and the posted handler
// keeps Impl alive until then.
UnixSocketConnection::~UnixSocketConnection() { invalidate(); }

void UnixSocketConnection::call(std::string selector, nlohmann::json arguments, std::function<void(IpcResult)> done) {
  // Posted rather than dispatched, so `done` is not run from inside this function even when the
  // connection is already invalid.
  asio::post(impl_->strand, [impl = impl_, selector = std::move(selector), arguments = std::move(arguments),
                             done = std::move(done)]() mutable {
    impl->call(std::move(selector), std::move(arguments), std::move(done));
  });
}

void UnixSocketConnection::setInterruptionHandler(std::function<void()> handler) {
  asio::post(impl_->strand, [impl = impl_, h = std::move(handler)]() mutable {
    if (impl->state != Impl::State::invalid) impl->onInterruption = std::move(h);
  });
}

void UnixSocketConnection::setInvalidationHandler(std::function<void()> handler) {
  asio::post(impl_->strand, [impl = impl_, h = std::move(handler)]() mutable {
    if (impl->state != Impl::State::invalid) impl->onInvalidation = std::move(h);
  });
}

void UnixSocketConnection::invalidate() {
  asio::post(impl_->strand, [impl = impl_] { impl->becomeInvalid({ipc_error::invalid, "connection invalidated"}); });
}

// ---------------------------------------------------------------------------------------------------

IoThreads::IoThreads(int count) : io_(std::make_unique<asio::io_context>()) {
  using Guard = asio::executor_work_guard<asio::io_context::executor_type>;
  // Without this guard run() would return as soon as no work is pending, and the threads could end
  // before the first connection.
  guard_ = std::make_shared<Guard>(io_->get_executor());
  for (int i = 0; i < count; ++i) threads_.emplace_back([this] { io_->run(); });
}

IoThreads::~IoThreads() { stop(); }

void IoThreads::stop() {
  guard_.reset();
  // Makes run() return without waiting for pending operations, since an endless wait such as
  // keepAlive_ would otherwise hold the threads. A second stop(), as from the destructor, finds no
  // thread left to join.
  io_->stop();
  for (auto& t : threads_)
    if (t.joinable()) t.join();
  threads_.clear();
}

}  // namespace avrine
