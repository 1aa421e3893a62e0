// Reading an HTTP/1.1 reply from the bytes that arrive: status line, header block (with any
// "100 Continue" blocks before it) and the body by its framing. Does no I/O: the caller feeds
// what it received and tells when the peer closed.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "service/http/chunked_decoder.h"

namespace corvane::service::http {

inline constexpr std::size_t kMaxLineLength = 16384;
// The head (status lines and header blocks, "100 Continue" blocks included), its header lines
// and one header's value with its continuation lines: a service reply's head is a few hundred
// bytes, and without these a server sending short lines fast would grow the head until the
// request's time runs out.
inline constexpr std::size_t kMaxHeadLength = 65536;
inline constexpr std::size_t kMaxHeaderLines = 256;
inline constexpr std::size_t kMaxHeaderValueLength = kMaxLineLength;
// No reply of the update service comes near this; a longer body fails the request.
inline constexpr std::size_t kMaxBodyLength = 1024 * 1024;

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

enum class BodyFraming { kNone, kContentLength, kChunked, kUntilClose };

struct Framing {
  BodyFraming kind = BodyFraming::kNone;
  std::size_t length = 0;  // kContentLength only
};

// How the body of a reply with this head is delimited (a 204 reply has none).
Framing FramingOf(const ResponseHead& head);

enum class Outcome {
  kRedirect,      // a non-empty "Location", or 3xx except 304: never followed
  kEmptySuccess,  // 204
  kSuccess,       // other 2xx: the body is the reply
  kAuthRequired,  // 401, 407: no credentials are ever sent
  kFailure,       // every other status, 304 and -1 included
};

Outcome DecideOutcome(const ResponseHead& head);

enum class ReaderState {
  kNeedMore,
  kComplete,
  kLineTooLong,          // a status, header or chunked body line over kMaxLineLength
  kHeadTooLong,          // the head passes kMaxHeadLength, kMaxHeaderLines or a value's cap
  kBodyTooLong,          // the body would pass kMaxBodyLength, or a chunk size cannot be held
  kClosedBeforeStatus,   // the peer closed before a (final) status line
  kClosedInHead,         // the peer closed after the status line, before the empty line
  kClosedInChunkedBody,  // the peer closed inside a chunked body
};

class ResponseReader {
 public:
  // Reads a whole reply: its head, then its body by FramingOf within kMaxBodyLength.
  ResponseReader() = default;
  // Reads the head alone: once the final head is in, the state is kComplete and nothing more
  // is taken, so that Feed's result tells where the body begins. Its framing is the caller's.
  struct HeadOnly {};
  explicit ResponseReader(HeadOnly) : head_only_(true) {}

  // Takes the bytes that arrived; returns how many belong to this reply (to its head, with
  // HeadOnly). Once the state leaves kNeedMore nothing more is taken.
  std::size_t Feed(std::string_view bytes);
  // The peer closed its side: a reply still in progress is settled one way or the other.
  void FeedEnd();

  ReaderState State() const { return state_; }
  bool StatusLineSeen() const { return status_line_seen_; }
  bool HeadComplete() const { return head_complete_; }
  const ResponseHead& Head() const { return head_; }
  const std::string& Body() const { return body_; }

 private:
  enum class Phase {
    kStatusLine,
    kHeaders,
    kBody,
    kChunked,
    kDone,
  };

  // Each step uses bytes from the front of input; false when it needs more of them.
  bool Step(std::string_view& input);
  bool TakeLine(std::string_view& input, std::string_view& line);
  // false when the line passes a cap of the head.
  bool HeaderLine(std::string_view line);
  void FinishHead();
  bool AppendBody(std::string_view bytes);

  bool head_only_ = false;
  Phase phase_ = Phase::kStatusLine;
  ReaderState state_ = ReaderState::kNeedMore;
  ResponseHead head_;
  bool status_line_seen_ = false;
  bool head_complete_ = false;
  Framing framing_;
  std::size_t head_length_ = 0;   // bytes of every head line so far, line ends included
  std::size_t header_lines_ = 0;  // header lines of the current block
  std::size_t remaining_ = 0;  // bytes left of a kBody body
  ChunkedDecoder chunked_{kMaxLineLength, kMaxBodyLength};
  std::string partial_line_;   // bytes of a head line whose end has not arrived yet
  std::string line_;
  std::string body_;
};

}  // namespace corvane::service::http
