/*
 * Builds the lines of a head from pieces of any size and sorts them into status line and headers.
 * Feed drives the work: TakeLine gathers a line across calls in partial_line_, phase_ tells what
 * the line is, and an empty line after the status line goes to FinishBlock, which completes the
 * head or starts over after a 100. Once state_ leaves kNeedMore the loop takes no more, and what
 * is left of the input is the caller's.
 */
#include "service/http/head_reader.h"

#include <algorithm>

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
  // "HTTP/1.1 200 OK" gives "200"; without a reason phrase find returns npos and the rest of the
  // line is kept.
  word = word.substr(0, word.find(' '));
  std::int32_t code = -1;
  if (!TryTextToInteger(word, code)) return -1;
  return code;
}

std::size_t HeadReader::Feed(std::string_view bytes) {
  std::string_view input = bytes;
  std::string_view line;
  while (state_ == ReaderState::kNeedMore && TakeLine(input, line)) {
    if (phase_ == Phase::kStatusLine) {
      head_.status_line.assign(line);
      head_.status_code = StatusCodeOf(line);
      status_line_seen_ = true;
      phase_ = Phase::kHeaders;
    } else if (line.empty()) {
      FinishBlock();
    } else if (!HeaderLine(line)) {
      state_ = ReaderState::kHeadTooLong;
    }
  }
  return bytes.size() - input.size();
}

void HeadReader::FeedEnd() {
  if (state_ != ReaderState::kNeedMore) return;
  // After a 100 block the phase is the status line again, so a close there counts as one before
  // the final status.
  state_ = phase_ == Phase::kStatusLine ? ReaderState::kClosedBeforeStatus : ReaderState::kClosedInHead;
}

bool HeadReader::TakeLine(std::string_view& input, std::string_view& line) {
  const std::size_t line_feed = input.find('\n');
  std::size_t take = line_feed == std::string_view::npos ? input.size() : line_feed + 1;
  // Nothing past the byte that passes the head's cap is taken, so that the verdict is the same
  // however the bytes arrive: the line up to that byte too long, or the head.
  take = std::min(take, kMaxHeadLength + 1 - head_length_);
  partial_line_.append(input.substr(0, take));
  input.remove_prefix(take);
  head_length_ += take;
  // At the cap plus one each outcome below leaves kNeedMore, so TakeLine is not called again and
  // the subtraction above cannot wrap.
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
  // The line is copied before its bytes are cleared; the view handed out stays valid until the
  // next line is taken.
  line_.assign(content);
  partial_line_.clear();
  line = line_;
  return true;
}

bool HeadReader::HeaderLine(std::string_view line) {
  if (++header_lines_ > kMaxHeaderLines) return false;
  if (IsBlank(line.front())) {
    // A continuation with no header before it has nothing to join and is skipped, though it counts
    // as a line.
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

void HeadReader::FinishBlock() {
  // The line count starts anew for each block but head_length_ does not, so a run of 100 blocks
  // still meets the length cap.
  header_lines_ = 0;
  if (head_.status_code == 100) {
    // An interim answer: the final one follows, within the same caps.
    head_ = ResponseHead{};
    status_line_seen_ = false;
    phase_ = Phase::kStatusLine;
    return;
  }
  phase_ = Phase::kDone;
  state_ = ReaderState::kComplete;
}

}  // namespace corvane::service::http
