// The moment by which a whole exchange must be over. Each wait inside the exchange is given
// what is left of it, so that a peer sending a byte now and then cannot stretch the whole.
#pragma once

#include <chrono>

namespace corvane::platform {

class Deadline {
 public:
  using Clock = std::chrono::steady_clock;

  explicit Deadline(std::chrono::milliseconds budget) : end_(Clock::now() + budget) {}

  // Time left, never below zero.
  std::chrono::milliseconds Left() const {
    const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(end_ - Clock::now());
    return left.count() > 0 ? left : std::chrono::milliseconds(0);
  }

  bool Passed() const { return Clock::now() >= end_; }

  // The time left, at most limit: the wait of one step inside the exchange.
  std::chrono::milliseconds Within(std::chrono::milliseconds limit) const {
    const std::chrono::milliseconds left = Left();
    return left < limit ? left : limit;
  }

  // Moves the end later: time given back to the exchange.
  void Extend(std::chrono::milliseconds more) { end_ += more; }

 private:
  Clock::time_point end_;
};

}  // namespace corvane::platform
