// Decoding a chunked HTTP body from the bytes that arrive, in any pieces: the chunks' data goes
// to an output, their size lines (extensions included), the line after each chunk's data and
// the one trailer line are dropped. Does no I/O: the caller feeds what it received and asks,
// when the peer closes, whether the body may end there.
#pragma once

#include <cstddef>
#include <string>
#include <string_view>

namespace corvane::service::http {

enum class ChunkedStatus {
  kNeedMore,     // every byte given was used and the body goes on
  kDone,         // the trailer line ended the body; the bytes after it were not used
  kLineTooLong,  // a size, chunk end or trailer line over the line cap
  kBodyTooLong,  // the data would pass the body cap, or a chunk size no 32-bit count holds
};

class ChunkedDecoder {
 public:
  // A line may hold at most max_line_length bytes without its line end, all the chunks' data
  // together at most max_body_length.
  ChunkedDecoder(std::size_t max_line_length, std::size_t max_body_length);

  // Uses bytes from the front of input and appends the chunk data among them to body; input
  // is left holding the bytes not used. Once the status is other than kNeedMore nothing more
  // is used.
  ChunkedStatus Decode(std::string_view& input, std::string& body);

  // Whether the body is whole if the peer closes now: only once the last chunk's size line
  // (size 0, or a size that does not read as hexadecimal) has been read, and never after a
  // failure.
  bool CompleteAtClose() const;

 private:
  enum class Phase { kSize, kData, kDataEnd, kTrailer, kDone };

  // Takes the bytes of a line from the front of input; false while its end has not arrived,
  // or when it is too long (status_ then says so).
  bool TakeLine(std::string_view& input, std::string_view& line);
  // One step over the front of input; false when it needs more bytes or has stopped.
  bool Step(std::string_view& input, std::string& body);

  std::size_t max_line_length_;
  std::size_t max_body_length_;
  Phase phase_ = Phase::kSize;
  ChunkedStatus status_ = ChunkedStatus::kNeedMore;
  std::size_t decoded_ = 0;    // data bytes given to the output so far
  std::size_t remaining_ = 0;  // data bytes left of the current chunk
  std::string partial_line_;   // bytes of a line whose end has not arrived yet
  std::string line_;
};

}  // namespace corvane::service::http
