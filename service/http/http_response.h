// Reading a reply of the update web service from the bytes that arrive: its head (head_reader.h)
// and then its body by the service's own framing, which is more lenient than a file's
// (file_request.h) and capped at kMaxBodyLength. Does no I/O: the caller feeds what it received
// and tells when the peer closed.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "service/http/chunked_decoder.h"
#include "service/http/head_reader.h"

namespace corvane::service::http {

// No reply of the update service comes near this; a longer body fails the request.
inline constexpr std::size_t kMaxBodyLength = 1024 * 1024;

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

class ResponseReader {
 public:
  // Takes the bytes that arrived; returns how many belong to this reply. Once the state leaves
  // kNeedMore nothing more is taken.
  std::size_t Feed(std::string_view bytes);
  // The peer closed its side: a reply still in progress is settled one way or the other.
  void FeedEnd();

  ReaderState State() const { return state_; }
  bool StatusLineSeen() const { return head_.StatusLineSeen(); }
  bool HeadComplete() const { return head_.HeadComplete(); }
  const ResponseHead& Head() const { return head_.Head(); }
  const std::string& Body() const { return body_; }

 private:
  enum class Phase { kBody, kChunked, kDone };

  // Sets the body's framing once the head is in.
  void StartBody();
  // Each step uses bytes from the front of input; false when it needs more of them.
  bool Step(std::string_view& input);
  bool AppendBody(std::string_view bytes);

  HeadReader head_;
  Phase phase_ = Phase::kBody;
  ReaderState state_ = ReaderState::kNeedMore;
  Framing framing_;
  std::size_t remaining_ = 0;  // bytes left of a kBody body
  ChunkedDecoder chunked_{kMaxLineLength, kMaxBodyLength};
  std::string body_;
};

}  // namespace corvane::service::http
