/*
 * Measures a running transfer against several clocks at once. The caller asks NextWait how long it
 * may wait, reports what came through Arrived, and the byte total then buys back budget time in
 * the next NextWait and in Settle.
 */
#include "service/fetch/transfer_watch.h"

#include <algorithm>

#include "platform/errors.h"

namespace corvane::service {

std::chrono::milliseconds FetchTime::Within(std::chrono::milliseconds limit) const {
  if (budget == nullptr) return limit;
  if (budget->Passed()) throw EReadTimeout();
  return budget->Within(limit);
}

// transfer_ is built from transfer_time_, so the header must keep declaring transfer_time_ first.
TransferWatch::TransferWatch(const DataLimits& limits, const FetchTime& time)
    : limits_(limits),
      transfer_time_(time.file_transfer != nullptr ? std::min(limits.transfer, time.file_transfer->Left())
                                                   : limits.transfer),
      transfer_(transfer_time_),
      start_(platform::Deadline::Clock::now()),
      window_start_(start_),
      budget_(time.budget),
      budget_left_at_start_(budget_ != nullptr ? budget_->Left() : std::chrono::milliseconds(0)),
      file_transfer_(time.file_transfer) {}

void TransferWatch::Settle() {
  if (budget_ != nullptr) budget_->Extend(std::min(Elapsed(), PaidFor()));
  // Counted as the transfer's deadline counts, so that a transfer that ran out of time leaves
  // none.
  if (file_transfer_ != nullptr) file_transfer_->Spend(transfer_time_ - transfer_.Left());
  // Cleared so that the destructor's call, after an explicit Settle, charges nothing a second
  // time.
  budget_ = nullptr;
  file_transfer_ = nullptr;
}

std::chrono::milliseconds TransferWatch::NextWait() const {
  if (transfer_.Passed()) throw EReadTimeout();
  std::chrono::milliseconds wait = transfer_.Within(limits_.data_stall);
  if (budget_ != nullptr) {
    // With 10 s left at the start, a floor of 1000 bytes a second, 3000 bytes received and 5 s
    // gone, the wait is 10 + 3 - 5 = 8 s.
    const std::chrono::milliseconds budget_wait = budget_left_at_start_ + PaidFor() - Elapsed();
    if (budget_wait.count() <= 0) throw EReadTimeout();
    wait = std::min(wait, budget_wait);
  }
  return wait;
}

void TransferWatch::Arrived(std::size_t bytes) {
  total_bytes_ += static_cast<std::int64_t>(bytes);
  window_bytes_ += static_cast<std::int64_t>(bytes);
  const auto now = platform::Deadline::Clock::now();
  // A window is judged only when bytes arrive after its length has passed; silence is bounded by
  // NextWait instead. At 1000 bytes a second, a 30 s window needs 30,000 bytes.
  if (now - window_start_ < limits_.data_floor_window) return;
  const std::int64_t floor =
      std::int64_t{limits_.data_floor_bytes_per_second} * limits_.data_floor_window.count() / 1000;
  if (window_bytes_ < floor) throw EReadTimeout();
  window_start_ = now;
  window_bytes_ = 0;
}

std::chrono::milliseconds TransferWatch::Elapsed() const {
  return std::chrono::duration_cast<std::chrono::milliseconds>(platform::Deadline::Clock::now() - start_);
}

std::chrono::milliseconds TransferWatch::PaidFor() const {
  return std::chrono::milliseconds(total_bytes_ * 1000 / limits_.data_floor_bytes_per_second);
}

}  // namespace corvane::service
