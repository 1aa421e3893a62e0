#include "service/http/http_response.h"

#include <algorithm>
#include <limits>

#include "platform/ascii.h"
#include "service/conversions.h"
#include "service/line_scan.h"

namespace corvane::service::http {

namespace {

bool IsBlank(char c) { return c == ' ' || c == '\t'; }

}  // namespace

const std::string* ResponseHead::Find(std::string_view name) const {
  for (const auto& [header_name, value] : headers) {
    if (platform::EqualsIgnoringCase(header_name, name)) return &value;
  }
  return nullptr;
}

std::int32_t StatusCodeOf(std::string_view status_line) {
  const std::size_t first_space = status_line.find(' ');
  if (first_space == std::string_view::npos) return -1;
  std::string_view word = status_line.substr(first_space + 1);
  word = word.substr(0, word.find(' '));
  std::int32_t code = -1;
  if (!TryTextToInteger(word, code)) return -1;
  return code;
}

Framing FramingOf(const ResponseHead& head) {
  if (head.status_code == 204) return {BodyFraming::kNone, 0};
  std::int32_t content_length = -1;
  if (const std::string* value = head.Find("Content-Length")) {
    if (!TryTextToInteger(platform::TrimBlanks(*value), content_length)) content_length = -1;
  }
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
  std::string_view input = bytes;
  while (state_ == ReaderState::kNeedMore && Step(input)) {
  }
  return bytes.size() - input.size();
}

void ResponseReader::FeedEnd() {
  if (state_ != ReaderState::kNeedMore) return;
  switch (phase_) {
    case Phase::kStatusLine:
      state_ = ReaderState::kClosedBeforeStatus;
      break;
    case Phase::kHeaders:
      state_ = ReaderState::kClosedInHead;
      break;
    case Phase::kChunked:
      if (!chunked_.CompleteAtClose()) {
        state_ = ReaderState::kClosedInChunkedBody;
        break;
      }
      phase_ = Phase::kDone;
      state_ = ReaderState::kComplete;
      break;
    case Phase::kBody:  // a short Content-Length body, or a body that runs to the close
    case Phase::kDone:
      phase_ = Phase::kDone;
      state_ = ReaderState::kComplete;
      break;
  }
}

bool ResponseReader::TakeLine(std::string_view& input, std::string_view& line) {
  const std::size_t line_feed = input.find('\n');
  std::size_t take = line_feed == std::string_view::npos ? input.size() : line_feed + 1;
  // Nothing past the byte that passes the head's cap is taken, so that the verdict is the same
  // however the bytes arrive: the line up to that byte too long, or the head.
  take = std::min(take, kMaxHeadLength + 1 - head_length_);
  partial_line_.append(input.substr(0, take));
  input.remove_prefix(take);
  head_length_ += take;
  const bool head_too_long = head_length_ > kMaxHeadLength;
  std::string_view content;
  std::size_t consumed = 0;
  switch (ScanLine(partial_line_, kMaxLineLength, content, consumed)) {
    case LineScan::kIncomplete:
      if (head_too_long) state_ = ReaderState::kHeadTooLong;
      return false;
    case LineScan::kTooLong:
      state_ = ReaderState::kLineTooLong;
      return false;
    case LineScan::kLine:
      if (head_too_long) {
        state_ = ReaderState::kHeadTooLong;
        return false;
      }
      break;
  }
  line_.assign(content);
  partial_line_.clear();
  line = line_;
  return true;
}

bool ResponseReader::AppendBody(std::string_view bytes) {
  if (body_.size() + bytes.size() > kMaxBodyLength) {
    state_ = ReaderState::kBodyTooLong;
    return false;
  }
  body_.append(bytes);
  return true;
}

bool ResponseReader::HeaderLine(std::string_view line) {
  if (++header_lines_ > kMaxHeaderLines) return false;
  if (IsBlank(line.front())) {
    if (head_.headers.empty()) return true;
    std::string& value = head_.headers.back().second;
    const std::string_view more = platform::TrimBlanks(line);
    if (value.size() + 1 + more.size() > kMaxHeaderValueLength) return false;
    if (!value.empty() && !more.empty()) value += ' ';
    value.append(more);
    return true;
  }
  const std::size_t colon = line.find(':');
  if (colon == std::string_view::npos) return true;
  head_.headers.emplace_back(std::string(platform::TrimBlanks(line.substr(0, colon))),
                             std::string(platform::TrimBlanks(line.substr(colon + 1))));
  return true;
}

void ResponseReader::FinishHead() {
  header_lines_ = 0;
  if (head_.status_code == 100) {
    head_ = ResponseHead{};
    status_line_seen_ = false;
    phase_ = Phase::kStatusLine;
    return;
  }
  head_complete_ = true;
  if (head_only_) {
    phase_ = Phase::kDone;
    state_ = ReaderState::kComplete;
    return;
  }
  framing_ = FramingOf(head_);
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
      remaining_ = std::numeric_limits<std::size_t>::max();
      phase_ = Phase::kBody;
      break;
  }
}

bool ResponseReader::Step(std::string_view& input) {
  std::string_view line;
  switch (phase_) {
    case Phase::kStatusLine:
      if (!TakeLine(input, line)) return false;
      head_.status_line.assign(line);
      head_.status_code = StatusCodeOf(line);
      status_line_seen_ = true;
      phase_ = Phase::kHeaders;
      return true;

    case Phase::kHeaders:
      if (!TakeLine(input, line)) return false;
      if (line.empty()) {
        FinishHead();
      } else if (!HeaderLine(line)) {
        state_ = ReaderState::kHeadTooLong;
        return false;
      }
      return true;

    case Phase::kBody: {
      if (input.empty()) return false;
      const std::size_t take = std::min(remaining_, input.size());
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
