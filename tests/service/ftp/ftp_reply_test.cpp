// The FTP reply reader and the SIZE and PASV answers on their own.
#include "service/ftp/ftp_reply.h"

#include <gtest/gtest.h>

#include <string>

#include "platform/errors.h"

namespace corvane::service::ftp {
namespace {

// Checks that control-connection bytes give the same reply however they are split, and that a
// finished reply yields a file size or a data address. The reader tests go through TakeInPieces,
// which feeds one ReplyReader and hands back its last state, the bytes it used and the reply it
// filled. The SIZE and PASV tests skip the reader and build a Reply by hand from raw lines with
// the code still in front.
struct Taken {
  ReplyState state = ReplyState::kNeedMore;
  std::size_t consumed = 0;
  Reply reply;
};

// Feeds bytes in pieces as a control connection would, keeping unread bytes like the client.
Taken TakeInPieces(std::string_view bytes, std::size_t piece) {
  ReplyReader reader;
  Taken taken;
  std::string buffered;
  // The piece must be at least 1, or the loop would not advance. With no bytes the loop is skipped
  // and the state stays kNeedMore, which the cut at length 0 relies on.
  for (std::size_t at = 0; at < bytes.size(); at += piece) {
    buffered.append(bytes.substr(at, piece));
    std::size_t consumed = 0;
    // The same reader and the same reply go into each call, so a reply begun in one piece can be
    // finished in a later one.
    taken.state = reader.Take(buffered, consumed, taken.reply);
    buffered.erase(0, consumed);
    taken.consumed += consumed;
    // Stopping at the first complete or failed state keeps the next reply's bytes out of this one.
    if (taken.state != ReplyState::kNeedMore) break;
  }
  return taken;
}

struct ReplyRow {
  const char* name;
  std::string bytes;
  std::int32_t code;
  std::vector<std::string> text;
};

// The cut test runs over this table too, so a new row must stay incomplete at each shorter length
// or be skipped there. A code that is no integer counts as 0, while $E6 reads as hexadecimal: 14 *
// 16 + 6 = 230.
std::vector<ReplyRow> ReplyRows() {
  return {
      {"single", "220 Service ready\r\n", 220, {"Service ready"}},
      {"lf_only", "200 ok\n", 200, {"ok"}},
      {"code_only", "230\r\n", 230, {""}},
      {"blanks_and_controls_trimmed", "\t 226 Done \x01\r\n", 226, {"Done"}},
      {"empty_lines_skipped", "\r\n\r\n  \r\n331 Password\r\n", 331, {"Password"}},
      // Every line loses its first four characters, a continuation line too.
      {"multi_line",
       "220-Welcome\r\n to the server\r\n220 ready\r\n",
       220,
       {"Welcome", "he server", "ready"}},
      {"multi_line_same_code_continued", "211-a\r\n211-b\r\n211 c\r\n", 211, {"a", "b", "c"}},
      {"multi_line_end_ignores_case", "2AB-x\r\n2ab y\r\n", 0, {"x", "y"}},
      {"multi_line_short_line_ends", "220-Hello\r\nok\r\n220 never read\r\n", 220, {"Hello", ""}},
      {"multi_line_other_code_inside",
       "220-Hello\r\n230 inner\r\n220 end\r\n",
       220,
       {"Hello", "inner", "end"}},
      {"not_a_number", "hello there\r\n", 0, {"o there"}},
      {"hex_code_by_the_integer_rule", "$E6 x\r\n", 230, {"x"}},
  };
}

TEST(FtpReplyReader, ReadsRepliesAlikeInAnyPieces) {
  for (const ReplyRow& row : ReplyRows()) {
    // Pieces of 3 can carry the start of the trailing reply along with the end of this one. For
    // the 7 bytes of "200 ok\n" the third piece is "\n22", and the reader must still report 7
    // bytes consumed, not 9.
    for (std::size_t piece : {row.bytes.size(), std::size_t{1}, std::size_t{3}}) {
      SCOPED_TRACE(std::string(row.name) + " piece " + std::to_string(piece));
      const std::string trailing = "226 next reply\r\n";
      Taken taken = TakeInPieces(row.bytes + trailing, piece);
      ASSERT_EQ(taken.state, ReplyState::kComplete);
      EXPECT_EQ(taken.reply.code, row.code);
      EXPECT_EQ(taken.reply.Text(), row.text);
      // A line that ends a multi-line reply early leaves the rest for the next reply.
      if (std::string(row.name) != "multi_line_short_line_ends") {
        EXPECT_EQ(taken.consumed, row.bytes.size());
      }
    }
  }
}

TEST(FtpReplyReader, TruncatedRepliesWaitForMore) {
  for (const ReplyRow& row : ReplyRows()) {
    for (std::size_t length = 0; length < row.bytes.size(); ++length) {
      SCOPED_TRACE(std::string(row.name) + " cut at " + std::to_string(length));
      Taken taken = TakeInPieces(std::string_view(row.bytes).substr(0, length), 2);
      // Here "ok" already ends the reply: 9 characters and CRLF, then 2 and CRLF, make 15 bytes,
      // so from that length on the reply is complete.
      if (std::string(row.name) == "multi_line_short_line_ends" && length >= 15) continue;
      EXPECT_EQ(taken.state, ReplyState::kNeedMore);
    }
  }
}

TEST(FtpReplyReader, LinesOver16384CharactersFail) {
  // The code and dash count towards the limit but the line end does not: 4 + 16380 = 16384. After
  // four pieces of 4096 the buffer holds exactly that line without its end, and the reader must
  // still wait.
  const std::string fits = "220-" + std::string(16380, 'x') + "\r\n220 ok\r\n";
  EXPECT_EQ(TakeInPieces(fits, 4096).state, ReplyState::kComplete);
  const std::string too_long = "220-" + std::string(16381, 'x') + "\r\n220 ok\r\n";
  EXPECT_EQ(TakeInPieces(too_long, 4096).state, ReplyState::kLineTooLong);
  // No line end ever comes here, so the length alone has to fail the reply instead of letting the
  // buffer grow.
  EXPECT_EQ(TakeInPieces("220 " + std::string(17 * 1024, 'y'), 4096).state,
            ReplyState::kLineTooLong);
}

// A reply may have 256 lines, its first and last included; a longer one fails at its 256th
// line, without waiting for the rest. Empty lines are skipped and do not count.
TEST(FtpReplyReader, RepliesOver256LinesFail) {
  // The first and last lines come on top of the middle ones, so 254 makes 256 lines and 255 makes
  // 257. The extra CRLF after each middle line adds an empty line that must not count.
  auto reply_of = [](std::size_t middle_lines) {
    std::string bytes = "220-Welcome\r\n";
    for (std::size_t i = 0; i < middle_lines; ++i) bytes += " line " + std::to_string(i) + "\r\n\r\n";
    return bytes + "220 ready\r\n";
  };
  Taken fits = TakeInPieces(reply_of(254), 4096);
  EXPECT_EQ(fits.state, ReplyState::kComplete);
  EXPECT_EQ(fits.reply.lines.size(), 256u);
  EXPECT_EQ(TakeInPieces(reply_of(255), 4096).state, ReplyState::kTooManyLines);
  // Half of these bytes hold about 300 lines and no closing line, so the failure can only come
  // from the count.
  const std::string endless = reply_of(600);
  EXPECT_EQ(TakeInPieces(endless.substr(0, endless.size() / 2), 7).state, ReplyState::kTooManyLines);
}

TEST(FtpReplyReader, MessageIsTheTextWithEachLineEndedByCrLf) {
  Taken taken = TakeInPieces("550-No such file\r\n550 Try again\r\n", 100);
  EXPECT_EQ(taken.reply.Message(), "No such file\r\nTry again\r\n");
}

// Nothing checks that the code agrees with the one written in the lines; each row has to keep them
// in step.
Reply ReplyOf(std::int32_t code, std::vector<std::string> lines) {
  Reply reply;
  reply.code = code;
  reply.lines = std::move(lines);
  return reply;
}

// As the rows show, the last word of the line is the size, so "213 12 34" gives 34. The answer is
// -1 for another code, a word that is no integer, a number above the signed 32-bit maximum, or a
// two-line reply, even if its second line ends in a number.
TEST(FtpSizeAnswer, NumberAfterTheFirstBlankOf213Only) {
  struct Row {
    std::int32_t code;
    std::vector<std::string> lines;
    std::int32_t size;
  } rows[] = {
      {213, {"213 1234"}, 1234},
      {213, {"213 0"}, 0},
      {213, {"213 2147483647"}, 2147483647},
      {213, {"213 2147483648"}, -1},
      {213, {"213 $10"}, 16},
      {213, {"213 size 99"}, 99},
      {213, {"213 12 34"}, 34},
      {213, {"213 12a"}, -1},
      {213, {"213"}, -1},
      {213, {"213-File size", "213 77"}, -1},
      {550, {"550 1234"}, -1},
      {500, {"500 Unknown command"}, -1},
      {502, {"502 Not implemented"}, -1},
  };
  for (const Row& row : rows) {
    EXPECT_EQ(SizeFromReply(ReplyOf(row.code, row.lines)), row.size) << row.lines.front();
  }
}

// The port is the fifth field times 256 plus the sixth: 19 * 256 + 137 = 5001. The four address
// fields are joined with dots as text, unconverted, which is why "=127" keeps its sign.
// Parentheses may be missing, and the first pair wins.
TEST(FtpPassiveAnswer, AddressAndPortFromTheFirstLine) {
  struct Row {
    const char* line;
    const char* address;
    std::uint16_t port;
  } rows[] = {
      {"227 Entering Passive Mode (10,0,0,5,19,137)", "10.0.0.5", 5001},
      {"227 Entering Passive Mode 10,0,0,5,19,137", "10.0.0.5", 5001},
      {"227 =127,0,0,1,4,1", "=127.0.0.1", 1025},
      {"227 (127,0,0,1,0,21).", "127.0.0.1", 21},
      {"227 ok (1,2,3,4,1,2) (9,9,9,9,9,9)", "1.2.3.4", 258},
      {"227 x(1,2,3,4,$10,$01)", "1.2.3.4", 4097},
  };
  for (const Row& row : rows) {
    const PassiveAnswer answer = ParsePassiveReply(ReplyOf(227, {row.line}));
    EXPECT_EQ(answer.address, row.address) << row.line;
    EXPECT_EQ(answer.port, row.port) << row.line;
  }
}

// A missing field reads as an empty string, so it fails in the same way as a malformed one. The
// range check is on the finished port, not on each field: 256 * 256 + 0 is reported as 65536, and
// 0 is refused too.
TEST(FtpPassiveAnswer, PortFieldsThatAreNotIntegersFailAsConversions) {
  struct Row {
    const char* line;
    const char* message;
  } rows[] = {
      {"227 Entering Passive Mode (10,0,0,5,x,137)", "'x' is not a valid integer value"},
      {"227 Entering Passive Mode (10,0,0,5)", "'' is not a valid integer value"},
      {"227 Entering Passive Mode", "'' is not a valid integer value"},
      {"227 )1,2,3,4,5,6(", "'' is not a valid integer value"},
      {"227 (1,2,3,4,0,0)", "'0' is not a valid data port"},
      {"227 (1,2,3,4,256,0)", "'65536' is not a valid data port"},
  };
  for (const Row& row : rows) {
    try {
      ParsePassiveReply(ReplyOf(227, {row.line}));
      ADD_FAILURE() << "no failure for " << row.line;
    } catch (const EConvertError& error) {
      EXPECT_STREQ(error.what(), row.message) << row.line;
    }
  }
}

}  // namespace
}  // namespace corvane::service::ftp
