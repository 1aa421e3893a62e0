// Line framing shared by the protocol readers: a line ends at LF, a CR just before the LF is
// dropped, and a line may hold at most a given number of bytes.
#pragma once

#include <cstddef>
#include <string_view>

namespace corvane::service {

enum class LineScan { kLine, kIncomplete, kTooLong };

// Looks for the first line at the start of buffer. On kLine, line is its content without the
// line end and consumed counts the bytes up to and including the LF. kTooLong as soon as the
// buffer proves the line longer than max_length, even before its LF has arrived.
inline LineScan ScanLine(std::string_view buffer, std::size_t max_length, std::string_view& line,
                         std::size_t& consumed) {
  const std::size_t line_feed = buffer.find('\n');
  if (line_feed == std::string_view::npos) {
    // One byte more than the limit may still be the CR of a line end.
    return buffer.size() > max_length + 1 ? LineScan::kTooLong : LineScan::kIncomplete;
  }
  line = buffer.substr(0, line_feed);
  if (!line.empty() && line.back() == '\r') line.remove_suffix(1);
  consumed = line_feed + 1;
  return line.size() > max_length ? LineScan::kTooLong : LineScan::kLine;
}

}  // namespace corvane::service
