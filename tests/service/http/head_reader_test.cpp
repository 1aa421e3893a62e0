// The head of an answer read alone: it takes exactly the head's bytes, whole, byte by byte and
// cut short, and leaves the body's to the caller.
#include "service/http/head_reader.h"

#include <gtest/gtest.h>

#include <string>

namespace corvane::service::http {
namespace {

struct HeadRow {
  const char* name;
  std::string bytes;
  std::size_t head_length;  // bytes of the head; the rest is the body's
  ReaderState state;
  std::int32_t status;
};

const HeadRow kRows[] = {
    {"head then body", "HTTP/1.1 200 OK\r\nContent-Length: 3\r\n\r\nabc", 38, ReaderState::kComplete, 200},
    {"bare line feeds", "HTTP/1.1 404 Not Found\nX: y\n\nbody", 29, ReaderState::kComplete, 404},
    {"interim answers before the final one",
     "HTTP/1.1 100 Continue\r\n\r\nHTTP/1.1 100 Continue\r\nA: b\r\n\r\nHTTP/1.1 206 Partial\r\n\r\nxyz", 80,
     ReaderState::kComplete, 206},
    {"a body that looks like a head is the body's", "HTTP/1.1 200 OK\r\n\r\nHTTP/1.1 500 No\r\n\r\n", 19,
     ReaderState::kComplete, 200},
    {"no end yet", "HTTP/1.1 200 OK\r\nContent-Len", 28, ReaderState::kNeedMore, 200},
    {"a line over the cap", "HTTP/1.1 200 OK\r\nX: " + std::string(kMaxLineLength, 'x'), 0, ReaderState::kLineTooLong,
     200},
};

TEST(HeadReader, TakesTheHeadAloneWholeAndByteByByte) {
  for (const HeadRow& row : kRows) {
    SCOPED_TRACE(row.name);
    HeadReader whole;
    const std::size_t used = whole.Feed(row.bytes);
    EXPECT_EQ(whole.State(), row.state);
    EXPECT_EQ(whole.Head().status_code, row.status);
    if (row.state == ReaderState::kComplete || row.state == ReaderState::kNeedMore) {
      EXPECT_EQ(used, row.head_length);
    }

    HeadReader bytewise;
    std::size_t bytewise_used = 0;
    for (char byte : row.bytes) {
      if (bytewise.State() != ReaderState::kNeedMore) break;
      bytewise_used += bytewise.Feed(std::string_view(&byte, 1));
    }
    EXPECT_EQ(bytewise.State(), whole.State());
    EXPECT_EQ(bytewise.Head().status_line, whole.Head().status_line);
    EXPECT_EQ(bytewise.Head().headers, whole.Head().headers);
    if (row.state == ReaderState::kComplete || row.state == ReaderState::kNeedMore) {
      EXPECT_EQ(bytewise_used, row.head_length);
    }
  }
}

TEST(HeadReader, EveryCutIsNeedMoreAndTheCloseSaysWhere) {
  const std::string head = "HTTP/1.1 200 OK\r\nETag: \"v1\"\r\n\r\n";
  for (std::size_t length = 0; length < head.size(); ++length) {
    SCOPED_TRACE(length);
    HeadReader reader;
    EXPECT_EQ(reader.Feed(head.substr(0, length)), length);
    EXPECT_EQ(reader.State(), ReaderState::kNeedMore);
    reader.FeedEnd();
    const bool status_line_in = length >= head.find('\n') + 1;
    EXPECT_EQ(reader.State(), status_line_in ? ReaderState::kClosedInHead : ReaderState::kClosedBeforeStatus);
  }
}

}  // namespace
}  // namespace corvane::service::http
