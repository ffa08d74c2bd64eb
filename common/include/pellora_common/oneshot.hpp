#pragma once
// A one-shot channel: one value from one sender to one receiver. The receiver
// sees either the value or that the sender was dropped without sending; the
// sender learns when nobody is listening any more.

#include <condition_variable>
#include <functional>
#include <memory>
#include <mutex>
#include <optional>
#include <utility>

#include <boost/asio/any_io_executor.hpp>
#include <boost/asio/async_result.hpp>
#include <boost/asio/post.hpp>
#include <boost/asio/associated_executor.hpp>

namespace pellora_common {

namespace oneshot_detail {

template <class T>
struct State {
  std::mutex mutex;
  std::condition_variable changed;
  std::optional<T> value;
  bool closed = false;  // sent, or the sender dropped
  bool receiver_alive = true;
  std::function<void(std::optional<T>)> waiter;  // a pending asynchronous receive

  // Called with the lock held once `closed` turned true.
  void wake(std::unique_lock<std::mutex>& lock) {
    auto pending = std::exchange(waiter, nullptr);
    std::optional<T> taken = std::move(value);
    if (!pending) {
      value = std::move(taken);
      lock.unlock();
      changed.notify_all();
      return;
    }
    lock.unlock();
    pending(std::move(taken));
  }
};

}  // namespace oneshot_detail

template <class T>
class OneshotSender {
 public:
  explicit OneshotSender(std::shared_ptr<oneshot_detail::State<T>> state) : state_(std::move(state)) {}
  OneshotSender(OneshotSender&&) noexcept = default;
  OneshotSender& operator=(OneshotSender&& other) noexcept {
    if (this != &other) {
      drop();
      state_ = std::move(other.state_);
    }
    return *this;
  }
  ~OneshotSender() { drop(); }

  // Delivers `value`; gives it back when the receiver is gone.
  std::optional<T> send(T value) && {
    auto state = std::exchange(state_, nullptr);
    std::unique_lock lock(state->mutex);
    if (!state->receiver_alive) return value;
    state->value = std::move(value);
    state->closed = true;
    state->wake(lock);
    return std::nullopt;
  }

 private:
  void drop() {
    if (!state_) return;
    auto state = std::exchange(state_, nullptr);
    std::unique_lock lock(state->mutex);
    state->closed = true;
    state->wake(lock);
  }

  std::shared_ptr<oneshot_detail::State<T>> state_;
};

template <class T>
class OneshotReceiver {
 public:
  explicit OneshotReceiver(std::shared_ptr<oneshot_detail::State<T>> state) : state_(std::move(state)) {}
  OneshotReceiver(OneshotReceiver&&) noexcept = default;
  OneshotReceiver& operator=(OneshotReceiver&&) noexcept = default;
  ~OneshotReceiver() {
    if (!state_) return;
    std::lock_guard lock(state_->mutex);
    state_->receiver_alive = false;
    state_->waiter = nullptr;
  }

  // Blocks the calling thread until the value arrives (or the sender is dropped:
  // nullopt).
  std::optional<T> wait() {
    std::unique_lock lock(state_->mutex);
    state_->changed.wait(lock, [&] { return state_->closed; });
    return std::move(state_->value);
  }

  // Completes with the value, or nullopt when the sender was dropped. The
  // completion runs on the handler's associated executor.
  template <class CompletionToken>
  auto async_receive(CompletionToken&& token) {
    return boost::asio::async_initiate<CompletionToken, void(std::optional<T>)>(
        [state = state_](auto handler) {
          auto executor = boost::asio::get_associated_executor(handler);
          auto deliver = [executor, h = std::make_shared<decltype(handler)>(std::move(handler))](
                             std::optional<T> value) mutable {
            boost::asio::post(executor, [h, value = std::move(value)]() mutable {
              std::move (*h)(std::move(value));
            });
          };
          std::unique_lock lock(state->mutex);
          if (state->closed) {
            std::optional<T> taken = std::move(state->value);
            lock.unlock();
            deliver(std::move(taken));
            return;
          }
          state->waiter = std::move(deliver);
        },
        token);
  }

 private:
  std::shared_ptr<oneshot_detail::State<T>> state_;
};

template <class T>
std::pair<OneshotSender<T>, OneshotReceiver<T>> make_oneshot() {
  auto state = std::make_shared<oneshot_detail::State<T>>();
  return {OneshotSender<T>(state), OneshotReceiver<T>(state)};
}

}  // namespace pellora_common
