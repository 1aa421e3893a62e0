/*
 * Decides how a reply's body ends and what the reply means, and reads the reply piece by piece as
 * bytes arrive. Feed passes bytes to the head reader until the head is complete, StartBody then
 * picks the phase from the framing, and Step runs until the input or the reply ends. A state_
 * other than kNeedMore is final, and FeedEnd settles what a close means in the current phase.
 */
#include "service/http/http_response.h"

#include <algorithm>
#include <limits>

#include "platform/ascii.h"
#include "service/conversions.h"

namespace corvane::service::http {

Framing FramingOf(const ResponseHead& head) {
  if (head.status_code == 204) return {BodyFraming::kNone, 0};
  // -1 stands for no usable length, so a value that does not convert is treated like a missing
  // header.
  std::int32_t content_length = -1;
  if (const std::string* value = head.Find("Content-Length")) {
    if (!TryTextToInteger(platform::TrimBlanks(*value), content_length)) content_length = -1;
  }
  // A positive length wins over Transfer-Encoding, but a zero one is settled after it:
  // "Content-Length: 0" together with "chunked" is read as chunked.
  if (content_length > 0) {
    return {BodyFraming::kContentLength, static_cast<std::size_t>(content_length)};
  }
  if (const std::string* value = head.Find("Transfer-Encoding")) {
    if (value->find("chunked") != std::string::npos) return {BodyFraming::kChunked, 0};
  }
  if (content_length == 0) return {BodyFraming::kNone, 0};
  return {BodyFraming::kUntilClose, 0};
}

Outcome DecideOutcome(const ResponseHead& head) {
  // Location is tested before the status, so even a 200 or 204 with a non-blank one is a redirect.
  if (const std::string* location = head.Find("Location")) {
    if (!platform::TrimBlanks(*location).empty()) return Outcome::kRedirect;
  }
  const std::int32_t code = head.status_code;
  if (code >= 300 && code <= 399 && code != 304) return Outcome::kRedirect;
  if (code == 204) return Outcome::kEmptySuccess;
  if (code >= 200 && code <= 299) return Outcome::kSuccess;
  if (code == 401 || code == 407) return Outcome::kAuthRequired;
  return Outcome::kFailure;
}

std::size_t ResponseReader::Feed(std::string_view bytes) {
  if (state_ != ReaderState::kNeedMore) return 0;
  std::size_t used = 0;
  if (!head_.HeadComplete()) {
    used = head_.Feed(bytes);
    if (!head_.HeadComplete()) {
      state_ = head_.State();
      return used;
    }
    StartBody();
  }
  // What the head did not use is already body. With a length of 3 and "abcde" here, the loop
  // leaves "de" in input and the result does not count it.
  std::string_view input = bytes.substr(used);
  while (state_ == ReaderState::kNeedMore && Step(input)) {
  }
  return bytes.size() - input.size();
}

void ResponseReader::FeedEnd() {
  if (state_ != ReaderState::kNeedMore) return;
  if (!head_.HeadComplete()) {
    head_.FeedEnd();
    state_ = head_.State();
    return;
  }
  switch (phase_) {
    case Phase::kChunked:
      if (!chunked_.CompleteAtClose()) {
        state_ = ReaderState::kClosedInChunkedBody;
        break;
      }
      phase_ = Phase::kDone;
      state_ = ReaderState::kComplete;
      break;
    // An early close is no error here: 40 bytes of a declared 100 still give kComplete.
    case Phase::kBody:  // a short Content-Length body, or a body that runs to the close
    case Phase::kDone:
      phase_ = Phase::kDone;
      state_ = ReaderState::kComplete;
      break;
  }
}

bool ResponseReader::AppendBody(std::string_view bytes) {
  if (body_.size() + bytes.size() > kMaxBodyLength) {
    state_ = ReaderState::kBodyTooLong;
    return false;
  }
  body_.append(bytes);
  return true;
}

void ResponseReader::StartBody() {
  framing_ = FramingOf(head_.Head());
  switch (framing_.kind) {
    case BodyFraming::kNone:
      phase_ = Phase::kDone;
      state_ = ReaderState::kComplete;
      break;
    case BodyFraming::kContentLength:
      if (framing_.length > kMaxBodyLength) {
        state_ = ReaderState::kBodyTooLong;
        break;
      }
      remaining_ = framing_.length;
      phase_ = Phase::kBody;
      break;
    case BodyFraming::kChunked:
      phase_ = Phase::kChunked;
      break;
    case BodyFraming::kUntilClose:
      // There is no length to count down, so this maximum lets Step take all the input it is
      // given.
      remaining_ = std::numeric_limits<std::size_t>::max();
      phase_ = Phase::kBody;
      break;
  }
}

bool ResponseReader::Step(std::string_view& input) {
  switch (phase_) {
    case Phase::kBody: {
      if (input.empty()) return false;
      const std::size_t take = std::min(remaining_, input.size());
      // Appending comes before remove_prefix, so a piece that would pass the cap is neither stored
      // nor counted as used.
      if (!AppendBody(input.substr(0, take))) return false;
      input.remove_prefix(take);
      if (framing_.kind == BodyFraming::kUntilClose) return true;
      remaining_ -= take;
      if (remaining_ == 0) {
        phase_ = Phase::kDone;
        state_ = ReaderState::kComplete;
      }
      return true;
    }

    case Phase::kChunked:
      switch (chunked_.Decode(input, body_)) {
        case ChunkedStatus::kNeedMore:
          return false;
        case ChunkedStatus::kDone:
          phase_ = Phase::kDone;
          state_ = ReaderState::kComplete;
          return true;
        case ChunkedStatus::kLineTooLong:
          state_ = ReaderState::kLineTooLong;
          return false;
        case ChunkedStatus::kBodyTooLong:
          state_ = ReaderState::kBodyTooLong;
          return false;
      }
      return false;

    case Phase::kDone:
      return false;
  }
  return false;
}

}  // namespace corvane::service::http
