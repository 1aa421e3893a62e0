// The signature check the launcher makes before installing a file, on files and signatures
// made by the real minisign (both forms), and on every way the issue names of getting it wrong.
#include "service/signature/update_signature.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <functional>
#include <optional>
#include <string>
#include <system_error>

#include "signature_fixtures.h"

namespace corvane::service {
namespace {

using corvane::testing::FixturePublicKey;
using corvane::testing::LineOf;
using corvane::testing::ReadWhole;
using corvane::testing::SignatureFixture;
using corvane::testing::TempFolder;

// Gives the fixture's bytes, where SignatureFixture gives its path. Rows that alter a signature
// need the bytes; tests that check a fixture as it stands pass the path.
std::string Fixture(std::string_view name) { return ReadWhole(SignatureFixture(name)); }

// Works on its own copy and flips the lowest bit, so the length stays and the byte is sure to
// differ. The index must lie inside the string: nothing checks it here.
std::string FlipByte(std::string bytes, std::size_t at) {
  bytes[at] = static_cast<char>(bytes[at] ^ 0x01);
  return bytes;
}

// The signature file with its four lines replaced where given.
std::string EditLines(const std::string& signature, const std::function<void(std::string (&)[4])>& edit) {
  // The callback takes a reference to an array of exactly four strings, so it edits them in place.
  // LineOf drops each newline and gives an empty string for a line that is absent; the return puts
  // a newline after all four, the last included.
  std::string lines[4];
  for (int i = 0; i < 4; ++i) lines[i] = LineOf(signature, i);
  edit(lines);
  return lines[0] + "\n" + lines[1] + "\n" + lines[2] + "\n" + lines[3] + "\n";
}

// The signature line's key id replaced by that of the given key.
std::string WithKeyIdOf(const std::string& signature, const std::string& public_key) {
  // Dereferenced unchecked, as is the decoded line below: both arguments must be well-formed, as
  // the fixtures are.
  const auto key = *minisign::ParsePublicKey(public_key);
  return EditLines(signature, [&](std::string (&lines)[4]) {
    std::vector<std::uint8_t> blob = *minisign::DecodeBase64(lines[1]);
    // The decoded line holds two algorithm bytes, then the key id, then the signature. Writing
    // from offset 2 replaces the id alone, so the signature bytes still belong to the key that
    // made them. That is how a row gets another key's signature past the id comparison and on to
    // the file signature check.
    std::copy(key.key_id.begin(), key.key_id.end(), blob.begin() + 2);
    lines[1] = minisign::EncodeBase64(blob.data(), blob.size());
  });
}

// Relabels the signature without remaking it. The legacy form signs the file's bytes and the
// prehashed form signs their BLAKE2b hash, so under the other label the same signature is checked
// against the wrong message and must fail. Only the first two characters of the algorithm are
// read, so it needs at least two.
std::string WithAlgorithm(const std::string& signature, const char* algorithm) {
  return EditLines(signature, [&](std::string (&lines)[4]) {
    std::vector<std::uint8_t> blob = *minisign::DecodeBase64(lines[1]);
    blob[0] = static_cast<std::uint8_t>(algorithm[0]);
    blob[1] = static_cast<std::uint8_t>(algorithm[1]);
    lines[1] = minisign::EncodeBase64(blob.data(), blob.size());
  });
}

// One call of the check and the result it must give. The constructor's defaults describe the plain
// case, the product under its own name with nothing installed and the usual key, so a row spells
// out only what departs from it. The default key is read from the fixtures each time a row leaves
// it out.
struct CheckRow {
  CheckRow(const char* name, std::string file, std::optional<std::string> signature, SignatureCheck expected,
           std::string file_name = "corvane.exe", std::optional<std::string> installed = std::nullopt,
           std::string public_key = FixturePublicKey())
      : name(name), file(std::move(file)), signature(std::move(signature)), expected(expected),
        file_name(std::move(file_name)), installed(std::move(installed)), public_key(std::move(public_key)) {}

