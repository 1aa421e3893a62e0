// The chunked body decoder on its own: each case fed whole, byte by byte, and cut at every
// length (then closed, or given the rest).
#include "service/http/chunked_decoder.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <limits>
#include <string>
#include <vector>

namespace corvane::service::http {
namespace {

using namespace std::string_literals;

// Caps small enough that the cases reach them in a few bytes.
constexpr std::size_t kLineCap = 16;
constexpr std::size_t kBodyCap = 24;

struct Decoded {
  ChunkedStatus status = ChunkedStatus::kNeedMore;
  std::string body;
  std::size_t used = 0;  // bytes of the input the decoder took
  bool complete_at_close = false;
};

// Feeds bytes in pieces of the given size, every piece even after the decoder has stopped.
Decoded FeedInPieces(ChunkedDecoder& decoder, std::string_view bytes, std::size_t piece, Decoded fed = {}) {
  for (std::size_t at = 0; at < bytes.size(); at += piece) {
    std::string_view part = bytes.substr(at, piece);
    const std::size_t given = part.size();
    fed.status = decoder.Decode(part, fed.body);
    fed.used += given - part.size();
  }
  fed.complete_at_close = decoder.CompleteAtClose();
  return fed;
}

Decoded Decode(std::string_view bytes, std::size_t piece, std::size_t body_cap) {
  ChunkedDecoder decoder(kLineCap, body_cap);
  return FeedInPieces(decoder, bytes, piece);
}

struct Case {
  const char* name;
  std::string bytes;
  ChunkedStatus status;
  std::string body;           // the data decoded, up to the failure for a failing case
  std::size_t left_over = 0;  // kDone: the bytes after the trailer line, not used
  std::size_t body_cap = kBodyCap;
};

const std::string k16Data = "0123456789abcdef";

std::vector<Case> Cases() {
  return {
      {"one_chunk", "5\r\nhello\r\n0\r\n\r\n", ChunkedStatus::kDone, "hello"},
      {"chunks_with_extension", "3\r\n#,1\r\n2 ext\r\n,2\r\n0\r\n\r\n", ChunkedStatus::kDone, "#,1,2"},
      {"hex_both_cases", "A\r\n0123456789\r\na\r\nABCDEFGHIJ\r\n0\r\n\r\n", ChunkedStatus::kDone,
       "0123456789ABCDEFGHIJ"},
      {"lf_only_line_ends", "2\nab\n0\n\n", ChunkedStatus::kDone, "ab"},
      {"data_holding_line_ends_and_nul", "5\r\n\r\n\n\0\r\r\n0\r\n\r\n"s, ChunkedStatus::kDone, "\r\n\n\0\r"s},
      {"empty_body", "0\r\n\r\n", ChunkedStatus::kDone, ""},
      {"zero_written_long", "000 last\r\n\r\n", ChunkedStatus::kDone, ""},
      {"rest_of_chunk_end_line_dropped", "2\r\nabIGNORED\r\n1\r\nc\r\n0\r\n\r\n", ChunkedStatus::kDone, "abc"},
      {"trailer_is_one_line_whatever_it_holds", "1\r\nz\r\n0\r\nTrailer: x\r\n", ChunkedStatus::kDone, "z"},
      {"bytes_after_the_trailer_left_over", "1\r\nz\r\n0\r\n\r\nHTTP/1.1", ChunkedStatus::kDone, "z", 8},
      // A size that does not read as hexadecimal up to its first space is the last chunk: the
      // line after it is the trailer.
      {"extension_without_space_ends_body", "2;x=1\r\nab\r\n0\r\n\r\n", ChunkedStatus::kDone, "", 5},
      {"hex_prefix_ends_body", "1\r\n#\r\n0x2\r\nab\r\n", ChunkedStatus::kDone, "#"},
      {"empty_size_line_ends_body", "1\r\n#\r\n\r\nab\r\n", ChunkedStatus::kDone, "#"},
      {"cr_inside_size_ends_body", "1\r\n#\r\n2\r\r\nab\r\n", ChunkedStatus::kDone, "#"},
      {"overlong_digits_then_no_digit_end_body", "1\r\n#\r\n100000000x\r\n\r\n", ChunkedStatus::kDone, "#",
       0, std::numeric_limits<std::size_t>::max()},
      {"body_at_cap", "10\r\n" + k16Data + "\r\n8\r\n01234567\r\n0\r\n\r\n", ChunkedStatus::kDone,
       k16Data + "01234567"},
      {"body_over_cap", "10\r\n" + k16Data + "\r\n9\r\n012345678\r\n0\r\n\r\n", ChunkedStatus::kBodyTooLong,
       k16Data},
      {"one_chunk_over_cap", "19\r\n", ChunkedStatus::kBodyTooLong, ""},
      // The size must fit a 32-bit count whatever the body cap.
      {"size_at_32_bit_limit_waits_for_data", "1\r\n#\r\n7FFFFFFF\r\n", ChunkedStatus::kNeedMore, "#", 0,
       std::numeric_limits<std::size_t>::max()},
      {"size_past_32_bit_limit", "1\r\n#\r\n80000000\r\n", ChunkedStatus::kBodyTooLong, "#", 0,
       std::numeric_limits<std::size_t>::max()},
      {"size_of_many_digits", "FFFFFFFFFFFFFFFF\r\n", ChunkedStatus::kBodyTooLong, "", 0,
       std::numeric_limits<std::size_t>::max()},
      {"size_past_32_bit_limit_with_extension", "100000000 ext\r\n", ChunkedStatus::kBodyTooLong, "", 0,
       std::numeric_limits<std::size_t>::max()},
      {"size_line_at_line_cap", "1 " + std::string(kLineCap - 2, 'x') + "\r\n#\r\n0\r\n\r\n", ChunkedStatus::kDone,
       "#"},
      {"size_line_over_line_cap", "1 " + std::string(kLineCap - 1, 'x') + "\r\n#\r\n0\r\n\r\n",
       ChunkedStatus::kLineTooLong, ""},
      {"chunk_end_line_over_line_cap", "1\r\n#" + std::string(kLineCap + 1, 'x') + "\r\n0\r\n\r\n",
       ChunkedStatus::kLineTooLong, "#"},
      {"trailer_line_over_line_cap", "1\r\n#\r\n0\r\n" + std::string(kLineCap + 1, 'x') + "\r\n",
       ChunkedStatus::kLineTooLong, "#"},
      {"size_line_without_end_over_line_cap", std::string(kLineCap + 2, '1'), ChunkedStatus::kLineTooLong, ""},
  };
}

bool Stopped(ChunkedStatus status) { return status != ChunkedStatus::kNeedMore; }

TEST(ChunkedDecoder, DecodesEachCaseAlikeWholeAndByteByByte) {
  for (const Case& row : Cases()) {
    for (std::size_t piece : {row.bytes.size(), std::size_t{1}}) {
      SCOPED_TRACE(std::string(row.name) + " piece " + std::to_string(piece));
      const Decoded fed = Decode(row.bytes, piece, row.body_cap);
      EXPECT_EQ(fed.status, row.status);
      EXPECT_EQ(fed.body, row.body);
      // Where a cap stops the decoding, how much was taken depends on the pieces.
      if (row.status == ChunkedStatus::kDone || row.status == ChunkedStatus::kNeedMore) {
        EXPECT_EQ(fed.used, row.bytes.size() - row.left_over);
      }
      EXPECT_EQ(fed.complete_at_close, row.status == ChunkedStatus::kDone);
    }
  }
}

// Cut at every length, the decoder has used every byte and waits for more, unless the cut
// already proves the failure; the rest then gives what the whole did. Closed at the cut, the
// body is whole only where the decoder says so: after the last chunk's size line.
TEST(ChunkedDecoder, CutAtEveryLengthWaitsThenGoesOn) {
  for (const Case& row : Cases()) {
    const std::string_view bytes = row.bytes;
    const std::size_t body_end = row.bytes.size() - row.left_over;
    for (std::size_t length = 0; length < body_end; ++length) {
      SCOPED_TRACE(std::string(row.name) + " cut at " + std::to_string(length));
      ChunkedDecoder decoder(kLineCap, row.body_cap);
      const Decoded cut = FeedInPieces(decoder, bytes.substr(0, length), 1);
      if (Stopped(cut.status)) {
        EXPECT_EQ(cut.status, row.status);
        continue;
      }
      EXPECT_EQ(cut.used, length);
      EXPECT_EQ(row.body.compare(0, cut.body.size(), cut.body), 0) << cut.body;
      if (cut.complete_at_close) {
        EXPECT_EQ(cut.body, row.body);
      }
      const Decoded rest = FeedInPieces(decoder, bytes.substr(length), bytes.size(), cut);
      EXPECT_EQ(rest.status, row.status);
      EXPECT_EQ(rest.body, row.body);
    }
  }
}

// The trailer line's end is the last byte the body needs: cut just before it, a close leaves
// the body whole; cut inside a chunk or before the last size line's end, it does not.
TEST(ChunkedDecoder, CloseIsCompleteOnlyAfterTheLastSizeLine) {
  struct Row {
    const char* bytes;
    bool complete_at_close;
  } rows[] = {
      {"", false},
      {"5\r\nhel", false},
      {"5\r\nhello", false},
      {"5\r\nhello\r\n", false},
      {"5\r\nhello\r\n0", false},
      {"5\r\nhello\r\n0\r", false},
      {"5\r\nhello\r\n0\r\n", true},
      {"5\r\nhello\r\n0\r\nTrailer: par", true},
      {"5\r\nhello\r\nnot hex\n", true},
  };
  for (const Row& row : rows) {
    const Decoded fed = Decode(row.bytes, 1, kBodyCap);
    EXPECT_EQ(fed.status, ChunkedStatus::kNeedMore) << row.bytes;
    EXPECT_EQ(fed.complete_at_close, row.complete_at_close) << row.bytes;
  }
}

}  // namespace
}  // namespace corvane::service::http
