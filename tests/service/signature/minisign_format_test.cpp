// The readers of minisign's key and signature files, on files the real minisign wrote and on
// their truncations and edits.
#include "service/signature/minisign_format.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <string>

#include "signature_fixtures.h"

namespace corvane::service::minisign {
namespace {

using corvane::testing::FixturePublicKey;
using corvane::testing::LineOf;
using corvane::testing::ReadWhole;
using corvane::testing::SignatureFixture;

// Turns decoded bytes into a string, so that they compare directly with the literals in the table.
std::string Bytes(const std::vector<std::uint8_t>& bytes) { return std::string(bytes.begin(), bytes.end()); }

// Strict means that each byte sequence has one accepted text. "TQ==" is "M"; the "R" of "TR==" has
// the value 17, or 010001, whose last four bits belong to no byte and are not zero, so it is
// refused although a lax decoder would also give "M". For the same reason "TWF=" fails where
// "TWE=" passes. Empty text is valid and gives no bytes, which the optional keeps apart from a
// refusal.
TEST(Base64, DecodesOnlyTheStrictStandardForm) {
  struct Row {
    std::string text;
    std::optional<std::string> bytes;
  };
  const Row rows[] = {
      {"", std::string()},
      {"TWFu", std::string("Man")},
      {"TWE=", std::string("Ma")},
      {"TQ==", std::string("M")},
      {"+/+/", std::string("\xfb\xff\xbf")},
      {"TQ", std::nullopt},         // length not a multiple of four
      {"TWE", std::nullopt},
      {"TR==", std::nullopt},       // unused bits not zero
      {"TWF=", std::nullopt},
      {"T===", std::nullopt},       // three padding characters
      {"TQ==TWFu", std::nullopt},   // padding inside
      {"TW u", std::nullopt},       // a blank
      {"TW-u", std::nullopt},       // the URL alphabet
      {std::string("TW\0u", 4), std::nullopt},
  };
  for (const Row& row : rows) {
    SCOPED_TRACE(row.text);
    const auto decoded = DecodeBase64(row.text);
    // Once both sides agree on having a value, the dereferences below are valid for the row as
    // well as for the result.
    ASSERT_EQ(decoded.has_value(), row.bytes.has_value());
    if (decoded) {
      EXPECT_EQ(Bytes(*decoded), *row.bytes);
    }
  }
}

// The URL-safe form is the standard one with "-" and "_" for "+" and "/" and no padding; hex
// reads back in either case.
TEST(Base64, EncodingReadsBackForEveryLengthAndByte) {
  std::vector<std::uint8_t> bytes;
  // The vector grows by one byte at the end of each pass, so lengths 0 to 299 are tried, starting
  // with the empty input. As 97 is odd, n * 97 + 3 takes every value modulo 256 within the first
  // 256 appended bytes.
  for (int n = 0; n < 300; ++n) {
    const std::string text = EncodeBase64(bytes.data(), bytes.size());
    EXPECT_EQ(text.size() % 4, 0u);
    const auto decoded = DecodeBase64(text);
    ASSERT_TRUE(decoded) << text;
    EXPECT_EQ(*decoded, bytes);
    // Drops the padding. When the length is a multiple of three there is no "=", find gives npos,
    // and substr keeps the whole text.
    std::string url_form = text.substr(0, text.find('='));
    std::replace(url_form.begin(), url_form.end(), '+', '-');
    std::replace(url_form.begin(), url_form.end(), '/', '_');
    EXPECT_EQ(EncodeBase64Url(bytes.data(), bytes.size()), url_form);
    // The third argument alternates between passes, so both letter cases of the digits are written
    // and decoded.
    const std::string hex = EncodeHex(bytes.data(), bytes.size(), n % 2 == 0);
    EXPECT_EQ(DecodeHex(hex), bytes) << hex;
    bytes.push_back(static_cast<std::uint8_t>(n * 97 + 3));
  }
}

TEST(PublicKey, KeyIdTextHasNoLeadingZeros) {
  // minisign prints the id with %llX: a key whose id has a zero top digit (one in sixteen of
  // them) is named with fewer than 16 digits. The full text keeps all 16, and reads back.
  const struct {
    KeyId id;
    const char* text;
    const char* full_text;
  } cases[] = {
      {{0x10, 0x32, 0x54, 0x76, 0x98, 0xBA, 0xDC, 0xFE}, "FEDCBA9876543210", "FEDCBA9876543210"},
      {{0x10, 0x09, 0xF6, 0x48, 0x31, 0x9A, 0x91, 0x07}, "7919A3148F60910", "07919A3148F60910"},
      {{0x01, 0, 0, 0, 0, 0, 0, 0}, "1", "0000000000000001"},
      {{0, 0, 0, 0, 0, 0, 0, 0}, "0", "0000000000000000"},
  };
  // The id's bytes are stored lowest first, so the text shows them in reverse: 0x10 at the front
  // of the array ends the text as "10". The all-zero id still gives one digit, "0", in the short
  // form.
  for (const auto& c : cases) {
    EXPECT_EQ(KeyIdText(c.id), c.text);
    EXPECT_EQ(KeyIdFullText(c.id), c.full_text);
    EXPECT_EQ(ParseKeyIdFullText(c.full_text), c.id) << c.full_text;
  }
  // Digits may come in lower case, though the full text is written in upper case.
  EXPECT_EQ(ParseKeyIdFullText("fedcba9876543210"), cases[0].id);
  // Only exactly 16 digits are read: these have 15, 17, a letter outside the hexadecimal digits, a
  // blank inside, and nothing at all. The short form is therefore not accepted in place of the
  // full one.
  for (const char* refused : {"7919A3148F60910", "007919A3148F60910", "FEDCBA987654321G", "FEDCBA98765432 0", ""}) {
    EXPECT_FALSE(ParseKeyIdFullText(refused)) << refused;
  }
}

TEST(PublicKey, KeyIdIsTheOneMinisignPrints) {
  const std::string file = ReadWhole(SignatureFixture("key.pub"));
  const std::optional<PublicKey> key = ParsePublicKey(LineOf(file, 1));
  ASSERT_TRUE(key);
  // minisign names the key in the file's first line: "untrusted comment: minisign public key <ID>".
  EXPECT_EQ(LineOf(file, 0), "untrusted comment: minisign public key " + KeyIdText(key->key_id));
  // A second key has another id, so the match above cannot come from a constant.
  EXPECT_NE(key->key_id, ParsePublicKey(FixturePublicKey("other.pub"))->key_id);
}

TEST(PublicKey, RefusesOtherTexts) {
  const std::string good = FixturePublicKey();
  const auto blob = *DecodeBase64(good);
  std::vector<std::uint8_t> secret_algorithm = blob;
  secret_algorithm[1] = 'D';  // "ED" is a signature's algorithm, never a key's
  // Base64 works in groups of four characters, so removing four or adding "AAAA" leaves
  // well-formed base64 that decodes to the wrong number of bytes. The next rows show that nothing
  // is trimmed: a line feed behind the key or a blank before it is enough for a refusal. The last
  // one passes the file's comment line in place of the key.
  const std::string rows[] = {
      "",
      good.substr(0, good.size() - 4),
      good + "AAAA",
      good + "\n",
      " " + good,
      EncodeBase64(secret_algorithm.data(), secret_algorithm.size()),
      LineOf(ReadWhole(SignatureFixture("key.pub")), 0),
  };
  for (const std::string& text : rows) EXPECT_FALSE(ParsePublicKey(text)) << text;
}

TEST(SignatureFile, ReadsWhatMinisignWrites) {
  const std::string bytes = ReadWhole(SignatureFixture("corvane.exe.minisig"));
  const std::optional<Signature> signature = ParseSignatureFile(bytes);
  ASSERT_TRUE(signature);
  EXPECT_EQ(signature->algorithm, SignatureAlgorithm::kPrehashed);
  EXPECT_EQ(signature->key_id, ParsePublicKey(FixturePublicKey())->key_id);
  EXPECT_EQ("trusted comment: " + signature->trusted_comment, LineOf(bytes, 2));
  // minisign's own trusted comment reads as the launcher requires it.
  const std::optional<TrustedComment> comment = ParseTrustedComment(signature->trusted_comment);
  ASSERT_TRUE(comment);
  EXPECT_EQ(comment->file_name, "corvane.exe");
  EXPECT_GT(comment->timestamp, 1700000000u);

  // The older algorithm reads through the same function and is only marked differently, so whether
  // to accept it is left to the caller.
  const std::optional<Signature> legacy = ParseSignatureFile(ReadWhole(SignatureFixture("legacy.minisig")));
  ASSERT_TRUE(legacy);
  EXPECT_EQ(legacy->algorithm, SignatureAlgorithm::kLegacy);
  EXPECT_EQ(ParseTrustedComment(legacy->trusted_comment)->file_name, "corvane.exe");
}

TEST(SignatureFile, LineEndsOfEitherKindAndALastLineWithout) {
  const std::string bytes = ReadWhole(SignatureFixture("corvane.exe.minisig"));
  std::string crlf;
  // Rewrites every line feed as a CR LF pair and leaves all other bytes alone.
  for (char c : bytes) crlf += c == '\n' ? std::string("\r\n") : std::string(1, c);
  // A run of CRs, or a CR and more text, after the trusted comment or the global signature:
  // minisign ends those two lines at their first CR.
  std::string cr_runs;
  for (int line = 0; line < 4; ++line) cr_runs += LineOf(bytes, line) + (line >= 2 ? "\r\r\r\n" : "\r\n");
  std::string text_after_cr;
  for (int line = 0; line < 4; ++line) text_after_cr += LineOf(bytes, line) + (line >= 2 ? "\rmore text\n" : "\n");
  const Signature expected = *ParseSignatureFile(bytes);
  // The second variant lacks the final line feed, and the third is the CR LF form without its last
  // pair.
  for (const std::string& variant :
       {crlf, bytes.substr(0, bytes.size() - 1), crlf.substr(0, crlf.size() - 2), cr_runs, text_after_cr}) {
    const std::optional<Signature> signature = ParseSignatureFile(variant);
    ASSERT_TRUE(signature);
    EXPECT_EQ(signature->signature, expected.signature);
    // The comment must come out byte for byte, because minisign's global signature covers it: a CR
    // left at its end would make a genuine file fail verification later.
    EXPECT_EQ(signature->trusted_comment, expected.trusted_comment);
    EXPECT_EQ(signature->global_signature, expected.global_signature);
  }
}

TEST(SignatureFile, EveryTruncationIsRefused) {
  const std::string bytes = ReadWhole(SignatureFixture("t1700000000.minisig"));
  // Only the file without its final line feed still reads.
  for (std::size_t length = 0; length + 1 < bytes.size(); ++length) {
    EXPECT_FALSE(ParseSignatureFile(bytes.substr(0, length))) << "first " << length << " bytes";
  }
}

TEST(SignatureFile, EditedFilesAreRefused) {
  const std::string bytes = ReadWhole(SignatureFixture("t1700000000.minisig"));
  const std::string untrusted = LineOf(bytes, 0), blob = LineOf(bytes, 1), trusted = LineOf(bytes, 2),
                    global = LineOf(bytes, 3);
  // Puts the four lines back together, so that each row can replace one and keep the others
  // genuine.
  auto file = [](const std::string& a, const std::string& b, const std::string& c, const std::string& d) {
    return a + "\n" + b + "\n" + c + "\n" + d + "\n";
  };
  // Changes only the two algorithm bytes at the front of the decoded line and encodes it again, so
  // length and base64 stay correct and the algorithm is the sole difference.
  auto with_algorithm = [&](char first, char second) {
    std::vector<std::uint8_t> raw = *DecodeBase64(blob);
    raw[0] = static_cast<std::uint8_t>(first);
    raw[1] = static_cast<std::uint8_t>(second);
    return EncodeBase64(raw.data(), raw.size());
  };
  // Shows first that the untouched lines, put together this way, do parse; otherwise the refusals
  // below could come from the assembly itself.
  ASSERT_TRUE(ParseSignatureFile(file(untrusted, blob, trusted, global)));
  // "Ed" is accepted although these bytes were signed under the other algorithm. Parsing judges
  // the form of the file and verifies no signature.
  ASSERT_TRUE(ParseSignatureFile(file(untrusted, with_algorithm('E', 'd'), trusted, global)));
  struct Row {
    const char* name;
    std::string bytes;
  };
  // Each row makes one kind of damage. Cutting eight characters from the trusted line removes
  // "trusted " and leaves "comment: ...", and the limit rows append a full limit's worth of text
  // to a line that already has some, so they exceed it whatever the fixture holds. A fifth line is
  // refused even when it is empty.
  const Row rows[] = {
      {"empty", ""},
      {"garbage", "MZ\x90\x00\x03 not a signature at all\n"},
      {"untrusted comment prefix missing", file("comment: x", blob, trusted, global)},
      {"trusted comment prefix missing", file(untrusted, blob, trusted.substr(8), global)},
      {"lines swapped", file(untrusted, trusted, blob, global)},
      {"signature base64 broken", file(untrusted, blob.substr(1), trusted, global)},
      {"signature one byte short", file(untrusted, [&] {
         // Decoding, dropping one byte and encoding again gives valid base64 that is too short,
         // unlike the row above, where the text itself is damaged.
         std::vector<std::uint8_t> raw = *DecodeBase64(blob);
         raw.pop_back();
         return EncodeBase64(raw.data(), raw.size());
       }(), trusted, global)},
      {"global signature missing", file(untrusted, blob, trusted, "")},
      {"global signature too long", file(untrusted, blob, trusted, global + "AAAA")},
      {"unknown algorithm", file(untrusted, with_algorithm('E', 'X'), trusted, global)},
      {"key algorithm lower case", file(untrusted, with_algorithm('e', 'd'), trusted, global)},
      {"a fifth line", file(untrusted, blob, trusted, global) + "extra\n"},
      {"an empty fifth line", file(untrusted, blob, trusted, global) + "\n"},
      {"NUL in the trusted comment", file(untrusted, blob, trusted + std::string(1, '\0') + "x", global)},
      {"trusted comment over the limit",
       file(untrusted, blob, trusted + std::string(kTrustedCommentLimit, 'x'), global)},
      {"untrusted comment over the limit",
       file(untrusted + std::string(kUntrustedCommentLimit, 'x'), blob, trusted, global)},
      {"longer than any signature file", file(untrusted, blob, trusted, global) + std::string(kSignatureFileLimit, '\n')},
  };
  for (const Row& row : rows) EXPECT_FALSE(ParseSignatureFile(row.bytes)) << row.name;
}

TEST(TrustedComment, FieldsTheLauncherRequires) {
  struct Row {
    const char* comment;
    std::optional<TrustedComment> expected;
  };
  // Fields are separated by tabs or blanks and may come in either order, and unknown words such as
  // "hashed" or "release" are passed over. Both fields must occur exactly once with a value, so
  // "timestamp: 1700000000" fails because the blank leaves the field empty. 18446744073709551615
  // is the largest 64-bit value; one more is refused and does not wrap round to 0.
  const Row rows[] = {
      {"timestamp:1700000000\tfile:corvane.exe\thashed", TrustedComment{1700000000, "corvane.exe"}},
      {"timestamp:1700000000\tfile:libmySQL.dll", TrustedComment{1700000000, "libmySQL.dll"}},
      {"file:corvane.exe timestamp:42", TrustedComment{42, "corvane.exe"}},
      {"  timestamp:7  release 2.1  file:corvane.exe ", TrustedComment{7, "corvane.exe"}},
      {"timestamp:18446744073709551615 file:a", TrustedComment{18446744073709551615u, "a"}},
      {"timestamp:18446744073709551616 file:a", std::nullopt},
      {"timestamp:1700000000", std::nullopt},
      {"file:corvane.exe", std::nullopt},
      {"timestamp: 1700000000 file:corvane.exe", std::nullopt},
      {"timestamp:17e8 file:corvane.exe", std::nullopt},
      {"timestamp:-1 file:corvane.exe", std::nullopt},
      {"timestamp:1 file:", std::nullopt},
      {"timestamp:1 file:a file:b", std::nullopt},
      {"timestamp:1 timestamp:2 file:a", std::nullopt},
      {"Timestamp:1 file:a", std::nullopt},
      {"", std::nullopt},
  };
  for (const Row& row : rows) {
    SCOPED_TRACE(row.comment);
    const std::optional<TrustedComment> comment = ParseTrustedComment(row.comment);
    // Equal presence on both sides makes the row's own dereferences below valid too.
    ASSERT_EQ(comment.has_value(), row.expected.has_value());
    if (comment) {
      EXPECT_EQ(comment->timestamp, row.expected->timestamp);
      EXPECT_EQ(comment->file_name, row.expected->file_name);
    }
  }
}

}  // namespace
}  // namespace corvane::service::minisign