  const char* name;
  std::string file;                      // the fetched file's bytes; empty: no file at all
  std::optional<std::string> signature;  // its .minisig; none: missing
  SignatureCheck expected;
  std::string file_name;                 // the name the trusted comment must give
  std::optional<std::string> installed;  // the signature kept beside the installed copy
  std::string public_key;
};

// GoogleTest finds this by argument lookup and prints a row by its name; otherwise a failure could
// dump the raw bytes of the members.
void PrintTo(const CheckRow& row, std::ostream* out) { *out << row.name; }

// Builds the table from a few good files, changing little in each row so that the expected value
// points to one check. Fixtures are read while the tests are being registered, before the first
// one runs.
std::vector<CheckRow> CheckRows() {
  const std::string product = Fixture("corvane.exe");
  const std::string library = Fixture("libmySQL.dll");
  const std::string signature = Fixture("corvane.exe.minisig");
  // This and the next sign the same product with different timestamps. Used in both directions
  // they fix the age rule: 1800000000 over 1700000000 passes, equal passes, and 1700000000 over
  // 1800000000 is refused.
  const std::string dated = Fixture("t1700000000.minisig");
  const std::string later = Fixture("t1800000000.minisig");
  const std::string legacy = Fixture("legacy.minisig");
  using enum SignatureCheck;
  // The results also fix which check speaks first. A foreign key id is reported before the file
  // signature is judged, and the library's signature on the product is a bad file signature, not a
  // wrong file. kWrongFile is left for a file and signature that match each other but not the
  // asked name. An empty signature is malformed, while nullopt means no file and is missing.
  // Flipping byte 50000 needs a product longer than that.
  return {
      {"minisign default prehashed ED", product, signature, kValid},
      {"minisign legacy Ed", product, legacy, kValid},
      {"trusted comment set by the publisher", product, dated, kValid},
      {"library with its own signature", library, Fixture("libmySQL.dll.minisig"), kValid, "libmySQL.dll"},
      {"same timestamp as the installed copy's", product, dated, kValid, "corvane.exe", dated},
      {"newer than the installed copy", product, later, kValid, "corvane.exe", dated},
      {"one byte of the file changed", FlipByte(product, 50000), signature, kFileSignatureInvalid},
      {"one byte changed, legacy form", FlipByte(product, 50000), legacy, kFileSignatureInvalid},
      {"last byte of the file changed", FlipByte(product, product.size() - 1), dated, kFileSignatureInvalid},
      {"file cut short", product.substr(0, product.size() - 1), signature, kFileSignatureInvalid},
      {"trusted comment changed", product,
       EditLines(dated, [](std::string (&lines)[4]) { lines[2] = "trusted comment: timestamp:1900000000 file:corvane.exe"; }),
       kGlobalSignatureInvalid},
      {"trusted comment gained a blank", product,
       EditLines(dated, [](std::string (&lines)[4]) { lines[2] += " "; }), kGlobalSignatureInvalid},
      {"untrusted comment changed", product,
       EditLines(dated, [](std::string (&lines)[4]) { lines[0] = "untrusted comment: anything at all"; }), kValid},
      {"signed with another key", product, Fixture("other-key.minisig"), kKeyIdMismatch},
      {"wrong key id", product, WithKeyIdOf(signature, FixturePublicKey("other.pub")), kKeyIdMismatch},
      {"another key carrying this key's id", product, WithKeyIdOf(Fixture("other-key.minisig"), FixturePublicKey()),
       kFileSignatureInvalid},
      {"checked against another public key", product, signature, kKeyIdMismatch, "corvane.exe", std::nullopt,
       FixturePublicKey("other.pub")},
      {"legacy signature labelled prehashed", product, WithAlgorithm(legacy, "ED"), kFileSignatureInvalid},
      {"prehashed signature labelled legacy", product, WithAlgorithm(signature, "Ed"), kFileSignatureInvalid},
      {"the library's signature served for the product", product, Fixture("libmySQL.dll.minisig"),
       kFileSignatureInvalid},
      {"the library and its signature served as the product", library, Fixture("libmySQL.dll.minisig"), kWrongFile},
      {"the product and its signature served as the library", product, signature, kWrongFile, "libmySQL.dll"},
      {"missing signature", product, std::nullopt, kSignatureMissing},
      {"truncated signature", product, signature.substr(0, signature.size() / 2), kSignatureMalformed},
      {"empty signature", product, std::string(), kSignatureMalformed},
      {"garbage signature", product, std::string("MZ\x90\0\x03\0\0\0garbage", 16), kSignatureMalformed},
      {"the public key served as the signature", product, Fixture("key.pub"), kSignatureMalformed},
      {"an over-long file as the signature", product, std::string(1 << 20, 'x'), kSignatureMalformed},
      {"trusted comment without a file field", product, Fixture("no-file-field.minisig"), kTrustedCommentMalformed},
      {"trusted comment naming two files", product, Fixture("two-files.minisig"), kTrustedCommentMalformed},
      {"older than the installed copy", product, dated, kOlderThanInstalled, "corvane.exe", later},
      {"kept signature unreadable", product, dated, kInstalledSignatureUnreadable, "corvane.exe",
       std::string("not a signature")},
      {"no file fetched", "", signature, kFileUnreadable},
      {"public key not minisign's", product, signature, kBadPublicKey, "corvane.exe", std::nullopt,
       "RWQ" + std::string(52, 'A')},
  };
}

class SignatureCheckTest : public ::testing::TestWithParam<CheckRow> {};

// Lays the row out in a fresh folder and runs the check once. The fetched file is stored as
// "fetched" whatever the row's file name, so a name verdict can come only from the argument and
// the trusted comment, not from the path.
TEST_P(SignatureCheckTest, ResultAsTheRowSays) {
  const CheckRow& row = GetParam();
  TempFolder folder;
  // Absent inputs become paths that are not written, so the check meets a file that does not exist
  // instead of an empty one.
  const std::string file = row.file.empty() ? folder / "absent" : folder.Write("fetched", row.file);
  const std::string signature = row.signature ? folder.Write("fetched.minisig", *row.signature) : folder / "none";
  const std::string installed = row.installed ? folder.Write("installed.minisig", *row.installed) : folder / "none";
  SignatureFacts facts;
  // The call in the message runs only when the comparison fails; it repeats the check without
  // facts to put the result into words.
  EXPECT_EQ(CheckUpdateSignature(file, signature, row.public_key, row.file_name, installed, &facts), row.expected)
      << SignatureCheckText(CheckUpdateSignature(file, signature, row.public_key, row.file_name, installed));
}

// GoogleTest takes only letters, digits and underscores in these names, so "minisign legacy Ed"
// becomes minisign_legacy_Ed. Names must stay unique after this: two rows that differ only in
// punctuation would clash.
INSTANTIATE_TEST_SUITE_P(Rows, SignatureCheckTest, ::testing::ValuesIn(CheckRows()),
                         [](const ::testing::TestParamInfo<CheckRow>& info) {
                           std::string name;
                           for (char c : std::string(info.param.name)) name += std::isalnum(static_cast<unsigned char>(c)) ? c : '_';
                           return name;
                         });

// Every byte of a signature file is covered by one of the checks, but those of the untrusted
// comment's text, which minisign leaves unsigned.
TEST(SignatureCheck, EveryByteOutsideTheUntrustedCommentMatters) {
  const std::string signature = Fixture("t1700000000.minisig");
  TempFolder folder;
  const std::string file = folder.Write("corvane.exe", Fixture("corvane.exe"));
  // The prefix is 19 bytes, so bytes 0 to 18 must matter and the free text starts at byte 19.
  const std::size_t comment_begin = std::string_view("untrusted comment: ").size();
  // The newline itself is outside the free range: flipped from 0x0A to 0x0B it no longer ends the
  // line, and the comment runs into the signature line.
  const std::size_t comment_end = signature.find('\n');
  for (std::size_t at = 0; at < signature.size(); ++at) {
    const std::string path = folder.Write("corvane.exe.minisig", FlipByte(signature, at));
    // With an empty installed path there is no earlier timestamp to compare, so a refusal here
    // comes from the changed byte.
    const SignatureCheck check = CheckUpdateSignature(file, path, FixturePublicKey(), "corvane.exe", "");
    if (at >= comment_begin && at < comment_end) {
      EXPECT_EQ(check, SignatureCheck::kValid) << "byte " << at;
    } else {
      EXPECT_NE(check, SignatureCheck::kValid) << "byte " << at;
    }
  }
}

// Signature files whose line ends carry CRs, each with the verdict `minisign -V` gave on it when
// the fixtures were made: the launcher accepts exactly what the tool accepts.
TEST(SignatureCheck, LineEndsReadAsMinisignReadsThem) {
  TempFolder folder;
  const std::string file = folder.Write("corvane.exe", Fixture("corvane.exe"));
  for (const char* variant : {"crlf", "cr-run-after-trusted-comment", "cr-inside-trusted-comment",
                              "cr-run-after-global-signature", "cr-run-after-signature", "cr-only-line-ends"}) {
    const std::string name = std::string("line-ends-") + variant;
    const std::string verdict = LineOf(Fixture(name + ".verdict"), 0);
    // An empty or misspelt verdict would otherwise count as "invalid" below and let a refused
    // variant pass unnoticed.
    ASSERT_TRUE(verdict == "valid" || verdict == "invalid") << name << ": " << verdict;
    SignatureFacts facts;
    const SignatureCheck check =
        CheckUpdateSignature(file, SignatureFixture(name + ".minisig"), FixturePublicKey(), "corvane.exe", "", &facts);
    // Only acceptance is compared, since the recorded verdict gives no reason; the launcher's own
    // reason goes into the message.
    EXPECT_EQ(check == SignatureCheck::kValid, verdict == "valid") << name << ": " << SignatureCheckText(check);
    if (check == SignatureCheck::kValid) {
      // What follows a CR on the trusted comment's line is no part of the comment.
      EXPECT_EQ(facts.trusted_comment.find('\r'), std::string::npos) << name;
      EXPECT_EQ(facts.trusted_comment.find("libmySQL"), std::string::npos) << name;
    }
  }
}

// A legacy signature with the right key id over a file past the limit is refused before the
// file is read (the files here are sparse: they take neither disk nor time to make).
TEST(SignatureCheck, LegacyFormIsRefusedForFilesPastItsLimit) {
  TempFolder folder;
  const std::string file = folder.Write("corvane.exe", "");
  const std::string legacy = SignatureFixture("legacy.minisig");
  const std::string prehashed = SignatureFixture("t1700000000.minisig");
  // Growing the empty file fills it with zeros, so no signature here can match its contents. The
  // result then shows how far the check got: the size refusal means it stopped before judging the
  // signature.
  std::filesystem::resize_file(file, kLegacySignedFileLimit + 1);
  EXPECT_EQ(CheckUpdateSignature(file, legacy, FixturePublicKey(), "corvane.exe", ""),
            SignatureCheck::kLegacyFileTooLarge);
  // The same oversized file with a prehashed signature gets as far as the signature itself, so the
  // limit binds the legacy form alone.
  EXPECT_EQ(CheckUpdateSignature(file, prehashed, FixturePublicKey(), "corvane.exe", ""),
            SignatureCheck::kFileSignatureInvalid);
  // Exactly at the limit the legacy form is still checked; the bound is inclusive.
  std::filesystem::resize_file(file, kLegacySignedFileLimit);
  EXPECT_EQ(CheckUpdateSignature(file, legacy, FixturePublicKey(), "corvane.exe", ""),
            SignatureCheck::kFileSignatureInvalid);
}

// Nothing is read through a link at its name, whatever the link names: a signature that is one
// is missing, a signed file that is one unreadable, and a kept signature that is one, also one
// leading nowhere, has no timestamp to go by (a floor dropped would let an older release in).
TEST(SignatureCheck, NothingIsReadThroughALink) {
  // The link targets are good files that pass when named directly, so a check that followed the
  // links would return kValid and fail the rows below.
  TempFolder outside;
  const std::string product = outside.Write("corvane.exe", Fixture("corvane.exe"));
  const std::string signature = outside.Write("corvane.exe.minisig", Fixture("t1700000000.minisig"));
  const std::string kept = outside.Write("kept.minisig", Fixture("t1700000000.minisig"));
  TempFolder folder;
  std::error_code unsupported;
  // After the first failure no more links are tried, which keeps that error for the skip test
  // below. The path is returned either way.
  const auto link = [&](const std::string& target, const std::string& name) {
    if (!unsupported) std::filesystem::create_symlink(target, folder / name, unsupported);
    return folder / name;
  };
  const std::string product_link = link(product, "product-link");
  const std::string signature_link = link(signature, "signature-link");
  const std::string kept_link = link(kept, "kept-link");
  const std::string dangling_link = link(outside / "gone.minisig", "dangling-link");
  // Wine takes the call and makes nothing.
  if (unsupported || !std::filesystem::is_symlink(product_link)) GTEST_SKIP() << "no symbolic links made here";
  const std::string none = folder / "none";
  // The first case is the control: the same files without links must pass, or the refusals after
  // it would show nothing.
  struct Case {
    const char* what;
    std::string file;
    std::string signature;
    std::string installed;
    SignatureCheck expected;
  } cases[] = {
      {"the files themselves", product, signature, kept, SignatureCheck::kValid},
      {"signature a link", product, signature_link, none, SignatureCheck::kSignatureMissing},
      {"signature a folder", product, folder.path().string(), none, SignatureCheck::kSignatureMissing},
      {"signed file a link", product_link, signature, none, SignatureCheck::kFileUnreadable},
      {"kept signature a link", product, signature, kept_link, SignatureCheck::kInstalledSignatureUnreadable},
      {"kept signature a link leading nowhere", product, signature, dangling_link,
       SignatureCheck::kInstalledSignatureUnreadable},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(CheckUpdateSignature(c.file, c.signature, FixturePublicKey(), "corvane.exe", c.installed), c.expected)
        << c.what;
  }
}

// Checks the facts handed back with a valid result against the text minisign itself wrote.
TEST(SignatureCheck, FactsForPeople) {
  TempFolder folder;
  const std::string file = folder.Write("corvane.exe", Fixture("corvane.exe"));
  SignatureFacts facts;
  EXPECT_EQ(CheckUpdateSignature(file, SignatureFixture("legacy.minisig"), FixturePublicKey(), "corvane.exe", "",
                                 &facts),
            SignatureCheck::kValid);
  EXPECT_EQ(facts.algorithm, "Ed");
  // The key file's first line ends in the id as minisign prints it, so this fixes the digits,
  // their case and their order.
  EXPECT_EQ("untrusted comment: minisign public key " + facts.key_id, LineOf(Fixture("key.pub"), 0));
  // The fact leaves out the "trusted comment: " prefix; putting it back must give the fixture's
  // third line exactly.
  EXPECT_EQ("trusted comment: " + facts.trusted_comment, LineOf(Fixture("legacy.minisig"), 2));
}

}  // namespace
}  // namespace corvane::service
