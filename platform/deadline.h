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

// Time that several exchanges draw on in turn, counted only while each of them runs: what one
// takes is taken off what is left for the next.
class TimeAllowance {
 public:
  explicit TimeAllowance(std::chrono::milliseconds total) : left_(total) {}

  std::chrono::milliseconds Left() const { return left_; }

  void Spend(std::chrono::milliseconds spent) {
    left_ = spent < left_ ? left_ - spent : std::chrono::milliseconds(0);
  }

 private:
  std::chrono::milliseconds left_;
};

}  // namespace corvane::platform
