/*
 * Runs the publisher's commands in this process through RunPublish, with string streams in place
 * of the console, and checks the exit status together with both texts. The statuses have fixed
 * meanings here: 0 for success, 1 for a file or check that fails, 2 for wrong usage. Expected
 * values come from outside the commands, from zlib's own crc32 and from fixtures, or the output is
 * fed back through the service code that reads it. Tests that need files to write or link make a
 * TempFolder, so the fixture folders stay as they were.
 */
#include "tools/publish/publish_commands.h"

#include <zlib.h>

#include <algorithm>
#include <cstdint>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <sstream>
#include <string>
#include <system_error>
#include <utility>
#include <vector>

#include <gtest/gtest.h>

#include "components/memo.h"
#include "service/conversions.h"
#include "service/delta/zstd_patch.h"
#include "service/reply_items.h"
#include "tests/common/test_files.h"

namespace corvane::publish {
namespace {

// Takes the name without its extension and opens nothing, so Fixture("missing") can serve as the
// path of a file that is not there.
std::string Fixture(const std::string& name) { return std::string(CORVANE_PE_FIXTURE_DIR) + "/" + name + ".exe"; }

// An independent checksum to hold the commands' own against. A file that cannot be opened gives no
// bytes and so 0, without an error; the tests notice an absent fixture by the command's status
// instead.
std::uint32_t ZlibCrcOfFile(const std::string& path) {
  // Binary mode matters on Windows, where text mode would turn CR LF into LF and change the
  // checksum.
  std::ifstream in(path, std::ios::binary);
  const std::string bytes((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
  return static_cast<std::uint32_t>(
      crc32(0L, reinterpret_cast<const Bytef*>(bytes.data()), static_cast<uInt>(bytes.size())));
}

struct PublishRun {
  int status;
  std::string out;
  std::string err;
};

// The command is the first argument, with no program name ahead of it. Each run gets fresh
// streams, so a test that calls this several times never sees an earlier run's text.
PublishRun Publish(const std::vector<std::string>& arguments) {
  std::ostringstream out, err;
  const int status = RunPublish(arguments, out, err);
  return {status, out.str(), err.str()};
}

// The launcher's own reading of the body: split into memo lines, item 1 as text, item 2 by
// the integer rule as a 32-bit pattern.
TEST(UpdateReplyBody, ReadsBackUnchangedThroughTheReplyItems) {
  // These are the texts most likely to break a comma-separated line: commas, lone and paired
  // quotes, outer spaces, a tab, a control byte, bytes above 0x7F and 4096 characters. A \x escape
  // takes in every hex digit after it, so the letter following one must not be a to f: "\xE3o" and
  // "\x01z" end where they should.
  const std::string versions[] = {
      "1.0.1.0", "3.0 \"beta\",2", "\"quoted", "x\"y\"", "a\tb", " lead", "trail ", ",", "\"", "\"\"",
      "vers\xE3o 1 \x80", std::string(4096, '9'), "a\x01z",
  };
  // The values sit on both sides of the signed 32-bit limit. From 0x80000000 up, a signed reading
  // is negative, 0xFFFFFFFF being -1, and the cast to uint32_t below brings back the same bits.
  const std::uint32_t crcs[] = {0u, 1u, 0x7FFFFFFFu, 0x80000000u, 0xCBF43926u, 0xFFFFFFFFu};
  for (const std::string& version : versions) {
    // The round trip is expected of versions that the service accepts, so each must first be one
    // of those. A failure here ends the whole test, not just this version.
    ASSERT_FALSE(service::VersionTextProblem(version)) << version;
    for (std::uint32_t crc : crcs) {
      const std::string body = UpdateReplyBody(version, crc);
      components::TMemo items;
      service::SplitReply(body, items);
      EXPECT_EQ(service::ReplyItem(items, 0), "#") << body;
      EXPECT_EQ(service::ReplyItem(items, 1), version) << body;
      EXPECT_EQ(static_cast<std::uint32_t>(service::TextToInteger(service::ReplyItem(items, 2))), crc) << body;
      // Exactly three: neither a comma inside the quoted version nor the CR LF at the end of the
      // body may add an item.
      EXPECT_EQ(items.LineCount(), 3u) << body;
    }
  }
}

// Digits and dots go out bare. A version holding commas and quotes is wrapped in quotes with each
// inner one doubled, so 3.0 "beta",2 becomes "3.0 ""beta"",2". The checksum is padded to eight
// digits, so 0 is written as $00000000.
TEST(UpdateReplyBody, QuotesOnlyWhenItMust) {
  EXPECT_EQ(UpdateReplyBody("2.4.1.7", 0xC3A5E701u), "#,2.4.1.7,$C3A5E701\r\n");
  EXPECT_EQ(UpdateReplyBody("3.0 \"beta\",2", 0u), "#,\"3.0 \"\"beta\"\",2\",$00000000\r\n");
}

TEST(PublishCommands, ReplyCarriesTheVersionAsTheLauncherReadsItAndTheFileChecksum) {
  struct Case {
    const char* fixture;
    // The item as it stands in the body, with its wrapping and doubled quotes, not the version
    // after reading.
    std::string version_item;
  } cases[] = {
      {"pt_br", "1.0.1.0"},
      {"quoted", "\"3.0 \"\"beta\"\",2\""},
      {"embedded_nul", "1.2"},
      {"latin1", "\"vers\xE3o 1 \x80\""},
  };
  for (const Case& c : cases) {
    const std::string path = Fixture(c.fixture);
    // Ten bytes: the dollar sign, eight digits and the terminating null.
    char crc[10];
    std::snprintf(crc, sizeof crc, "$%08X", static_cast<unsigned>(ZlibCrcOfFile(path)));
    const PublishRun run = Publish({"reply", path});
    EXPECT_EQ(run.status, 0) << c.fixture << ": " << run.err;
    EXPECT_EQ(run.out, "#," + c.version_item + "," + crc + "\r\n") << c.fixture;
  }
}

TEST(PublishCommands, VersionPrintsTheTextOrFailsNamingTheFile) {
  const PublishRun ok = Publish({"version", Fixture("two_tables")});
  EXPECT_EQ(ok.status, 0);
  EXPECT_EQ(ok.out, "2.5\n");
  // Two of these are names of fixtures expected to give no version, the third has no file. Both
  // commands must treat them alike and print nothing to the output, so that a caller who redirects
  // it never keeps a partial reply.
  for (const std::string& path : {Fixture("en_us"), Fixture("no_version"), Fixture("missing")}) {
    for (const char* command : {"version", "reply"}) {
      const PublishRun run = Publish({command, path});
      EXPECT_EQ(run.status, 1) << command << " " << path;
      EXPECT_EQ(run.out, "") << command << " " << path;
      EXPECT_NE(run.err.find(path), std::string::npos) << run.err;
    }
  }
}

TEST(PublishCommands, Crc32PrintsEveryFileAndTheBuildValueForOne) {
  const std::string a = Fixture("pt_br"), b = Fixture("en_us");
  char expected_a[9], expected_b[9];
  std::snprintf(expected_a, sizeof expected_a, "%08X", static_cast<unsigned>(ZlibCrcOfFile(a)));
  std::snprintf(expected_b, sizeof expected_b, "%08X", static_cast<unsigned>(ZlibCrcOfFile(b)));

  // With a single file, a second line repeats the checksum as a setting that a build can take.
  PublishRun one = Publish({"crc32", a});
  EXPECT_EQ(one.status, 0);
  EXPECT_EQ(one.out, std::string(expected_a) + "  " + a + "\nCORVANE_LIBRARY_CRC32=0x" + expected_a + "\n");

  // The missing file stands in the middle to show that the run goes on: b is still printed after
  // it, and the failure shows in the status and the error text. With several files named there is
  // no build line.
  PublishRun two = Publish({"crc32", a, Fixture("missing"), b});
  EXPECT_EQ(two.status, 1);
  EXPECT_EQ(two.out, std::string(expected_a) + "  " + a + "\n" + expected_b + "  " + b + "\n");
  EXPECT_NE(two.err.find(Fixture("missing")), std::string::npos);
}

TEST(PublishCommands, BadUsageExitsWithTwoAndSaysHow) {
  // Names such as "a" and "new" are no real files, so usage has to be settled before anything is
  // opened; otherwise the status would be 1. Besides wrong counts, the rows cover options given
  // twice, without a value or unknown, patch counts of -1, x and 1001, and --public-key without
  // --sign.
  const std::vector<std::vector<std::string>> cases = {
      {}, {"frobnicate"}, {"reply"}, {"reply", "a", "b"}, {"crc32"}, {"version"}, {"version", "a", "b"},
      {"verify"}, {"verify", "a"}, {"verify", "a", "b", "c", "d"},
      {"delta"}, {"delta", "a"}, {"delta", "a", "b", "c"}, {"delta", "a", "-o", "p"},
      {"delta-check", "a", "b"}, {"delta-check", "a", "b", "c", "d"},
      {"reply", "a", "--sha256"}, {"reply", "--sha256", "l"}, {"reply", "a", "--sha256", "l", "--sha256", "m"},
      {"check-service-reply", "k", "t", "b"}, {"check-service-reply", "k", "t", "b", "v", "w"},
      {"release"}, {"release", "new"}, {"release", "new", "--site"}, {"release", "--site", "s"},
      {"release", "new", "other", "--site", "s"}, {"release", "new", "--site", "s", "--site", "t"},
      {"release", "new", "--site", "s", "--patches", "-1"}, {"release", "new", "--site", "s", "--patches", "x"},
      {"release", "new", "--site", "s", "--patches", "1001"}, {"release", "new", "--site", "s", "--frobnicate"},
      {"release", "new", "--site", "s", "--public-key", "k.pub"},
  };
  for (const auto& arguments : cases) {
    const PublishRun run = Publish(arguments);
    EXPECT_EQ(run.status, 2) << arguments.size();
    EXPECT_EQ(run.out, "");
    EXPECT_NE(run.err.find("usage"), std::string::npos);
  }
}

// verify: the launcher's own check on a file and FILE.minisig beside it, named by the check.
TEST(PublishCommands, VerifySaysWhichCheckFailed) {
  auto signature_fixture = [](const std::string& name) {
    return corvane::testing::ReadWhole(std::string(CORVANE_SIGNATURE_FIXTURE_DIR) + "/" + name);
  };
  const std::string key_file = std::string(CORVANE_SIGNATURE_FIXTURE_DIR) + "/key.pub";
  const std::string key_text = PublicKeyText(key_file);
  // A minisign public key is 42 bytes: 2 for the algorithm, 8 for the key id and 32 for the key.
  // In base64 that is 42 / 3 * 4 = 56 characters.
  ASSERT_EQ(key_text.size(), 56u);
  // Key text passes through unchanged, which is why the rows below can give either a key file or
  // the text itself.
  ASSERT_EQ(PublicKeyText(key_text), key_text);
  const std::string product = signature_fixture("corvane.exe");
  std::string changed = product;
  // Flips one bit and keeps the length, so only a check of the content can notice. The fixture
  // must be longer than 100 bytes.
  changed[100] ^= 1;

  struct Row {
    const char* name;
    std::string file;
    std::string signature;
    std::string key;
    std::string installed;  // empty: no installed copy's signature given
    int status;
    // Looked for in the output when status is 0 and in the error text otherwise.
    const char* says;
  };
  // minisign marks a signature over the file's hash with ED and the legacy kind, over the file
  // itself, with Ed. The two timestamped signatures are used both ways round: 1800000000 passes
  // over an installed 1700000000, and the reverse is refused as older.
  const Row rows[] = {
      {"default signature, key file", product, signature_fixture("corvane.exe.minisig"), key_file, "", 0,
       "the signature holds (ED, key id "},
      {"legacy signature, key text", product, signature_fixture("legacy.minisig"), key_text, "", 0,
       "the signature holds (Ed, key id "},
      {"not older than the installed copy", product, signature_fixture("t1800000000.minisig"), key_file,
       signature_fixture("t1700000000.minisig"), 0, "trusted comment: timestamp:1800000000 file:corvane.exe"},
      {"file changed", changed, signature_fixture("corvane.exe.minisig"), key_file, "", 1,
       "the signature does not match the file"},
      {"another key", product, signature_fixture("other-key.minisig"), key_file, "", 1, "made with another key"},
      {"older than the installed copy", product, signature_fixture("t1700000000.minisig"), key_file,
       signature_fixture("t1800000000.minisig"), 1, "older than the one kept beside the installed copy"},
      {"no signature", product, "", key_file, "", 1, "corvane.exe.minisig: the signature file is missing"},
      {"key file of something else", product, signature_fixture("corvane.exe.minisig"),
       std::string(CORVANE_SIGNATURE_FIXTURE_DIR) + "/key.key", "", 1, "not a minisign public key"},
  };
  for (const Row& row : rows) {
    // A new folder for each row, so that the row without a signature cannot find one left by the
    // row before.
    corvane::testing::TempFolder folder;
    const std::string file = folder.Write("corvane.exe", row.file);
    if (!row.signature.empty()) folder.Write("corvane.exe.minisig", row.signature);
    std::vector<std::string> arguments = {"verify", file, row.key};
    if (!row.installed.empty()) arguments.push_back(folder.Write("installed.minisig", row.installed));
    const PublishRun run = Publish(arguments);
    EXPECT_EQ(run.status, row.status) << row.name << ": " << run.err;
    EXPECT_NE((row.status == 0 ? run.out : run.err).find(row.says), std::string::npos) << row.name << ": " << run.out
                                                                                       << run.err;
  }
}

// reply --sha256: the library must be readable too, and the message names what is not.
TEST(PublishCommands, ReplyWithDigestsNamesAnUnreadableFile) {
  corvane::testing::TempFolder folder;
  const std::string library = folder.Write("libmySQL.dll", "library");
  const PublishRun run = Publish({"reply", Fixture("pt_br"), "--sha256", library});
  EXPECT_EQ(run.status, 0) << run.err;
  EXPECT_EQ(std::count(run.out.begin(), run.out.end(), ','), 4) << run.out;
  // First a good product with a library that is not there, then a readable library with a product
  // of two bytes. The second name of the pair is the library in both cases, and the error must
  // name whichever file is at fault.
  for (const auto& [product, missing] : {std::pair{Fixture("pt_br"), folder / "missing.dll"},
                                         std::pair{folder.Write("corvane.exe", "MZ"), library}}) {
    const PublishRun failed = Publish({"reply", product, "--sha256", missing});
    EXPECT_EQ(failed.status, 1) << product;
    EXPECT_EQ(failed.out, "");
    EXPECT_NE(failed.err.find(product == Fixture("pt_br") ? missing : product), std::string::npos) << failed.err;
  }
}

// check-service-reply names what it cannot use before any check; the checks themselves run
// against the reference service's signed replies (tests/server).
TEST(PublishCommands, CheckServiceReplyNamesWhatFails) {
  corvane::testing::TempFolder folder;
  const std::string key_file = std::string(CORVANE_SIGNATURE_FIXTURE_DIR) + "/key.pub";
  const std::string body = folder.Write("body", "#,1.0,$1\r\n");
  // Well formed but signed by nobody: 16 hex digits, a colon and 88 base64 characters, which
  // decode to the 64 bytes of an Ed25519 signature. The shape has to pass for the last row to get
  // as far as comparing key ids.
  const std::string value = "0123456789ABCDEF:" + std::string(86, 'A') + "==";
  const struct {
    std::vector<std::string> arguments;
    const char* says;
  } rows[] = {
      {{"check-service-reply", folder / "none.pub", "/t", body, value}, "no minisign public key"},
      {{"check-service-reply", key_file, "/t", folder / "none", value}, "cannot be read"},
      {{"check-service-reply", key_file, "/t", body, "0123456789ABCDEF"}, "not <key id>:<signature>"},
      {{"check-service-reply", key_file, "/t", body, value}, "signed with another key (key id 0123456789ABCDEF"},
  };
  for (const auto& row : rows) {
    const PublishRun run = Publish(row.arguments);
    EXPECT_EQ(run.status, 1) << row.says;
    EXPECT_NE(run.err.find(row.says), std::string::npos) << run.err;
  }
}

}  // namespace
}  // namespace corvane::publish

namespace corvane::publish {
namespace {

std::string PatchFixture(const std::string& name) { return std::string(CORVANE_PATCH_FIXTURE_DIR) + "/" + name; }

// delta-check: the launcher's own reader applies the patch, the result's CRC-32 is compared
// with the new release's, and the message says which went wrong.
TEST(PublishCommands, DeltaCheckAppliesAsTheLauncherDoes) {
  struct Row {
    const char* old_copy;
    const char* patch;
    const char* new_copy;
    int status;
    const char* says;
  };
  // The same patch is tried against the right files, then with a wrong new release, where it
  // applies but the result differs, and then with a wrong old one, where it does not apply. The
  // remaining rows give a file that is no patch and paths with no file.
  const Row rows[] = {
      {"old.bin", "long.zst", "new.bin", 0, "long.zst: applies to "},
      {"old.bin", "plain.zst", "new.bin", 0, "publish it as new.bin.904a702e.zst"},
      {"old.bin", "plain.zst", "old.bin", 1, "is not "},
      {"other.bin", "plain.zst", "new.bin", 1, "patch corrupt"},
      {"old.bin", "new.bin", "new.bin", 1, "not a zstd patch"},
      {"old.bin", "missing.zst", "new.bin", 1, "patch unreadable"},
      {"missing.bin", "plain.zst", "new.bin", 1, "missing.bin: cannot be read"},
  };
  for (const Row& row : rows) {
    const PublishRun run =
        Publish({"delta-check", PatchFixture(row.old_copy), PatchFixture(row.patch), PatchFixture(row.new_copy)});
    EXPECT_EQ(run.status, row.status) << row.patch << " " << run.err;
    EXPECT_NE((run.out + run.err).find(row.says), std::string::npos) << run.out << run.err;
    // Checked after failures as well as successes: nothing may be left beside the patch, which
    // here lies in the shared fixture folder.
    EXPECT_FALSE(std::filesystem::exists(PatchFixture(std::string(row.patch) + ".result")));
  }
}

// delta: the patch lands beside the new release under the name the launcher asks for, and the
// launcher's reader turns the old release into the new one with it.
TEST(PublishCommands, DeltaWritesThePatchUnderItsPublishedName) {
  corvane::testing::TempFolder folder;
  const std::string old_copy = corvane::testing::ReadWhole(PatchFixture("old.bin"));
  const std::string new_copy = corvane::testing::ReadWhole(PatchFixture("new.bin"));
  const std::string old_path = folder.Write("old.exe", old_copy);
  const std::string new_path = folder.Write("corvane.exe", new_copy);
  const PublishRun run = Publish({"delta", old_path, new_path});
  // Has to come before the status is asserted, since a build without the encoder cannot make a
  // patch and would fail there instead of being skipped.
  if (run.err.find("no zstd encoder") != std::string::npos) GTEST_SKIP() << run.err;
  ASSERT_EQ(run.status, 0) << run.err;
  const auto old_crc = static_cast<std::uint32_t>(
      crc32(0L, reinterpret_cast<const Bytef*>(old_copy.data()), static_cast<uInt>(old_copy.size())));
  // The name joins the new release's file name with the checksum of the old copy, so a launcher
  // can ask for the patch that fits the copy it has.
  const std::string name = service::PatchName("corvane.exe", old_crc);
  EXPECT_EQ(run.out, name + "\n");
  const std::string patch = corvane::testing::ReadWhole(folder / name);
  std::string result;
  ASSERT_EQ(service::ApplyPatch(old_copy, patch, {1 << 20, 1 << 20}, result), service::PatchResult::kApplied);
  // Compared inside EXPECT_TRUE, so a mismatch does not print both binaries into the log.
  EXPECT_TRUE(result == new_copy);
  // A patch that carried the whole release could also apply. A size under a twentieth of the new
  // file shows that the old copy's content is being used.
  EXPECT_LT(patch.size(), new_copy.size() / 20);

  // With -o the patch goes to the given path, yet the printed name is still the published one. The
  // bytes must equal the first patch, so encoding the same pair twice has to give the same result.
  const PublishRun elsewhere = Publish({"delta", "-o", folder / "p.zst", old_path, new_path});
  ASSERT_EQ(elsewhere.status, 0) << elsewhere.err;
  EXPECT_EQ(elsewhere.out, name + "\n");
  EXPECT_TRUE(corvane::testing::ReadWhole(folder / "p.zst") == patch);
}

// The publisher's own files are read through links at their names, which the launcher's reads
// refuse; what is printed names each file as given.
TEST(PublishCommands, FollowsLinksToThePublishersFiles) {
  corvane::testing::TempFolder folder;
  std::error_code unsupported;
  const auto link = [&](const std::string& target, const std::string& name) {
    // The first error is kept and stops further attempts. Without the guard, a later success would
    // clear the code and hide it. The path is returned either way, and the check after the last
    // link decides whether to skip.
    if (!unsupported) std::filesystem::create_symlink(target, folder / name, unsupported);
    return folder / name;
  };
  const std::string signatures = CORVANE_SIGNATURE_FIXTURE_DIR;
  const std::string product = link(Fixture("pt_br"), "product.exe");
  const std::string signed_file = link(signatures + "/corvane.exe", "corvane.exe");
  // Linked under the matching name because verify looks for the signature beside the file it is
  // given; the returned path is not needed.
  link(signatures + "/corvane.exe.minisig", "corvane.exe.minisig");
  const std::string key = link(signatures + "/key.pub", "key.pub");
  const std::string old_copy = link(PatchFixture("old.bin"), "old.bin");
  const std::string patch = link(PatchFixture("plain.zst"), "plain.zst");
  const std::string new_copy = link(PatchFixture("new.bin"), "new.bin");
  // Wine takes the call and makes nothing.
  if (unsupported || !std::filesystem::is_symlink(product)) GTEST_SKIP() << "no symbolic links made here";

  char crc[9];
  std::snprintf(crc, sizeof crc, "%08X", static_cast<unsigned>(ZlibCrcOfFile(Fixture("pt_br"))));
  const PublishRun checksum = Publish({"crc32", product});
  // The checksum is that of the link's target, while the printed path is the link's own,
  // product.exe rather than pt_br.exe.
  EXPECT_EQ(checksum.out, std::string(crc) + "  " + product + "\nCORVANE_LIBRARY_CRC32=0x" + crc + "\n")
      << checksum.err;
  const PublishRun verified = Publish({"verify", signed_file, key});
  EXPECT_EQ(verified.status, 0) << verified.err;
  const PublishRun checked = Publish({"delta-check", old_copy, patch, new_copy});
  EXPECT_EQ(checked.status, 0) << checked.err;
  // Here -o follows the two files, where the test above puts it first; both orders are accepted. A
  // build without the encoder is let through rather than skipped, as the checks before this one
  // have already counted.
  const PublishRun made = Publish({"delta", old_copy, new_copy, "-o", folder / "made.zst"});
  if (made.err.find("no zstd encoder") == std::string::npos) {
    EXPECT_EQ(made.status, 0) << made.err;
  }
}

}  // namespace
}  // namespace corvane::publish
