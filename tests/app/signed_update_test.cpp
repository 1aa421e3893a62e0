// The update phase of a build with the publisher's public key, by rows: files and signatures
// made by the real minisign are served, some of them spoilt; what is fetched, installed, kept
// beside the installed copies and raised.
#include <gtest/gtest.h>

#include <functional>
#include <optional>

#include "app/update_phase.h"
#include "app_fixture.h"
#include "components/memo.h"
#include "service/signature/minisign_format.h"

namespace corvane::app::testing {
namespace {

// The signature with its key id replaced by that of another key.
std::string WithOtherKeyId(const std::string& signature) {
  // The base64 blob is the second line: begin is one past the first newline and end is the newline
  // after it, so the piece cut out holds no line break.
  const std::size_t begin = signature.find('\n') + 1;
  const std::size_t end = signature.find('\n', begin);
  std::vector<std::uint8_t> blob = *service::minisign::DecodeBase64(signature.substr(begin, end - begin));
  const auto other = *service::minisign::ParsePublicKey(SignaturePublicKey("other.pub"));
  // In minisign's layout two bytes for the algorithm come before the key id. Writing from offset 2
  // leaves those and the signature bytes behind the id as they were, so the id alone is wrong.
  std::copy(other.key_id.begin(), other.key_id.end(), blob.begin() + 2);
  return signature.substr(0, begin) + service::minisign::EncodeBase64(blob.data(), blob.size()) + signature.substr(end);
}

// Rewrites the trusted comment and leaves both signature lines alone, so the global signature no
// longer covers the text.
std::string WithTrustedComment(const std::string& signature, const std::string& comment) {
  // The search starts at the end of the first line, because a minisign file opens with "untrusted
  // comment: ", which contains the wanted words from its third character on.
  const std::size_t begin = signature.find("trusted comment: ", signature.find('\n'));
  const std::size_t end = signature.find('\n', begin);
  return signature.substr(0, begin) + "trusted comment: " + comment + signature.substr(end);
}

const std::string kOldLibrary = "old client library";
const std::string kOldProduct = "MZ old product";

// The defaults describe a refused update: all four fetches, an exception, and both old files still
// in place. A row states just what departs from that.
struct SignedRow {
  const char* name;
  // Changes what the server holds (remote name -> bytes) before the run.
  std::function<void(std::map<std::string, std::string>&)> serve = nullptr;
  std::vector<std::string> fetches = kAllFetches;
  bool installs = false;  // both files; otherwise none, with a failure
  // Written beside the installed product before the run; nullopt means no such file. A refused
  // update has to leave it byte for byte.
  std::optional<std::string> kept_product_signature = std::nullopt;
  bool product_crc_matches = true;
  bool library_installed_alone = false;
  bool reply_crc_integer = true;
};

// googletest finds this by argument-dependent lookup and prints the row's name where it would
// otherwise dump the struct's bytes.
void PrintTo(const SignedRow& row, std::ostream* out) { *out << row.name; }

std::vector<SignedRow> Rows() {
  return {
      {.name = "signed update installed", .installs = true},
      {.name = "legacy Ed signature installed",
       .serve = [](auto& files) { files["corvane.exe.minisig"] = SignatureFixture("legacy.minisig"); },
       .installs = true},
      {.name = "newer than the kept signature",
       .serve = [](auto& files) { files["corvane.exe.minisig"] = SignatureFixture("t1800000000.minisig"); },
       .installs = true, .kept_product_signature = SignatureFixture("t1700000000.minisig")},
      {.name = "product with one byte changed",
       .serve = [](auto& files) { files["corvane.exe"] = FlipByte(files["corvane.exe"], 70000); }},
      {.name = "library with one byte changed",
       .serve = [](auto& files) { files["libmySQL.dll"] = FlipByte(files["libmySQL.dll"], 10); }},
      {.name = "trusted comment changed",
       .serve = [](auto& files) {
         files["corvane.exe.minisig"] =
             WithTrustedComment(SignatureFixture("t1700000000.minisig"), "timestamp:1900000000 file:corvane.exe");
       }},
      {.name = "signed with another key",
       .serve = [](auto& files) { files["corvane.exe.minisig"] = SignatureFixture("other-key.minisig"); }},
      {.name = "wrong key id",
       .serve = [](auto& files) { files["libmySQL.dll.minisig"] = WithOtherKeyId(files["libmySQL.dll.minisig"]); }},
      {.name = "the library's signature served for the product",
       .serve = [](auto& files) { files["corvane.exe.minisig"] = files["libmySQL.dll.minisig"]; }},
      {.name = "the library and its signature served as the product",
       .serve = [](auto& files) {
         // Bytes and signature belong together here, and the checksum in the reply is taken from
         // the swapped bytes, so both of those checks would pass; the refusal has to come from
         // something that tells the product from the library.
         files["corvane.exe"] = files["libmySQL.dll"];
         files["corvane.exe.minisig"] = files["libmySQL.dll.minisig"];
       }},
      {.name = "product signature missing",
       .serve = [](auto& files) { files.erase("corvane.exe.minisig"); }},
      {.name = "library signature missing",
       .serve = [](auto& files) { files.erase("libmySQL.dll.minisig"); },
       .fetches = {"libmySQL.dll", "libmySQL.dll.minisig"}},
      {.name = "truncated signature",
       .serve = [](auto& files) { files["corvane.exe.minisig"].resize(files["corvane.exe.minisig"].size() / 2); }},
      {.name = "garbage signature", .serve = [](auto& files) { files["corvane.exe.minisig"] = "MZ\x90 garbage"; }},
      {.name = "older than the kept signature",
       .serve = [](auto& files) { files["corvane.exe.minisig"] = SignatureFixture("t1700000000.minisig"); },
       .kept_product_signature = SignatureFixture("t1800000000.minisig")},
      // As without signatures: a checksum that does not match leaves the file out silently.
      {.name = "product checksum mismatch: library alone installed", .product_crc_matches = false,
       .library_installed_alone = true},
      // Nothing is installed before the product's checksum converts.
      {.name = "checksum not an integer: nothing installed", .fetches = {"libmySQL.dll", "libmySQL.dll.minisig"},
       .reply_crc_integer = false},
  };
}

class SignedUpdateTest : public ::testing::TestWithParam<SignedRow> {};

TEST_P(SignedUpdateTest, InstallsOnlyWhenEverySignatureHolds) {
  const SignedRow& row = GetParam();
  TempFolder root;
  FakeServices services;
  Deployment deployment = ServeSigned(root, services);
  // An unset serve is an empty std::function, and calling that would throw. The spoiling comes
  // before the checksums are taken, or they would give the change away.
  if (row.serve) row.serve(services.remote_files);
  // The checksums match whatever is served: the signature alone has to catch a change.
  deployment.library_crc32 = Crc32Of(services.remote_files["libmySQL.dll"]);
  const std::uint32_t product_crc = Crc32Of(services.remote_files["corvane.exe"]);
  // C3A5E701 lacks the $ that marks hexadecimal, so it does not convert. Otherwise the checksum
  // goes out as a signed 32-bit decimal, 0xFFFFFFFF as -1; the XOR turns, say, 8 into 9, a number
  // that converts and does not match.
  const std::string crc_item = !row.reply_crc_integer     ? "C3A5E701"
                               : row.product_crc_matches ? SignedDecimal(product_crc)
                                                         : SignedDecimal(product_crc ^ 1u);
  services.replies[kUpdateRequestTarget] = "#,2.0.0.0," + crc_item;
  services.installed_version = "1.0.0.0";

  const std::string installed_library = deployment.InstalledFile(kLibraryFileName);
  const std::string installed_product = deployment.InstalledFile(kProductFileName);
  const std::string kept_product = installed_product + kSignatureSuffix;
  const std::string kept_library = installed_library + kSignatureSuffix;
  WriteWhole(installed_library, kOldLibrary);
  WriteWhole(installed_product, kOldProduct);
  if (row.kept_product_signature) WriteWhole(kept_product, *row.kept_product_signature);

  RecordingEffects effects;
  components::TMemo memo;
  const platform::RegionalSettings settings = BrazilianSettings();
  int event_points = 0;
  PhaseContext context{services, memo, deployment, effects, effects, settings, [&] { ++event_points; }};
  const bool fails = !row.installs && !row.library_installed_alone;
  if (fails) {
    EXPECT_THROW(UpdatePhase(context), Exception);
  } else {
    EXPECT_NO_THROW(UpdatePhase(context));
  }

  // Compares order as well as names. A spoilt library still expects the product to be fetched,
  // while a missing library signature stops the phase after two requests.
  EXPECT_EQ(services.Fetches(), row.fetches);
  const bool library_installed = row.installs || row.library_installed_alone;
  // Both signatures are judged before either file is installed: a row with a badly signed product
  // expects the old library too.
  EXPECT_EQ(ReadWhole(installed_library), library_installed ? services.remote_files["libmySQL.dll"] : kOldLibrary);
  EXPECT_EQ(ReadWhole(installed_product), row.installs ? services.remote_files["corvane.exe"] : kOldProduct);
  // A verified install keeps its signature beside the installed copy; nothing else touches it.
  if (library_installed) {
    EXPECT_EQ(ReadWhole(kept_library), services.remote_files["libmySQL.dll.minisig"]);
  } else {
    EXPECT_FALSE(platform::FileExists(kept_library));
  }
  if (row.installs) {
    EXPECT_EQ(ReadWhole(kept_product), services.remote_files["corvane.exe.minisig"]);
  } else {
    EXPECT_EQ(platform::FileExists(kept_product), row.kept_product_signature.has_value());
    if (row.kept_product_signature) {
      EXPECT_EQ(ReadWhole(kept_product), *row.kept_product_signature);
    }
  }
  // Two for a full update, one for the library alone, none for a refusal.
  EXPECT_EQ(event_points, int{library_installed} + int{row.installs});
  EXPECT_TRUE(effects.journal.empty()) << "the phase itself shows nothing and starts nothing";
}

INSTANTIATE_TEST_SUITE_P(Rows, SignedUpdateTest, ::testing::ValuesIn(Rows()),
                         RowTestName<SignedRow>);


TEST(SignedUpdate, RefusalRaisesTheSignatureFailureNamingTheFile) {
  TempFolder root;
  FakeServices services;
  Deployment deployment = ServeSigned(root, services);
  services.remote_files["corvane.exe.minisig"] = SignatureFixture("other-key.minisig");
  deployment.library_crc32 = Crc32Of(services.remote_files["libmySQL.dll"]);
  // The checksum merely has to convert: one that does not would end the phase before the product
  // and its signature are fetched.
  services.replies[kUpdateRequestTarget] = "#,2.0.0.0,0";
  RecordingEffects effects;
  components::TMemo memo;
  const platform::RegionalSettings settings = BrazilianSettings();
  PhaseContext context{services, memo, deployment, effects, effects, settings, [] {}};
  try {
    UpdatePhase(context);
    // Records the failure and returns, so the catch below does not swallow it. An exception of
    // another type leaves the test, which googletest reports as a failure.
    FAIL() << "no failure raised";
  } catch (const ESignatureError& failure) {
    EXPECT_STREQ(failure.what(),
                 "corvane.exe.minisig: the signature was made with another key (its key id differs from the public "
                 "key's)");
  }
}

TEST(SignedUpdate, CurrentProductFetchesNothing) {
  TempFolder root;
  FakeServices services;
  Deployment deployment = ServeSigned(root, services);
  WriteWhole(deployment.InstalledFile(kProductFileName), kOldProduct);
  // The staged copy is needed beside the equal version: without one the phase fetches both files
  // even when the version is current.
  WriteWhole(deployment.StagedFile(kProductFileName), kOldProduct);
  services.replies[kUpdateRequestTarget] = "#,1.0.0.0,0";
  services.installed_version = "1.0.0.0";
  RecordingEffects effects;
  components::TMemo memo;
  const platform::RegionalSettings settings = BrazilianSettings();
  PhaseContext context{services, memo, deployment, effects, effects, settings, [] {}};
  UpdatePhase(context);
  EXPECT_TRUE(services.Fetches().empty());
}

}  // namespace
}  // namespace corvane::app::testing
