// Reading the head of an HTTP/1.1 answer from the bytes that arrive: the status line and the
// header block, with any "100 Continue" blocks before it. Pure code that does no I/O: the
// caller feeds what it received, in any pieces, and learns how many of the bytes the head took;
// the rest is the body's, whose framing is the caller's. Both HTTP clients read their heads so.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

namespace corvane::service::http {

inline constexpr std::size_t kMaxLineLength = 16384;
// The head (status lines and header blocks, "100 Continue" blocks included), its header lines
// and one header's value with its continuation lines: a service reply's head is a few hundred
// bytes, and without these a server sending short lines fast would grow the head until the
// request's time runs out.
inline constexpr std::size_t kMaxHeadLength = 65536;
inline constexpr std::size_t kMaxHeaderLines = 256;
inline constexpr std::size_t kMaxHeaderValueLength = kMaxLineLength;

struct ResponseHead {
  std::string status_line;
  std::int32_t status_code = -1;
  // In the order received; values without the blanks around them, continuation lines joined.
  std::vector<std::pair<std::string, std::string>> headers;

  // Value of the first header with that name, compared without regard to case; nullptr if none.
  const std::string* Find(std::string_view name) const;
};

// Second space-separated word of the status line by the integer rule, -1 when it does not read.
std::int32_t StatusCodeOf(std::string_view status_line);

// Where the reading of an answer stands. A head reader gives kNeedMore, kComplete (the head is
// in), the head's caps and the two closes before its end; a reader of a whole reply the rest too.
enum class ReaderState {
  kNeedMore,
  kComplete,
  kLineTooLong,          // a status, header or chunked body line over kMaxLineLength
  kHeadTooLong,          // the head passes kMaxHeadLength, kMaxHeaderLines or a value's cap
  kBodyTooLong,          // the body would pass its cap, or a chunk size cannot be held
  kClosedBeforeStatus,   // the peer closed before a (final) status line
  kClosedInHead,         // the peer closed after the status line, before the empty line
  kClosedInChunkedBody,  // the peer closed inside a chunked body
};

class HeadReader {
 public:
  // Takes bytes from the front of bytes; returns how many belong to the head. Once the state
  // leaves kNeedMore nothing more is taken, so a complete head's result is where the body
  // begins.
  std::size_t Feed(std::string_view bytes);
  // The peer closed its side before the head was in.
  void FeedEnd();

  ReaderState State() const { return state_; }
  bool StatusLineSeen() const { return status_line_seen_; }
  bool HeadComplete() const { return state_ == ReaderState::kComplete; }
  const ResponseHead& Head() const { return head_; }

 private:
  enum class Phase { kStatusLine, kHeaders, kDone };

  // Takes the bytes of a line from the front of input; false while its end has not arrived, or
  // when a cap stopped it (state_ then says so).
  bool TakeLine(std::string_view& input, std::string_view& line);
  // false when the line passes a cap of the head.
  bool HeaderLine(std::string_view line);
  void FinishBlock();

  Phase phase_ = Phase::kStatusLine;
  ReaderState state_ = ReaderState::kNeedMore;
  ResponseHead head_;
  bool status_line_seen_ = false;
  std::size_t head_length_ = 0;   // bytes of every head line so far, line ends included
  std::size_t header_lines_ = 0;  // header lines of the current block
  std::string partial_line_;      // bytes of a head line whose end has not arrived yet
  std::string line_;
};

}  // namespace corvane::service::http
