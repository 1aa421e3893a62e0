// The HTTP reply reader on its own: bytes in, state and body out.
#include "service/http/http_response.h"

#include <gtest/gtest.h>

#include <string>

#include "service/http/cookie_store.h"

namespace corvane::service::http {
namespace {

using namespace std::string_literals;

// What one run leaves behind. The reader is kept whole so a test can still look at its head and
// body, and consumed adds up what the Feed calls returned, which tells bytes taken from bytes
// merely offered.
struct Fed {
  ReaderState state = ReaderState::kNeedMore;
  std::size_t consumed = 0;
  ResponseReader reader;
};

// Feeds bytes in pieces of the given size, then the close when asked.
Fed FeedInPieces(std::string_view bytes, std::size_t piece, bool then_close) {
  Fed fed;
  // The loop stops as soon as the reader leaves kNeedMore, so pieces after the end or after a
  // failure are never offered. The last piece may be shorter, since substr clamps it. A piece of 0
  // would never advance; callers pass at least 1.
  for (std::size_t at = 0; at < bytes.size() && fed.reader.State() == ReaderState::kNeedMore;
       at += piece) {
    fed.consumed += fed.reader.Feed(bytes.substr(at, piece));
  }
  // The close comes before the state is read, because it can settle a reply that was still
  // waiting, such as a body without a declared length.
  if (then_close) fed.reader.FeedEnd();
  fed.state = fed.reader.State();
  return fed;
}

// One reply with nothing after it. Bytes must hold exactly that reply: one test compares its size
// with the bytes consumed, and another expects each shorter cut to leave the reader waiting.
struct WholeReply {
  const char* name;
  std::string bytes;
  bool needs_close;  // the body runs to the close
  std::int32_t status;
  std::string body;
};

// Two tests share these rows, so a new one has to suit both. In "chunked", the sizes 3 and 2 take
// "#,1" and ",2", which join to "#,1,2". The s suffix on "until_close" keeps its NUL byte; a plain
// literal would end the string after "#".
std::vector<WholeReply> WholeReplies() {
  return {
      {"content_length", "HTTP/1.1 200 OK\r\nContent-Length: 5\r\n\r\n#,1,2", false, 200, "#,1,2"},
      {"chunked",
       "HTTP/1.1 200 OK\r\nTransfer-Encoding: chunked\r\n\r\n3\r\n#,1\r\n2 ext\r\n,2\r\n0\r\n\r\n",
       false, 200, "#,1,2"},
      {"chunk_size_upper_hex",
       "HTTP/1.1 200 OK\r\nTransfer-Encoding: chunked\r\n\r\nA\r\n0123456789\r\n0\r\n\r\n", false,
       200, "0123456789"},
      {"until_close", "HTTP/1.1 200 OK\r\nServer: x\r\n\r\n#\0,1\n,2"s, true, 200, "#\0,1\n,2"s},
      {"content_length_zero", "HTTP/1.1 200 OK\r\nContent-Length: 0\r\n\r\n", false, 200, ""},
      {"no_content", "HTTP/1.1 204 No Content\r\n\r\n", false, 204, ""},
      {"continue_first",
       "HTTP/1.1 100 Continue\r\nX: y\r\n\r\nHTTP/1.1 200 OK\r\nContent-Length: 2\r\n\r\nok", false,
       200, "ok"},
      {"lf_only_line_ends", "HTTP/1.1 200 OK\nContent-Length: 2\n\nok", false, 200, "ok"},
      {"not_found_page", "HTTP/1.0 404 Not Found\r\nContent-Length: 9\r\n\r\n<p>no</p>", false, 404,
       "<p>no</p>"},
  };
}

TEST(HttpResponseReader, ReadsWholeRepliesAlikeInAnyPieces) {
  for (const WholeReply& reply : WholeReplies()) {
    // A piece of one byte puts a break inside each line end and each chunk size, while the full
    // size hands over the reply in a single call. The explicit std::size_t gives the braced list
    // one element type.
    for (std::size_t piece : {reply.bytes.size(), std::size_t{1}, std::size_t{2}, std::size_t{7}}) {
      SCOPED_TRACE(std::string(reply.name) + " piece " + std::to_string(piece));
      Fed fed = FeedInPieces(reply.bytes, piece, reply.needs_close);
      // An assertion, not an expectation: the head and body checked next mean something only once
      // the reply is complete. For rows without needs_close, completion has to come from the bytes
      // alone.
      ASSERT_EQ(fed.state, ReaderState::kComplete);
      EXPECT_EQ(fed.reader.Head().status_code, reply.status);
      EXPECT_EQ(fed.reader.Body(), reply.body);
      EXPECT_EQ(fed.consumed, reply.bytes.size());
    }
  }
}

// Cut at every length, the reader waits for more; closed there, it settles without reading
// past what it got, and only a cut inside a body without its own end completes.
TEST(HttpResponseReader, TruncatedAtEveryLengthWaitsOrSettles) {
  for (const WholeReply& reply : WholeReplies()) {
    // The full length is left out because the uncut reply would complete. Length 0 is included, so
    // a connection that delivers nothing is covered too.
    for (std::size_t length = 0; length < reply.bytes.size(); ++length) {
      SCOPED_TRACE(std::string(reply.name) + " cut at " + std::to_string(length));
      const std::string_view cut = std::string_view(reply.bytes).substr(0, length);
      // Two separate readers get the same cut, because closing one settles it and the waiting
      // state could no longer be seen.
      Fed open = FeedInPieces(cut, 3, false);
      EXPECT_EQ(open.state, ReaderState::kNeedMore);
      Fed closed = FeedInPieces(cut, 3, true);
      EXPECT_NE(closed.state, ReaderState::kNeedMore);
      EXPECT_NE(closed.state, ReaderState::kLineTooLong);
      if (closed.state == ReaderState::kComplete) {
        EXPECT_TRUE(closed.reader.HeadComplete());
        // Shorter is allowed: a body cut before its declared length still completes on the close
        // with what arrived. Longer would mean bytes that were never sent.
        EXPECT_LE(closed.reader.Body().size(), reply.body.size());
      }
    }
  }
}

// The same close gives different results by position. A short Content-Length body completes with
// "abc" although 10 bytes were declared, so kComplete alone does not promise the declared length.
// A chunked body fails unless its zero chunk was read. After a 100 block the reader is waiting for
// a status line again, hence kClosedBeforeStatus.
TEST(HttpResponseReader, ClosingSettlesByWhereTheReplyStopped) {
  struct Row {
    const char* name;
    std::string bytes;
    ReaderState state;
    // Compared only in rows that end in kComplete; elsewhere the empty string is a filler and says
    // nothing about what the reader holds.
    std::string body;
  } rows[] = {
      {"nothing", "", ReaderState::kClosedBeforeStatus, ""},
      {"half_status_line", "HTTP/1.1 20", ReaderState::kClosedBeforeStatus, ""},
      {"after_continue", "HTTP/1.1 100 Continue\r\n\r\n", ReaderState::kClosedBeforeStatus, ""},
      {"in_headers", "HTTP/1.1 200 OK\r\nContent-Length: 4\r\n", ReaderState::kClosedInHead, ""},
      {"short_content_length", "HTTP/1.1 200 OK\r\nContent-Length: 10\r\n\r\nabc",
       ReaderState::kComplete, "abc"},
      {"in_chunk", "HTTP/1.1 200 OK\r\nTransfer-Encoding: chunked\r\n\r\n5\r\nab",
       ReaderState::kClosedInChunkedBody, ""},
      {"before_last_chunk", "HTTP/1.1 200 OK\r\nTransfer-Encoding: chunked\r\n\r\n2\r\nab\r\n",
       ReaderState::kClosedInChunkedBody, ""},
      {"after_last_chunk", "HTTP/1.1 200 OK\r\nTransfer-Encoding: chunked\r\n\r\n2\r\nab\r\n0\r\n",
       ReaderState::kComplete, "ab"},
  };
  for (const Row& row : rows) {
    SCOPED_TRACE(row.name);
    Fed fed = FeedInPieces(row.bytes, 4, true);
    EXPECT_EQ(fed.state, row.state);
    if (row.state == ReaderState::kComplete) {
      EXPECT_EQ(fed.reader.Body(), row.body);
    }
  }
}

// An unreadable size ends the body like a zero does, and the reply still counts as complete. In
// "rest_of_chunk_line_skipped", size 2 takes "ab", the remainder of that line is dropped, and the
// next chunk adds "c".
TEST(HttpResponseReader, ChunkRulesEndTheBodyAtZeroOrAnUnreadableSize) {
  struct Row {
    const char* name;
    // Appended to a fixed chunked head. No close follows, so each row must finish by its own
    // bytes; "trailer_line_read" does so with one line after the zero chunk, without a blank line.
    std::string chunks;
    std::string body;
  } rows[] = {
      // The size is read up to the first space only; an extension after ";" makes it unreadable.
      {"extension_without_space", "2;x=1\r\nab\r\n0\r\n\r\n", ""},
      {"hex_prefix_unreadable", "0x2\r\nab\r\n0\r\n\r\n", ""},
      {"rest_of_chunk_line_skipped", "2\r\nabIGNORED\r\n1\r\nc\r\n0\r\n\r\n", "abc"},
      {"trailer_line_read", "1\r\nz\r\n0\r\nTrailer: x\r\n", "z"},
  };
  for (const Row& row : rows) {
    SCOPED_TRACE(row.name);
    Fed fed = FeedInPieces("HTTP/1.1 200 OK\r\nTransfer-Encoding: chunked\r\n\r\n" + row.chunks, 5,
                           false);
    ASSERT_EQ(fed.state, ReaderState::kComplete);
    EXPECT_EQ(fed.reader.Body(), row.body);
  }
}

TEST(HttpResponseReader, BytesAfterTheReplyAreLeftOver) {
  const std::string reply = "HTTP/1.1 200 OK\r\nContent-Length: 2\r\n\r\nok";
  ResponseReader reader;
  // The first reply is 40 bytes and 17 more follow it in the same call. Feed returns 40, so the
  // caller knows where the next reply starts.
  EXPECT_EQ(reader.Feed(reply + "HTTP/1.1 200 OK\r\n"), reply.size());
  EXPECT_EQ(reader.State(), ReaderState::kComplete);
}

TEST(HttpResponseReader, LinesOfUpTo16384BytesAreAccepted) {
  // Both line ends are tried because the cap counts the line without them: with "\r\n" the longest
  // accepted line takes 16386 bytes on the wire.
  for (const char* line_end : {"\r\n", "\n"}) {
    const std::string value(16384 - 3, 'v');  // "X: " + value is exactly 16384 bytes
    Fed fits = FeedInPieces(
        "HTTP/1.1 200 OK\r\nX: " + value + line_end + "Content-Length: 0\r\n\r\n", 1000, false);
    EXPECT_EQ(fits.state, ReaderState::kComplete);
    Fed too_long = FeedInPieces(
        "HTTP/1.1 200 OK\r\nX: " + value + "v" + line_end + "Content-Length: 0\r\n\r\n", 1000,
        false);
    EXPECT_EQ(too_long.state, ReaderState::kLineTooLong);
  }
  // Known too long before its end arrives: nothing is kept waiting for it.
  Fed endless = FeedInPieces("HTTP/1.1 200 OK\r\nX: " + std::string(20000, 'v'), 1000, false);
  EXPECT_EQ(endless.state, ReaderState::kLineTooLong);
  // The status line falls under the same cap: 13 bytes before the run of "O" plus 16384 make
  // 16397.
  Fed long_status = FeedInPieces("HTTP/1.1 200 " + std::string(16384, 'O') + "\r\n\r\n", 99, false);
  EXPECT_EQ(long_status.state, ReaderState::kLineTooLong);
}

// The chunked body's lines have the head's line cap.
TEST(HttpResponseReader, ChunkedBodyLinesOfUpTo16384BytesAreAccepted) {
  const std::string head = "HTTP/1.1 200 OK\r\nTransfer-Encoding: chunked\r\n\r\n";
  const std::string extension(kMaxLineLength - 2, 'x');  // "1 " + extension is 16384 bytes
  // The size is read up to the space, so the long extension is skipped and the chunk is the single
  // byte "#". What is tested is the length of the line, not its meaning.
  Fed fits = FeedInPieces(head + "1 " + extension + "\r\n#\r\n0\r\n\r\n", 1000, false);
  ASSERT_EQ(fits.state, ReaderState::kComplete);
  EXPECT_EQ(fits.reader.Body(), "#");
  Fed too_long = FeedInPieces(head + "1 " + extension + "x\r\n#\r\n0\r\n\r\n", 1000, false);
  EXPECT_EQ(too_long.state, ReaderState::kLineTooLong);
}

TEST(HttpResponseReader, BodiesOverTheCapStop) {
  const std::size_t over = kMaxBodyLength + 1;
  // No body byte is sent here. The declared length alone must stop the reader, before anything is
  // collected.
  Fed declared = FeedInPieces(
      "HTTP/1.1 200 OK\r\nContent-Length: " + std::to_string(over) + "\r\n\r\n", 100, false);
  EXPECT_EQ(declared.state, ReaderState::kBodyTooLong);
  // With neither a length nor chunks the excess shows only while bytes arrive, so the reader has
  // to stop at the first one over the cap, without a close.
  Fed streamed = FeedInPieces("HTTP/1.1 200 OK\r\n\r\n" + std::string(over, 'b'), 65536, false);
  EXPECT_EQ(streamed.state, ReaderState::kBodyTooLong);
  // Exactly the cap is still accepted. The close is needed because nothing else ends this body.
  Fed at_cap =
      FeedInPieces("HTTP/1.1 200 OK\r\n\r\n" + std::string(kMaxBodyLength, 'b'), 65536, true);
  EXPECT_EQ(at_cap.state, ReaderState::kComplete);
  // Chunk sizes are hexadecimal: 100001 is 1048577 bytes, and the size line fails before any data.
  // The number is written out, so this row has to change if kMaxBodyLength is ever raised to that
  // size or beyond.
  Fed chunk =
      FeedInPieces("HTTP/1.1 200 OK\r\nTransfer-Encoding: chunked\r\n\r\n100001\r\n", 100, false);
  EXPECT_EQ(chunk.state, ReaderState::kBodyTooLong);
}

// A chunk size that reads as hexadecimal but no 32-bit size holds is no last chunk: the body
// would end cut short.
TEST(HttpResponseReader, ChunkSizesTooLargeToHoldFailTheBody) {
  // 80000000 is one more than a signed 32-bit integer holds, and 100000000 would wrap to 0 in 32
  // bits and pass for the last chunk. The last entry shows that the extension is cut off before
  // the size is judged.
  for (const char* size : {"80000000", "FFFFFFFF", "100000000", "FFFFFFFFFFFFFFFFFFFFFFFF", "80000000 ext"}) {
    SCOPED_TRACE(size);
    // A good chunk goes first, so the failure is seen with part of the body already read.
    Fed fed = FeedInPieces("HTTP/1.1 200 OK\r\nTransfer-Encoding: chunked\r\n\r\n1\r\n#\r\n"s + size +
                               "\r\n",
                           3, false);
    EXPECT_EQ(fed.state, ReaderState::kBodyTooLong);
  }
  // Overlong digits followed by a byte that is no digit are no number: the body ends there.
  Fed not_hex = FeedInPieces(
      "HTTP/1.1 200 OK\r\nTransfer-Encoding: chunked\r\n\r\n1\r\n#\r\n100000000x\r\n\r\n", 3, false);
  ASSERT_EQ(not_hex.state, ReaderState::kComplete);
  EXPECT_EQ(not_hex.reader.Body(), "#");
}

// A head of endless short lines, or one value continued without end, stops at a cap instead
// of growing; heads within the caps are read as before.
TEST(HttpResponseReader, HeadsOverTheirCapsStop) {
  const std::string status = "HTTP/1.1 200 OK\r\n";
  std::string at_line_cap = status;
  // One line fewer than the cap, since the Content-Length line added below is counted as well and
  // brings the head exactly to kMaxHeaderLines.
  for (std::size_t i = 0; i < kMaxHeaderLines - 1; ++i) at_line_cap += "X: y\r\n";
  at_line_cap += "Content-Length: 0\r\n";
  EXPECT_EQ(FeedInPieces(at_line_cap + "\r\n", 512, false).state, ReaderState::kComplete);
  EXPECT_EQ(FeedInPieces(at_line_cap + "X: y\r\n\r\n", 512, false).state, ReaderState::kHeadTooLong);

  // Lines of three bytes run into the line count long before the byte cap matters. Growing to four
  // times the head's byte cap makes sure a limit is met before the input ends.
  std::string endless_lines = status;
  while (endless_lines.size() < 4 * kMaxHeadLength) endless_lines += "a:\n";
  EXPECT_EQ(FeedInPieces(endless_lines, 4096, false).state, ReaderState::kHeadTooLong);

  // A few long lines pass the head's bytes before its line count.
  const std::string long_line = "X: " + std::string(kMaxLineLength - 3, 'v') + "\r\n";
  // Each long line is exactly kMaxLineLength without its line end, so it passes the line cap and
  // only the head's total can stop the reader.
  std::string long_lines = status;
  while (long_lines.size() <= kMaxHeadLength) long_lines += long_line;
  EXPECT_EQ(FeedInPieces(long_lines, 4096, false).state, ReaderState::kHeadTooLong);

  // Endless "100 Continue" blocks count into the same head.
  std::string continues;
  while (continues.size() <= kMaxHeadLength) continues += "HTTP/1.1 100 Continue\r\n\r\n";
  // Each block ends a head of its own, so this holds only if the count is carried on from one
  // block to the next.
  EXPECT_EQ(FeedInPieces(continues, 4096, false).state, ReaderState::kHeadTooLong);

  const std::string continuation = " " + std::string(99, 'c') + "\r\n";
  // Each continuation line is 100 bytes before its line end, far below the line cap. The growth is
  // in the one value they are joined to.
  std::string continued = status + "X-Long: v\r\n";
  while (continued.size() < 2 * kMaxHeaderValueLength) continued += continuation;
  EXPECT_EQ(FeedInPieces(continued, 4096, false).state, ReaderState::kHeadTooLong);
  std::string continued_within = status + "X-Long: v\r\n";
  for (int i = 0; i < 100; ++i) continued_within += continuation;
  Fed within = FeedInPieces(continued_within + "Content-Length: 0\r\n\r\n", 4096, false);
  ASSERT_EQ(within.state, ReaderState::kComplete);
  // The value is "v" plus 100 continuations of one joining space and 99 "c": 1 + 100 * 100 = 10001
  // bytes.
  EXPECT_EQ(within.reader.Head().Find("x-long")->size(), 1 + 100 * 100u);
}

// The first word is not checked, as "ICY" shows, and "$" marks hexadecimal: $C8 is 200. Two spaces
// leave an empty second word, which is unreadable. Since -1 stands for unreadable, the "-1" row
// gives the same result as a number that cannot be read.
TEST(HttpResponseHead, StatusCodeIsTheSecondWordByTheIntegerRule) {
  struct Row {
    const char* line;
    std::int32_t code;
  } rows[] = {
      {"HTTP/1.1 200 OK", 200},
      {"HTTP/1.1 404", 404},
      {"HTTP/1.1 $C8 OK", 200},
      {"HTTP/1.1 2OO OK", -1},
      {"HTTP/1.1", -1},
      {"HTTP/1.1  200 OK", -1},
      {"", -1},
      {"ICY 200 OK", 200},
      {"HTTP/1.1 99999999999 Big", -1},
      {"HTTP/1.1 -1 Minus", -1},
  };
  for (const Row& row : rows) EXPECT_EQ(StatusCodeOf(row.line), row.code) << row.line;
}

// Sets just the status code and the headers, so the decision functions can be tested without
// feeding a reader.
ResponseHead HeadOf(std::int32_t code, std::vector<std::pair<std::string, std::string>> headers) {
  ResponseHead head;
  head.status_code = code;
  head.headers = std::move(headers);
  return head;
}

// A Location that is not empty wins over the status, even for 200 and 204. After that 304 is taken
// out of the 3xx redirects, 204 is kept apart from the other successes, and codes no row claims,
// 100 and -1 included, are failures.
TEST(HttpResponseHead, DecisionTableFirstMatchingRowWins) {
  struct Row {
    std::int32_t code;
    std::vector<std::pair<std::string, std::string>> headers;
    Outcome outcome;
  } rows[] = {
      {200, {{"location", "http://elsewhere/"}}, Outcome::kRedirect},
      {204, {{"Location", "/x"}}, Outcome::kRedirect},
      {200, {{"Location", ""}}, Outcome::kSuccess},
      {302, {}, Outcome::kRedirect},
      {300, {}, Outcome::kRedirect},
      {399, {}, Outcome::kRedirect},
      {304, {}, Outcome::kFailure},
      {204, {}, Outcome::kEmptySuccess},
      {200, {}, Outcome::kSuccess},
      {299, {}, Outcome::kSuccess},
      {401, {}, Outcome::kAuthRequired},
      {407, {}, Outcome::kAuthRequired},
      {404, {}, Outcome::kFailure},
      {100, {}, Outcome::kFailure},
      {-1, {}, Outcome::kFailure},
  };
  for (const Row& row : rows) {
    EXPECT_EQ(DecideOutcome(HeadOf(row.code, row.headers)), row.outcome) << row.code;
  }
}

// A Content-Length above zero beats chunked, but zero gives way to it and means no body only when
// it stands alone. A length that is negative or does not read is ignored, leaving the body to run
// to the close. "chunked" is matched in lower case, also inside a list.
TEST(HttpResponseHead, FramingByContentLengthThenChunkedThenClose) {
  struct Row {
    std::vector<std::pair<std::string, std::string>> headers;
    BodyFraming kind;
    std::size_t length;
  } rows[] = {
      {{{"content-length", "12"}}, BodyFraming::kContentLength, 12},
      {{{"Content-Length", "$10"}}, BodyFraming::kContentLength, 16},
      {{{"Content-Length", "12"}, {"Transfer-Encoding", "chunked"}},
       BodyFraming::kContentLength,
       12},
      {{{"Content-Length", "0"}, {"Transfer-Encoding", "chunked"}}, BodyFraming::kChunked, 0},
      {{{"Transfer-Encoding", "gzip, chunked"}}, BodyFraming::kChunked, 0},
      {{{"Transfer-Encoding", "Chunked"}}, BodyFraming::kUntilClose, 0},
      {{{"Content-Length", "0"}}, BodyFraming::kNone, 0},
      {{{"Content-Length", "-5"}}, BodyFraming::kUntilClose, 0},
      {{{"Content-Length", "12x"}}, BodyFraming::kUntilClose, 0},
      {{}, BodyFraming::kUntilClose, 0},
  };
  for (const Row& row : rows) {
    const Framing framing = FramingOf(HeadOf(200, row.headers));
    EXPECT_EQ(framing.kind, row.kind);
    // Other kinds carry no length worth checking; the 0 in their rows is a filler.
    if (row.kind == BodyFraming::kContentLength) {
      EXPECT_EQ(framing.length, row.length);
    }
  }
  // The status decides first: a 204 has no body even when it declares 5 bytes.
  EXPECT_EQ(FramingOf(HeadOf(204, {{"Content-Length", "5"}})).kind, BodyFraming::kNone);
}

TEST(HttpResponseHead, HeadersAreTrimmedAndContinued) {
  // The Location value starts on its continuation line, and the blanks there must not end up in
  // it. For X-Multi the line end and tab become one space, giving "a b". Content-Length has to be
  // trimmed to "3", or the body would run to the close and never complete here.
  Fed fed = FeedInPieces(
      "HTTP/1.1 302 Found\r\nLocation:\r\n \t/elsewhere\r\nX-Multi: a\r\n\tb\r\n"
      "Content-Length:  3 \r\nno colon line\r\n\r\nabc",
      4, false);
  ASSERT_EQ(fed.state, ReaderState::kComplete);
  const ResponseHead& head = fed.reader.Head();
  EXPECT_EQ(*head.Find("LOCATION"), "/elsewhere");
  EXPECT_EQ(*head.Find("x-multi"), "a b");
  EXPECT_EQ(DecideOutcome(head), Outcome::kRedirect);
  EXPECT_EQ(fed.reader.Body(), "abc");
  // A line without a colon is skipped without failing the head, and leaves no header behind.
  EXPECT_EQ(head.Find("no colon line"), nullptr);
}

// Storing does not mean sending: "other" and "foreign" are filtered out when the header is made.
// "broken" has no "=" and yields no cookie. "dflt" names no path, so the request's own path limits
// it: it goes to /external/relogio.php but not to /other.
TEST(CookieStore, AppliesByDomainContainedInHostAndPathPrefix) {
  CookieStore store;
  store.Store("sid=abc; Path=/", "updates.corvane.example", "/external/update.php");
  store.Store("lang=pt; path=/external", "updates.corvane.example", "/external/update.php");
  store.Store("other=1; Path=/admin", "updates.corvane.example", "/external/update.php");
  store.Store("wide=1; Domain=CORVANE.example; Path=/", "updates.corvane.example", "/");
  store.Store("foreign=1; Domain=elsewhere.example; Path=/", "updates.corvane.example", "/");
  store.Store("dflt=1", "updates.corvane.example", "/external/update.php");
  store.Store("broken", "updates.corvane.example", "/");
  EXPECT_EQ(store.HeaderFor("updates.corvane.example", "/external/relogio.php"),
            "sid=abc; lang=pt; wide=1; dflt=1");
  EXPECT_EQ(store.HeaderFor("updates.corvane.example", "/other"), "sid=abc; wide=1");
  EXPECT_EQ(store.HeaderFor("127.0.0.1", "/external/relogio.php"), "");

  // Same name, host and path replace the value in place: "sid" still comes before "wide", and no
  // second "sid" appears.
  store.Store("sid=new; Path=/", "updates.corvane.example", "/x");
  EXPECT_EQ(store.HeaderFor("updates.corvane.example", "/"), "sid=new; wide=1");
}

// Replacing stays possible once the store is full; new names are dropped.
TEST(CookieStore, KeepsAtMostItsCapAndStillReplaces) {
  CookieStore store;
  for (std::size_t i = 0; i < CookieStore::kMaxCookies + 50; ++i) {
    store.Store("c" + std::to_string(i) + "=1; Path=/", "host", "/");
  }
  ASSERT_EQ(store.Cookies().size(), CookieStore::kMaxCookies);
  // The last cookie kept is the one that filled the store, so newcomers are dropped and older ones
  // are not pushed out.
  EXPECT_EQ(store.Cookies().back().name, "c" + std::to_string(CookieStore::kMaxCookies - 1));
  store.Store("c0=2; Path=/", "host", "/");
  // Still at the front: replacing changes the entry where it stands and needs no free place.
  EXPECT_EQ(store.Cookies().front().value, "2");
  EXPECT_EQ(store.Cookies().size(), CookieStore::kMaxCookies);
}

}  // namespace
}  // namespace corvane::service::http
