#include "service/http/chunked_decoder.h"

#include <algorithm>
#include <cstdint>
#include <limits>

#include "service/line_scan.h"

namespace corvane::service::http {

namespace {

constexpr std::int64_t kChunkSizeNotHex = -1;
constexpr std::int64_t kChunkSizeTooLarge = -2;

// Chunk size: hexadecimal digits up to the first space. kChunkSizeNotHex when the text is not
// one, kChunkSizeTooLarge when it is one too large for a 32-bit size: that cannot be the
// last chunk, and no body under the cap holds it.
std::int64_t ChunkSizeOf(std::string_view line) {
  const std::size_t space = line.find(' ');
  if (space != std::string_view::npos) line = line.substr(0, space);
  if (line.empty()) return kChunkSizeNotHex;
  std::int64_t value = 0;
  bool too_large = false;
  for (char c : line) {
    int digit;
    if (c >= '0' && c <= '9') {
      digit = c - '0';
    } else if (c >= 'a' && c <= 'f') {
      digit = c - 'a' + 10;
    } else if (c >= 'A' && c <= 'F') {
      digit = c - 'A' + 10;
    } else {
      return kChunkSizeNotHex;
    }
    value = value * 16 + digit;
    if (value > std::numeric_limits<std::int32_t>::max()) {
      too_large = true;
      value = 0;  // the digits are still read: a byte after them may make the text no number
    }
  }
  return too_large ? kChunkSizeTooLarge : value;
}

}  // namespace

ChunkedDecoder::ChunkedDecoder(std::size_t max_line_length, std::size_t max_body_length)
    : max_line_length_(max_line_length), max_body_length_(max_body_length) {}

ChunkedStatus ChunkedDecoder::Decode(std::string_view& input, std::string& body) {
  while (status_ == ChunkedStatus::kNeedMore && Step(input, body)) {
  }
  return status_;
}

bool ChunkedDecoder::CompleteAtClose() const {
  return status_ == ChunkedStatus::kDone || (status_ == ChunkedStatus::kNeedMore && phase_ == Phase::kTrailer);
}

bool ChunkedDecoder::TakeLine(std::string_view& input, std::string_view& line) {
  const std::size_t line_feed = input.find('\n');
  const std::size_t take = line_feed == std::string_view::npos ? input.size() : line_feed + 1;
  partial_line_.append(input.substr(0, take));
  input.remove_prefix(take);
  std::string_view content;
  std::size_t consumed = 0;
  switch (ScanLine(partial_line_, max_line_length_, content, consumed)) {
    case LineScan::kIncomplete:
      return false;
    case LineScan::kTooLong:
      status_ = ChunkedStatus::kLineTooLong;
      return false;
    case LineScan::kLine:
      break;
  }
  line_.assign(content);
  partial_line_.clear();
  line = line_;
  return true;
}

bool ChunkedDecoder::Step(std::string_view& input, std::string& body) {
  std::string_view line;
  switch (phase_) {
    case Phase::kSize: {
      if (!TakeLine(input, line)) return false;
      const std::int64_t size = ChunkSizeOf(line);
      if (size == kChunkSizeTooLarge) {
        status_ = ChunkedStatus::kBodyTooLong;
        return false;
      }
      if (size <= 0) {
        phase_ = Phase::kTrailer;
        return true;
      }
      if (decoded_ + static_cast<std::size_t>(size) > max_body_length_) {
        status_ = ChunkedStatus::kBodyTooLong;
        return false;
      }
      remaining_ = static_cast<std::size_t>(size);
      phase_ = Phase::kData;
      return true;
    }

    case Phase::kData: {
      if (input.empty()) return false;
      const std::size_t take = std::min(remaining_, input.size());
      body.append(input.substr(0, take));
      input.remove_prefix(take);
      decoded_ += take;
      remaining_ -= take;
      if (remaining_ == 0) phase_ = Phase::kDataEnd;
      return true;
    }

    case Phase::kDataEnd:
      // Whatever stands between a chunk's data and the next line end is dropped.
      if (!TakeLine(input, line)) return false;
      phase_ = Phase::kSize;
      return true;

    case Phase::kTrailer:
      // One line only, whatever it holds.
      if (!TakeLine(input, line)) return false;
      phase_ = Phase::kDone;
      status_ = ChunkedStatus::kDone;
      return true;

    case Phase::kDone:
      return false;
  }
  return false;
}

}  // namespace corvane::service::http
