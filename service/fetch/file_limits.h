// What every fetch of an update file keeps to, whatever source brings it: the block size its
// data is read and staged in, the largest file, and the bounds on its waits.
#pragma once

#include <chrono>
#include <cstddef>
#include <cstdint>
#include <limits>

namespace corvane::service {

// A file's data is read and written in blocks of this size; progress is reported per whole
// block.
inline constexpr std::size_t kFileBlock = 32768;

// The largest file whose CRC-32 can be computed (its size a signed 32-bit count): no longer
// file can ever be installed, so data past it only fills the disk.
inline constexpr std::int64_t kLargestFile = std::numeric_limits<std::int32_t>::max();

enum class TWorkMode { wmRead, wmWrite };

// The bounds on the data of one transfer: the longest silence; the slowest rate, averaged over
// each window of data_floor_window (a rate of at least 1); and the whole transfer.
struct DataLimits {
  std::chrono::milliseconds data_stall;
  std::int32_t data_floor_bytes_per_second;
  std::chrono::milliseconds data_floor_window;
  std::chrono::milliseconds transfer;
};

// The bounds on a file client's waits. A client has none of its own: the launcher window gives
// it the deployment's, and every other user says its own.
struct FileLimits {
  // Each connection attempt: the control connection and each data connection, or each request's.
  std::chrono::milliseconds connect;
  // Each reply as a whole: an FTP reply with its continuation lines, an HTTP answer's head.
  std::chrono::milliseconds reply;
  // The data, as DataLimits.
  std::chrono::milliseconds data_stall;
  std::int32_t data_floor_bytes_per_second;
  std::chrono::milliseconds data_floor_window;
  std::chrono::milliseconds transfer;

  DataLimits Data() const { return {data_stall, data_floor_bytes_per_second, data_floor_window, transfer}; }
};

}  // namespace corvane::service
