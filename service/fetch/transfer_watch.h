// The time of one file transfer, whichever source brings it: the update FTP server's data
// connection, or an HTTP answer's body; and the update phase's budget every step of a fetch
// keeps to.
#pragma once

#include <chrono>
#include <cstddef>
#include <cstdint>

#include "platform/deadline.h"
#include "service/fetch/file_limits.h"

namespace corvane::service {

// The time a fetch of an update file keeps to besides its limits.
struct FetchTime {
  // The update phase's time for everything but file data: each connection attempt and each
  // reply waits at most what is left of it, and a transfer is charged the time in which less
  // than the floor rate arrived. Null: only the limits.
  platform::Deadline* budget = nullptr;
  // The data time of the file fetched, which every transfer of that file shares (its patch, a
  // copy gone on from staged bytes, the whole file fetched again): a transfer ends when it runs
  // out, and what a transfer takes is taken off it. Null: each transfer has the transfer limit
  // to itself.
  platform::TimeAllowance* file_transfer = nullptr;

  // A step's limit cut to what is left of the budget; raises EReadTimeout when none is left.
  std::chrono::milliseconds Within(std::chrono::milliseconds limit) const;
};

// Holds a transfer to its bounds: no silence longer than the stall limit, no window in which
// less than the floor rate arrives, no transfer longer than the transfer limit or what is left
// of its file's data time, which is charged the transfer's whole length. With a budget,
// each byte that arrives pays for 1/floor of a second of the transfer's time: the budget is
// charged only for the time the data fell behind the floor rate, so a transfer that keeps
// above the floor may run past the budget, and one that crawls or stalls may not. The
// transfer's clock starts when the watch is made.
class TransferWatch {
 public:
  TransferWatch(const DataLimits& limits, const FetchTime& time);
  ~TransferWatch() { Settle(); }
  TransferWatch(const TransferWatch&) = delete;
  TransferWatch& operator=(const TransferWatch&) = delete;

  // Gives the budget back the time the data paid for, never more than the transfer took, and
  // takes the transfer's length off its file's data time; once, when the data has ended (or
  // failed).
  void Settle();

  // The wait for the next bytes; raises EReadTimeout when the transfer's time is up.
  std::chrono::milliseconds NextWait() const;

  // Counts bytes that arrived; raises EReadTimeout when a window closed below the floor.
  void Arrived(std::size_t bytes);

 private:
  std::chrono::milliseconds Elapsed() const;
  std::chrono::milliseconds PaidFor() const;

  DataLimits limits_;
  std::chrono::milliseconds transfer_time_;
  platform::Deadline transfer_;
  platform::Deadline::Clock::time_point start_;
  platform::Deadline::Clock::time_point window_start_;
  std::int64_t window_bytes_ = 0;
  std::int64_t total_bytes_ = 0;
  platform::Deadline* budget_;
  std::chrono::milliseconds budget_left_at_start_;
  platform::TimeAllowance* file_transfer_;
};

}  // namespace corvane::service
