/*
 * Follows a service reply from raw text to named fields and back. SplitReply cuts the text into
 * items and stores them as the lines of a TMemo, and the readers then take items by position,
 * accepting a memo only when item 0 is the marker "#". In the other direction UpdateReplyText
 * builds a reply, quoting where needed, and the round-trip test sends it through the same split
 * and readers. The memo is the only state between the two halves, and it cuts at CR LF pairs on
 * its own, so an item holding such a pair takes more than one line and moves the later ones.
 */
#include "service/reply_items.h"

#include <gtest/gtest.h>

#include <optional>
#include <ostream>
#include <string>
#include <utility>
#include <vector>

namespace corvane::service {
namespace {

using Items = std::vector<std::string>;
using namespace std::string_literals;

struct SplitCase {
  const char* name;
  // Held as std::string because some replies contain a NUL byte; the s suffix on those literals
  // keeps the bytes behind it, which a plain C string would lose.
  std::string reply;
  Items items;
};

// GoogleTest calls this to print a parameter, so a failure shows the case's name and not a dump of
// the struct's bytes.
void PrintTo(const SplitCase& c, std::ostream* os) { *os << c.name; }

class SplitReplyTest : public ::testing::TestWithParam<SplitCase> {};

// The memo holds exactly the items, and reads past the end give empty text.
TEST_P(SplitReplyTest, MemoHoldsTheItems) {
  const SplitCase& c = GetParam();
  components::TMemo memo;
  SplitReply(c.reply, memo);
  ASSERT_EQ(memo.LineCount(), c.items.size());
  for (std::size_t i = 0; i < c.items.size(); ++i) {
    EXPECT_EQ(ReplyItem(memo, i), c.items[i]) << "item " << i;
  }
  // The first index past the end, which for an empty reply is already 0.
  EXPECT_EQ(ReplyItem(memo, c.items.size()), "");
  EXPECT_EQ(ReplyItem(memo, 1000), "");
}

// Blanks, commas and line ends all separate items, but only commas can enclose an empty one:
// "#,,7" has three items. A trailing comma opens no further item, so "#,1," has two, while
// "#,1,\"\"" has three because the quotes themselves make an item. A NUL ends the text even inside
// quotes. Expected items are memo lines: the quoted "\r\nx\r\n" is cut at both of its pairs into
// "", "x" and "", which makes five lines with "#" and "7".
const SplitCase kSplitCases[] = {
    {"UpdateReply", "#,2.4.1.7,-1012537599", {"#", "2.4.1.7", "-1012537599"}},
    {"BlanksAroundField", "#, 2.4.1.7 ,-1012537599", {"#", "2.4.1.7", "-1012537599"}},
    {"TrailingCrLf", "#,2.4.1.7,-1012537599\r\n", {"#", "2.4.1.7", "-1012537599"}},
    {"ThreeLinesNoCommas", "#\r\n2.4.1.7\r\n-1012537599\r\n", {"#", "2.4.1.7", "-1012537599"}},
    {"LoneLfSeparates", "#\n25/03/2024\n14:07:33\n", {"#", "25/03/2024", "14:07:33"}},
    {"ClockReply", "#,25/03/2024,14:07:33", {"#", "25/03/2024", "14:07:33"}},
    {"BlankSplitsPlainField", "#,2.4 beta,7", {"#", "2.4", "beta", "7"}},
    {"QuotedFieldKeepsBlanks", "#,\"2.4 beta\",7", {"#", "2.4 beta", "7"}},
    {"QuotedFieldKeepsCommas", "#,\"a, b\",7", {"#", "a, b", "7"}},
    {"DoubledQuote", "#,\"say \"\"hi\"\"\",7", {"#", "say \"hi\"", "7"}},
    {"QuoteInsidePlainItem", "#,2\"4,7", {"#", "2\"4", "7"}},
    {"EmptyQuotedItem", "#,\"\",7", {"#", "", "7"}},
    {"EmptyItemBetweenCommas", "#,,7", {"#", "", "7"}},
    {"BlanksBetweenCommas", "#, \t ,7", {"#", "", "7"}},
    {"LeadingComma", ",#,7", {"", "#", "7"}},
    {"TrailingCommaAddsNothing", "#,1,", {"#", "1"}},
    {"TrailingEmptyQuotedItem", "#,1,\"\"", {"#", "1", ""}},
    {"TextAfterClosingQuote", "#,\"a\"b,7", {"#", "a", "b", "7"}},
    {"MarkerAlone", "#", {"#"}},
    {"EmptyText", "", {}},
    {"BlanksOnly", " \t\r\n\x01\x1f ", {}},
    {"NulEndsText", "#\0,1,2"s, {"#"}},
    {"NulInsideQuotedItem", "#,\"ab\0cd\",7"s, {"#", "ab"}},
    {"ByteOrderMarkBeforeMarker", "\xEF\xBB\xBF#,1,2", {"\xEF\xBB\xBF#", "1", "2"}},
    {"HtmlBeforeMarker", "<html>#,1", {"<html>#", "1"}},
    {"HighBytesAreOrdinary", "#,\xE9t\xE9\x7F,1", {"#", "\xE9t\xE9\x7F", "1"}},
    {"UnclosedQuoteTakesTheRest", "#,\"2.4, beta\r\n,7 ", {"#", "2.4, beta", ",7 "}},
    {"QuotedCrLfMovesLaterItemsUp", "#,\"2.4\r\nbeta\",7", {"#", "2.4", "beta", "7"}},
    {"QuotedCrLfAtEdges", "#,\"\r\nx\r\n\",7", {"#", "", "x", "", "7"}},
    // A CR or LF outside a pair is an ordinary byte of its line.
    {"QuotedLoneCrAndLfStayInLine", "#,\"a\rb\nc\n\r\",7", {"#", "a\rb\nc\n\r", "7"}},
    {"QuotedCrCrLf", "#,\"a\r\r\nb\",7", {"#", "a\r", "b", "7"}},
};

// The case name becomes part of the test name, so it must be unique in the table and made of
// letters and digits.
INSTANTIATE_TEST_SUITE_P(Cases, SplitReplyTest, ::testing::ValuesIn(kSplitCases),
                         [](const auto& info) { return std::string(info.param.name); });

TEST(SplitItemsTest, QuotedCrLfIsOneItemBeforeTheMemoCutsIt) {
  // The splitter keeps the pair inside the item. The extra line seen in
  // QuotedCrLfMovesLaterItemsUp therefore comes from storing the item in the memo.
  EXPECT_EQ(SplitItems("#,\"a\r\nb\",7"), (Items{"#", "a\r\nb", "7"}));
}

TEST(ReplyItemsTest, LongItemReadsBackAsItsFirst4096Bytes) {
  const std::string long_item(5000, 'x');
  components::TMemo memo;
  SplitReply("#,\"" + long_item + "\",7", memo);
  ASSERT_EQ(memo.LineCount(), 3u);
  // Reading shortens the 5000 bytes to 4096 without moving the next item, which is still found at
  // index 2.
  EXPECT_EQ(ReplyItem(memo, 1), long_item.substr(0, 4096));
  EXPECT_EQ(ReplyItem(memo, 2), "7");
}

TEST(ReplyItemsTest, EverySplitReplacesTheWholeList) {
  components::TMemo memo;
  // A new memo is not empty: it starts with the single line "Memo1", which the first split has to
  // remove.
  EXPECT_EQ(ReplyItem(memo, 0), "Memo1");
  SplitReply("#,2.4.1.7,-1012537599,extra", memo);
  // Two items replace four. Had the old lines survived, item 2 would still give the checksum of
  // the first reply.
  SplitReply("#,25/03/2024", memo);
  EXPECT_EQ(memo.LineCount(), 2u);
  EXPECT_EQ(ReplyItem(memo, 1), "25/03/2024");
  EXPECT_EQ(ReplyItem(memo, 2), "");
  SplitReply("", memo);
  EXPECT_EQ(memo.LineCount(), 0u);
  EXPECT_EQ(ReplyItem(memo, 0), "");
}

// Both formats are the marker and two items; a reader gives the items' texts as they are.
struct ReadCase {
  const char* name;
  std::string reply;
  std::optional<Items> items;  // items 1 and 2; nothing when the reply is refused
};

// Each reply goes through both readers, since they share one layout. The marker must be the whole
// first item: "# 1 2" passes because the blank ends the item after "#", whereas "##" and "<html>#"
// are different items and are refused. Absent items read as empty text and do not cause a refusal.
TEST(ReadReplyTest, MarkerDecidesAndItemsComeUnconverted) {
  const ReadCase cases[] = {
      {"Update", "#,2.4.1.7,-1012537599\r\n", Items{"2.4.1.7", "-1012537599"}},
      {"Clock", "#,25/03/2024,14:07:33", Items{"25/03/2024", "14:07:33"}},
      {"MissingItemsReadEmpty", "#", Items{"", ""}},
      {"ExtraItemsIgnored", "#,1,2,3", Items{"1", "2"}},
      {"QuotedMarker", "\"#\",1,2", Items{"1", "2"}},
      {"BlankEndsMarker", "# 1 2", Items{"1", "2"}},
      {"NoIntegerCheckHere", "#,x y,not-a-number", Items{"x", "y"}},
      {"EmptyReply", "", std::nullopt},
      {"OtherFirstItem", "ok,1,2", std::nullopt},
      {"DoubledMarker", "##,1,2", std::nullopt},
      {"EmptyFirstItem", ",#,1,2", std::nullopt},
      {"ByteOrderMarkBeforeMarker", "\xEF\xBB\xBF#,1,2", std::nullopt},
      {"HtmlErrorPage", "<html>#,1,2</html>", std::nullopt},
  };
  for (const ReadCase& c : cases) {
    components::TMemo memo;
    SplitReply(c.reply, memo);
    const std::optional<UpdateReply> update = ReadUpdateReply(memo);
    const std::optional<ClockReply> clock = ReadClockReply(memo);
    // These two assertions also protect the dereferences below, which need a value in both
    // readings.
    ASSERT_EQ(update.has_value(), c.items.has_value()) << c.name;
    ASSERT_EQ(clock.has_value(), c.items.has_value()) << c.name;
    if (!c.items) continue;
    EXPECT_EQ((Items{update->version, update->checksum}), *c.items) << c.name;
    EXPECT_EQ((Items{clock->date, clock->time}), *c.items) << c.name;
  }
}

TEST(ReadReplyTest, FreshMemoHoldsNoReply) {
  // The starting line "Memo1" is not the marker, so a memo that no reply has reached is refused.
  const components::TMemo memo;
  EXPECT_FALSE(ReadUpdateReply(memo));
  EXPECT_FALSE(ReadClockReply(memo));
}

// Quotes are added for a byte up to 0x20, for a comma, or for a quote at the start; 0x21, 0x7F and
// 0xE3 go bare. A quote further in, as in x"y, needs none because the splitter treats it as an
// ordinary byte there. Inside quotes each quote is doubled: "q becomes an opening quote, two
// quotes, q and a closing quote.
TEST(QuoteReplyItemTest, QuotesOnlyWhenItMust) {
  const std::pair<std::string, std::string> cases[] = {
      {"2.4.1.7", "2.4.1.7"},
      {"", ""},
      {"x\"y", "x\"y"},
      {"3.0 \"beta\",2", "\"3.0 \"\"beta\"\",2\""},
      {"\"q", "\"\"\"q\""},
      {"a\x01z", "\"a\x01z\""},
      {"a\x20z", "\"a z\""},
      {"\x21\x7F\xE3", "\x21\x7F\xE3"},
  };
  for (const auto& [text, quoted] : cases) EXPECT_EQ(QuoteReplyItem(text), quoted) << text;
}

// What the publisher writes, the launcher reads back: the item texts unchanged, with the files'
// SHA-256 or without.
TEST(UpdateReplyTextTest, ReadsBackUnchangedThroughTheReplyItems) {
  UpdateFileDigests digests;
  for (std::size_t i = 0; i < kSha256Bytes; ++i) {
    // The two digests follow different patterns, so swapped fields would show. Product bytes run
    // 1, 12, 23 and so on, wrapping at 256, while library bytes count down from 255.
    digests.product[i] = static_cast<std::uint8_t>(i * 11 + 1);
    digests.library[i] = static_cast<std::uint8_t>(0xFF - i);
  }
  // Texts that strain the quoting: separators, quotes in several places, control and high bytes,
  // the marker itself as a version, and one of exactly the longest permitted length.
  const std::string versions[] = {
      "1.0.1.0", "3.0 \"beta\",2", "\"quoted", "x\"y\"", "a\tb", " lead", "trail ", ",", "\"", "\"\"", "#",
      "vers\xE3o 1 \x80", std::string(kReplyItemLimit, '9'), "a\x01z",
  };
  const std::string checksums[] = {"$C3A5E701", "-1012537599", "0", "1 2"};
  for (const std::string& version : versions) {
    // A result here would be the reason for refusing the version, so false means it may be
    // published.
    ASSERT_FALSE(VersionTextProblem(version)) << version;
    for (const std::string& checksum : checksums) {
      for (const bool with_digests : {false, true}) {
        const std::string text =
            with_digests ? UpdateReplyText({version, checksum}, digests) : UpdateReplyText({version, checksum});
        components::TMemo memo;
        SplitReply(text, memo);
        const std::optional<UpdateReply> reply = ReadUpdateReply(memo);
        ASSERT_TRUE(reply) << text;
        EXPECT_EQ(reply->version, version) << text;
        EXPECT_EQ(reply->checksum, checksum) << text;
        // Marker, version and checksum make three lines, and the digests two more. A version that
        // was split at a blank or comma would raise the count.
        EXPECT_EQ(memo.LineCount(), with_digests ? 5u : 3u) << text;
        const std::optional<UpdateFileDigests> read = ReadUpdateFileDigests(memo);
        // A reply without digests is still a complete update reply; only the digest reader gives
        // nothing.
        ASSERT_EQ(read.has_value(), with_digests) << text;
        if (read) {
          EXPECT_EQ(read->product, digests.product) << text;
          EXPECT_EQ(read->library, digests.library) << text;
        }
      }
    }
  }
  EXPECT_EQ(UpdateReplyText({"2.4.1.7", "$C3A5E701"}), "#,2.4.1.7,$C3A5E701\r\n");
  // Sha256Digest{0xAB} sets the first byte and zeroes the rest, so the text is "ab" and 62 zeros,
  // in lower case.
  EXPECT_EQ(UpdateReplyText({"2.4.1.7", "$C3A5E701"}, {Sha256Digest{0xAB}, Sha256Digest{}}),
            "#,2.4.1.7,$C3A5E701,ab" + std::string(62, '0') + "," + std::string(64, '0') + "\r\n");
}

// Items 3 and 4 count only as 64 hexadecimal digits each, behind the marker.
TEST(ReadUpdateFileDigestsTest, BothDigestsOrNothing) {
  const std::string lower(64, 'e');
  // 22 digits in both cases and 42 more make the required 64.
  const std::string mixed = "0123456789abcdefABCDEF" + std::string(42, 'f');
  struct Case {
    std::string reply;
    bool read;
  };
  // The refusals include 63 and 65 digits, a "g" as last digit, and an "0x" prefix that keeps the
  // length at 64. In the last row the unquoted blank splits the version, so "$1" lands in item 3
  // where the first digest should be.
  const Case cases[] = {
      {"#,1.0,$1," + lower + "," + mixed, true},
      {"#,1.0,$1,\"" + lower + "\"," + mixed + "\r\n", true},
      {"#,1.0,$1," + lower + "," + mixed + ",more", true},
      {"#,1.0,$1," + lower, false},
      {"#,1.0,$1,," + mixed, false},
      {"#,1.0,$1," + lower.substr(1) + "," + mixed, false},
      {"#,1.0,$1," + lower + "," + mixed + "0", false},
      {"#,1.0,$1," + lower + "," + mixed.substr(0, 63) + "g", false},
      {"#,1.0,$1,0x" + lower.substr(2) + "," + mixed, false},
      {"X,1.0,$1," + lower + "," + mixed, false},
      {"#,1.0 beta,$1," + lower + "," + mixed, false},
  };
  for (const Case& c : cases) {
    components::TMemo memo;
    SplitReply(c.reply, memo);
    EXPECT_EQ(ReadUpdateFileDigests(memo).has_value(), c.read) << c.reply;
  }
}

TEST(VersionTextProblemTest, RefusesWhatCannotTravel) {
  // The explicit length 5 keeps the NUL and the "x" behind it in the string. Lone CR and LF are
  // refused as well as the pair.
  const std::string refused[] = {"", std::string("1.2\0x", 5), "1.0\r\n2", "1\n", "1\r",
                                 std::string(kReplyItemLimit + 1, '9')};
  for (const std::string& version : refused) EXPECT_TRUE(VersionTextProblem(version)) << version.size();
  EXPECT_FALSE(VersionTextProblem(std::string(kReplyItemLimit, '9')));
}

TEST(MemoTest, SetTextCutsAtCrLfPairsOnly) {
  components::TMemo memo;
  memo.SetText("a\r\nb\rc\nd\r\n");
  ASSERT_EQ(memo.LineCount(), 3u);
  EXPECT_EQ(memo.Line(0), "a");
  EXPECT_EQ(memo.Line(1), "b\rc\nd");
  // The final pair leaves an empty line behind it, so the text has three lines; empty text, below,
  // has none.
  EXPECT_EQ(memo.Line(2), "");
  memo.SetText("");
  EXPECT_EQ(memo.LineCount(), 0u);
}

// Lines that end in a CR, or begin with an LF, stay whole beside the line breaks between them.
TEST(MemoTest, LoneCrAndLfAtLineEdgesStayInTheirLines) {
  components::TMemo memo;
  // Without this the starting line "Memo1" would come first and shift every index.
  memo.Clear();
  for (const char* line : {"a\r", "\nb", "\r", "", "\n"}) memo.Add(line);
  ASSERT_EQ(memo.LineCount(), 5u);
  EXPECT_EQ(memo.Line(0), "a\r");
  EXPECT_EQ(memo.Line(1), "\nb");
  EXPECT_EQ(memo.Line(2), "\r");
  EXPECT_EQ(memo.Line(3), "");
  EXPECT_EQ(memo.Line(4), "\n");
  EXPECT_EQ(memo.Line(5), "");
}

// The largest reply body of empty items: one between each two commas, each a line, and the
// three that are read read at once.
TEST(ReplyItemsTest, ABodyOfCommasGivesAnItemPerComma) {
  // The body is 1048576 bytes, of which 1048575 are commas. They enclose 1048574 empty items; with
  // the marker that makes 1048575, one less than the size, as the last comma adds none.
  const std::string body = "#" + std::string(1024 * 1024 - 1, ',');
  components::TMemo memo;
  SplitReply(body, memo);
  EXPECT_EQ(memo.LineCount(), body.size() - 1);
  const std::optional<UpdateReply> reply = ReadUpdateReply(memo);
  ASSERT_TRUE(reply);
  EXPECT_EQ(reply->version, "");
  EXPECT_EQ(reply->checksum, "");
  EXPECT_EQ(ReplyItem(memo, body.size() - 2), "");
  EXPECT_EQ(ReplyItem(memo, body.size() - 1), "");
}

}  // namespace
}  // namespace corvane::service
