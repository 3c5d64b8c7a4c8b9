#pragma once

#include <functional>
#include <map>
#include <memory>
#include <utility>

namespace avrine {

// Unsubscribes when destroyed. Move-only.
class Subscription {
 public:
  Subscription() = default;
  explicit Subscription(std::function<void()> cancel) : cancel_(std::move(cancel)) {}
  Subscription(Subscription&& o) noexcept : cancel_(std::exchange(o.cancel_, nullptr)) {}
  Subscription& operator=(Subscription&& o) noexcept {
    if (this != &o) {
      reset();
      cancel_ = std::exchange(o.cancel_, nullptr);
    }
    return *this;
  }
  Subscription(const Subscription&) = delete;
  Subscription& operator=(const Subscription&) = delete;
  ~Subscription() { reset(); }
  void reset() {
    if (cancel_) std::exchange(cancel_, nullptr)();
  }

 private:
  std::function<void()> cancel_;
};

// A service's observable property: holds a value and announces it to subscribers only when it changes.
// Used on the main thread only.
template <class T>
class Observable {
 public:
  using Handler = std::function<void(const T&)>;

  Observable() = default;
  explicit Observable(T initial) : value_(std::move(initial)) {}
  Observable(const Observable&) = delete;
  Observable& operator=(const Observable&) = delete;

  const T& value() const { return value_; }
  const T& operator*() const { return value_; }
  const T* operator->() const { return &value_; }

  // Stores the value; announces and returns true only when it differs from the current one.
  bool set(T v) {
    if (v == value_) return false;
    value_ = std::move(v);
    announce();
    return true;
  }

  // Changes the value in place and announces unconditionally (for edits of one field of a record).
  template <class F>
  void modify(F&& edit) {
    edit(value_);
    announce();
  }

  void announce() {
    // Copy so that a handler may unsubscribe (or subscribe) while we iterate.
    auto handlers = *handlers_;
    for (auto& [id, h] : handlers)
      if (handlers_->count(id)) h(value_);
  }

  [[nodiscard]] Subscription subscribe(Handler h) {
    const int id = next_++;
    handlers_->emplace(id, std::move(h));
    std::weak_ptr<std::map<int, Handler>> weak = handlers_;
    return Subscription([weak, id] {
      if (auto hs = weak.lock()) hs->erase(id);
    });
  }

 private:
  T value_{};
  std::shared_ptr<std::map<int, Handler>> handlers_ = std::make_shared<std::map<int, Handler>>();
  int next_ = 0;
};

}  // namespace avrine
