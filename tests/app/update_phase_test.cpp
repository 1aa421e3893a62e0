// The update phase by rows: the reply, which files are there before, and what is fetched,
// installed and raised.
#include "app/update_phase.h"

#include <cstdio>

#include <gtest/gtest.h>

#include "app/clock_phase.h"
#include "app_fixture.h"
#include "components/memo.h"

namespace corvane::app::testing {
namespace {

// A product whose CRC-32 has its top bit set, so that the reply must carry it as a negative
// number or in hexadecimal.
std::string TopBitProduct() {
  // Tries numbered texts until one has the bit set. About half of all CRC-32 values do, so the
  // loop ends soon, and since the text depends on n alone, each run gets the same product.
  for (int n = 0;; ++n) {
    std::string bytes = "MZ product build " + std::to_string(n);
    if (Crc32Of(bytes) & 0x80000000u) return bytes;
  }
}

const std::string kNewLibrary = "new client library";
const std::string kOldLibrary = "old client library";
const std::string kOldProduct = "MZ old product";
const std::string kStagedProduct = "MZ staged product";

// The fields down to library_on_server set the stage, those from fetches on are what is expected.
// By default an older version is installed, a product is staged, the server has both files, and
// nothing is to be fetched, installed or raised.
struct UpdateRow {
  const char* name;
  std::string reply;  // {crc}: the product's CRC-32 as a negative decimal, {hex}: as $XXXXXXXX,
                      // {unsigned}: as an unsigned decimal
  bool staged_product = true;
  bool installed_product = true;
  std::string installed_version = "1.0.0.0";
  // False puts the wrong checksum in the deployment; the served library is the same either way.
  bool library_matches = true;
  bool library_on_server = true;
  std::vector<std::string> fetches = {};
  bool library_installed = false;
  bool product_installed = false;
  bool fails = false;
  // Whether the phase asks for the installed version. It need not when the marker is missing or no
  // product is staged, as the answer is then settled already.
  bool version_read = true;
};

void PrintTo(const UpdateRow& row, std::ostream* out) { *out << row.name; }

std::string Fill(std::string reply, const std::string& product) {
  const std::uint32_t crc = Crc32Of(product);
  char hex[16];
  // Eight padded digits keep the form fixed: 0x80000001 gives $80000001, nine characters that fit
  // the buffer with their terminator.
  std::snprintf(hex, sizeof hex, "$%08X", crc);
  for (auto [key, value] : {std::pair<std::string, std::string>{"{crc}", SignedDecimal(crc)},
                            {"{hex}", hex},
                            {"{unsigned}", std::to_string(crc)}}) {
    // Replaces each occurrence, searching from the start again. It ends because no value contains
    // a key in braces.
    for (std::size_t at; (at = reply.find(key)) != std::string::npos;) reply.replace(at, key.size(), value);
  }
  return reply;
}

// The order matters: the library step comes before the product step, and the fetches are compared
// in sequence.
const std::vector<std::string> kBoth = {"libmySQL.dll", "corvane.exe"};

// The reply splits at commas into marker, version and checksum. Unless the first item is exactly
// "#" ("#x", an empty item and "<html>#" are not), the phase fetches nothing and raises nothing.
// The product's checksum has its top bit set, so 12345 cannot match it, and its unsigned form is
// at least 2147483648, past the largest signed 32-bit integer, 2147483647, so it fails to convert.
const UpdateRow kRows[] = {
    {.name = "marker with a character after it", .reply = "#x,1.0.1.0,{crc}", .version_read = false},
    {.name = "marker in another position", .reply = ",#,1.0.1.0,{crc}", .version_read = false},
    {.name = "html page", .reply = "<html>#,1.0.1.0,{crc}</html>", .version_read = false},
    {.name = "current with staged copy: nothing fetched", .reply = "#,1.0.1.0,{crc}",
     .installed_version = "1.0.1.0"},
    {.name = "current but staged copy missing: both fetched and installed", .reply = "#,1.0.1.0,{crc}",
     .staged_product = false, .installed_version = "1.0.1.0", .fetches = kBoth, .library_installed = true,
     .product_installed = true, .version_read = false},
    {.name = "version compared as text, not as numbers", .reply = "#,1.0.1.00,{crc}",
     .installed_version = "1.0.1.0", .fetches = kBoth, .library_installed = true, .product_installed = true},
    {.name = "version compared with case", .reply = "#,1.0.1.0-RC,{crc}", .installed_version = "1.0.1.0-rc",
     .fetches = kBoth, .library_installed = true, .product_installed = true},
    {.name = "first install: nothing installed, nothing staged", .reply = "#,1.0.1.0,{crc}",
     .staged_product = false, .installed_product = false, .fetches = kBoth, .library_installed = true,
     .product_installed = true, .version_read = false},
    {.name = "marker alone, no version anywhere: current", .reply = "#", .installed_product = false},
    {.name = "checksum not an integer: library installed, then failure", .reply = "#,1.0.1.0,C3A5E701",
     .fetches = {"libmySQL.dll"}, .library_installed = true, .fails = true},
    {.name = "checksum missing: failure after the library step", .reply = "#,1.0.1.0",
     .fetches = {"libmySQL.dll"}, .library_installed = true, .fails = true},
    {.name = "library mismatch: not installed, product step still runs", .reply = "#,1.0.1.0,{crc}",
     .library_matches = false, .fetches = kBoth, .product_installed = true},
    {.name = "product mismatch: not installed, no failure", .reply = "#,1.0.1.0,12345", .fetches = kBoth,
     .library_installed = true},
    {.name = "top-bit checksum in hexadecimal", .reply = "#,1.0.1.0,{hex}", .fetches = kBoth,
     .library_installed = true, .product_installed = true},
    {.name = "top-bit checksum as unsigned decimal does not convert", .reply = "#,1.0.1.0,{unsigned}",
     .fetches = {"libmySQL.dll"}, .library_installed = true, .fails = true},
    {.name = "library missing on the server: failure, nothing installed", .reply = "#,1.0.1.0,{crc}",
     .library_on_server = false, .fetches = {"libmySQL.dll"}, .fails = true},
};

class UpdatePhaseTest : public ::testing::TestWithParam<UpdateRow> {};

TEST_P(UpdatePhaseTest, FetchesInstallsAndFailsAsTheRowSays) {
  const UpdateRow& row = GetParam();
  const std::string product = TopBitProduct();
  TempFolder root;
  Deployment deployment = TestDeployment(root / "corvane");
  std::filesystem::create_directories(deployment.StagingDir());
  // Flipping one bit is enough for a mismatch and leaves the served library as it is.
  deployment.library_crc32 = row.library_matches ? Crc32Of(kNewLibrary) : Crc32Of(kNewLibrary) ^ 1u;

  const std::string installed_library = deployment.InstalledFile(kLibraryFileName);
  const std::string installed_product = deployment.InstalledFile(kProductFileName);
  const std::string staged_product = deployment.StagedFile(kProductFileName);
  WriteWhole(installed_library, kOldLibrary);
  if (row.installed_product) WriteWhole(installed_product, kOldProduct);
  if (row.staged_product) WriteWhole(staged_product, kStagedProduct);

  FakeServices services;
  services.replies[kUpdateRequestTarget] = Fill(row.reply, product);
  // With no entry for the name, the fetch of the library fails.
  if (row.library_on_server) services.remote_files["libmySQL.dll"] = kNewLibrary;
  services.remote_files["corvane.exe"] = product;
  services.installed_version = row.installed_version;
  RecordingEffects effects;
  components::TMemo memo;
  const platform::RegionalSettings settings = BrazilianSettings();
  int event_points = 0;
  PhaseContext context{services, memo, deployment, effects, effects, settings, [&] { ++event_points; }};

  if (row.fails) {
    EXPECT_THROW(UpdatePhase(context), Exception);
  } else {
    EXPECT_NO_THROW(UpdatePhase(context));
  }

  EXPECT_EQ(services.Fetches(), row.fetches);
  // A failure does not undo earlier work: the rows whose checksum does not convert expect the new
  // library although the phase throws.
  EXPECT_EQ(ReadWhole(installed_library), row.library_installed ? kNewLibrary : kOldLibrary);
  if (row.product_installed) {
    EXPECT_EQ(ReadWhole(installed_product), product);
  } else {
    // Not installed means as before: an absent product stays absent, an old one keeps its bytes.
    EXPECT_EQ(platform::FileExists(installed_product), row.installed_product);
    if (row.installed_product) {
      EXPECT_EQ(ReadWhole(installed_product), kOldProduct);
    }
  }
  // Events are handled right before each installing copy and nowhere else.
  EXPECT_EQ(event_points, int{row.library_installed} + int{row.product_installed});
  const bool version_read = std::find(services.calls.begin(), services.calls.end(), "version") != services.calls.end();
  EXPECT_EQ(version_read, row.version_read);

  // A fetched file stays staged whether or not it matched; a staged executable that the
  // product step deleted stays deleted when the step fails before its fetch.
  const bool product_fetched = std::find(row.fetches.begin(), row.fetches.end(), "corvane.exe") != row.fetches.end();
  if (product_fetched) {
    EXPECT_EQ(ReadWhole(staged_product), product);
  } else if (!row.fetches.empty() && row.library_on_server) {
    // Here the library step went through and the product step stopped at the checksum, after
    // deleting the old staged product.
    EXPECT_FALSE(platform::FileExists(staged_product));
  } else {
    // Either nothing was fetched or the library step failed, so the product step did not reach the
    // staged executable.
    EXPECT_EQ(platform::FileExists(staged_product), row.staged_product);
  }
  EXPECT_TRUE(effects.journal.empty()) << "the phase itself shows nothing and starts nothing";
}

INSTANTIATE_TEST_SUITE_P(Rows, UpdatePhaseTest, ::testing::ValuesIn(kRows),
                         RowTestName<UpdateRow>);

TEST(UpdatePhase, DeletesEachStagedFileBeforeItsFetch) {
  TempFolder root;
  Deployment deployment = TestDeployment(root / "corvane");
  std::filesystem::create_directories(deployment.StagingDir());
  deployment.library_crc32 = Crc32Of(kNewLibrary);
  WriteWhole(deployment.StagedFile(kLibraryFileName), "stale library");
  WriteWhole(deployment.StagedFile(kProductFileName), "stale product");

  FakeServices services;
  services.replies[kUpdateRequestTarget] = "#,2.0,0";
  services.remote_files["libmySQL.dll"] = kNewLibrary;
  // An entry with no bytes is still a file the server has; leaving the entry out would make the
  // fetch fail.
  services.remote_files["corvane.exe"] = "";
  std::vector<std::string> staged_before_fetch;
  // Runs before the fetch writes, so a name is recorded if the stale copy is still there at that
  // point. Remote and staged names are the same, which lets the name go straight to StagedFile.
  services.before_fetch = [&](const std::string& name) {
    if (platform::FileExists(deployment.StagedFile(name))) staged_before_fetch.push_back(name);
  };
  RecordingEffects effects;
  components::TMemo memo;
  const platform::RegionalSettings settings = BrazilianSettings();
  PhaseContext context{services, memo, deployment, effects, effects, settings, [] {}};
  UpdatePhase(context);

  EXPECT_TRUE(staged_before_fetch.empty());
  // An empty product has the CRC-32 0, which item 2 "0" matches.
  EXPECT_TRUE(platform::FileExists(deployment.InstalledFile(kProductFileName)));
  EXPECT_EQ(ReadWhole(deployment.InstalledFile(kProductFileName)), "");
}

// A staged file whose checksum cannot be computed (here a folder stands where the fetch wrote
// it) is left out like a mismatch: not installed, and no failure raised.
TEST(UpdatePhase, StagedFileWithoutAChecksumIsNotInstalled) {
  // Each turn spoils one file and leaves the other good, so it shows too that one left out does
  // not hold up the other.
  for (const char* unreadable : {kLibraryFileName, kProductFileName}) {
    SCOPED_TRACE(unreadable);
    TempFolder root;
    Deployment deployment = TestDeployment(root / "corvane");
    std::filesystem::create_directories(deployment.StagingDir());
    // Both checksums fit the served bytes: the folder is the one reason to leave a file out.
    deployment.library_crc32 = Crc32Of(kNewLibrary);
    WriteWhole(deployment.InstalledFile(kLibraryFileName), kOldLibrary);
    WriteWhole(deployment.InstalledFile(kProductFileName), kOldProduct);
    const std::string product = TopBitProduct();

    FakeServices services;
    services.replies[kUpdateRequestTarget] = Fill("#,1.0.1.0,{crc}", product);
    services.remote_files["libmySQL.dll"] = kNewLibrary;
    services.remote_files["corvane.exe"] = product;
    services.installed_version = "1.0.0.0";
    services.during_fetch = [&](const std::string& name) {
      if (name != unreadable) return;
      // The file has to go first, as a folder cannot be created under a name that a file holds.
      std::filesystem::remove(deployment.StagedFile(name));
      std::filesystem::create_directory(deployment.StagedFile(name));
    };
    RecordingEffects effects;
    components::TMemo memo;
    const platform::RegionalSettings settings = BrazilianSettings();
    PhaseContext context{services, memo, deployment, effects, effects, settings, [] {}};
    EXPECT_NO_THROW(UpdatePhase(context));

    EXPECT_EQ(services.Fetches(), kBoth);
    // Wrapped in a std::string to compare characters; two plain pointers would compare as
    // addresses.
    const bool library_unreadable = std::string(unreadable) == kLibraryFileName;
    EXPECT_EQ(ReadWhole(deployment.InstalledFile(kLibraryFileName)), library_unreadable ? kOldLibrary : kNewLibrary);
    EXPECT_EQ(ReadWhole(deployment.InstalledFile(kProductFileName)), library_unreadable ? product : kOldProduct);
  }
}

// Links planted by another user of the machine: a staging folder that is a link fails the
// update before any file is touched; staged names that are links are removed themselves, and
// what they name stays as it was.
TEST(UpdatePhase, LinksInTheStagingFolderAreNeverFollowed) {
  TempFolder root;
  TempFolder outside;
  // Has the product's own name, so that following the linked folder would find it as the staged
  // product, to be deleted or overwritten.
  const std::string kept = outside.Write(kProductFileName, "outside product");
  Deployment deployment = TestDeployment(root / "corvane");
  deployment.library_crc32 = Crc32Of(kNewLibrary);
  // Just the parent: the staging folder's own name must stay free for the link.
  std::filesystem::create_directories(deployment.InstallDir());
  std::error_code unsupported;
  std::filesystem::create_directory_symlink(outside.path(), deployment.StagingDir(), unsupported);
  // Wine takes the call and makes nothing; the Windows side is tested with links made on the
  // host (tests/platform/win32, and the end-to-end scenarios under Wine).
  if (unsupported || !platform::IsLink(deployment.StagingDir())) GTEST_SKIP() << "no symbolic links made here";

  FakeServices services;
  services.replies[kUpdateRequestTarget] = "#,2.0," + SignedDecimal(Crc32Of("new product"));
  services.remote_files["libmySQL.dll"] = kNewLibrary;
  services.remote_files["corvane.exe"] = "new product";
  RecordingEffects effects;
  components::TMemo memo;
  const platform::RegionalSettings settings = BrazilianSettings();
  PhaseContext context{services, memo, deployment, effects, effects, settings, [] {}};
  EXPECT_THROW(UpdatePhase(context), EFileError);
  // No request for a file went out, so the link was noticed before the first fetch.
  EXPECT_TRUE(services.Fetches().empty());
  EXPECT_EQ(ReadWhole(kept), "outside product");

  // Removes the link itself and leaves the folder it points to; a real folder then takes its
  // place.
  std::filesystem::remove(deployment.StagingDir());
  std::filesystem::create_directory(deployment.StagingDir());
  std::filesystem::create_symlink(kept, deployment.StagedFile(kProductFileName));
  // This link leads to a name that does not exist outside. Writing through it would create that
  // file, which the check after the run looks for.
  std::filesystem::create_symlink(outside / kLibraryFileName, deployment.StagedFile(kLibraryFileName));
  UpdatePhase(context);
  // The same fake served both runs, so the two entries also confirm that the refused run added
  // none.
  EXPECT_EQ(services.Fetches(), (std::vector<std::string>{"libmySQL.dll", "corvane.exe"}));
  EXPECT_EQ(ReadWhole(kept), "outside product");
  EXPECT_FALSE(std::filesystem::exists(outside / kLibraryFileName));
  EXPECT_EQ(ReadWhole(deployment.InstalledFile(kProductFileName)), "new product");
}

TEST(UpdatePhase, ReplyRequestFailureRaisesAndLeavesTheItems) {
  TempFolder root;
  const Deployment deployment = TestDeployment(root / "corvane");
  FakeServices services;  // no replies: the request is refused
  RecordingEffects effects;
  components::TMemo memo;
  // Items of an earlier reply, one to a line. Clearing the memo before the request has succeeded
  // would lose them.
  memo.SetText("#\r\nold");
  const platform::RegionalSettings settings = BrazilianSettings();
  PhaseContext context{services, memo, deployment, effects, effects, settings, [] {}};
  EXPECT_THROW(UpdatePhase(context), ESocketError);
  EXPECT_EQ(memo.Line(1), "old");
}

// Every network call of the phase keeps to one budget, from the deployment, which ends with
// the phase; calls made after it (the clock request) have none.
TEST(UpdatePhase, NetworkCallsShareTheBudgetOfThePhase) {
  using namespace std::chrono_literals;
  TempFolder root;
  Deployment deployment = TestDeployment(root / "corvane");
  std::filesystem::create_directories(deployment.StagingDir());
  // A figure of the test's own, so the bounds below do not depend on the default budget.
  deployment.limits.update_phase_budget = 90000ms;
  FakeServices services;
  services.replies[kUpdateRequestTarget] = "#,2.0,0";
  services.remote_files["libmySQL.dll"] = kNewLibrary;
  services.remote_files["corvane.exe"] = "";
  RecordingEffects effects;
  components::TMemo memo;
  const platform::RegionalSettings settings = BrazilianSettings();
  PhaseContext context{services, memo, deployment, effects, effects, settings, [] {}};
  UpdatePhase(context);

  ASSERT_EQ(services.budget_left_at_calls.size(), 3u);
  for (const auto& left : services.budget_left_at_calls) {
    // ASSERT leaves the test here, since the next lines read the value and an empty optional has
    // none.
    ASSERT_TRUE(left.has_value());
    // Equality is allowed, as the clock may not have moved by the first call.
    EXPECT_LE(*left, 90000ms);
    EXPECT_GT(*left, 0ms);
  }
  // Each file has a data time of its own: what the library's transfer took is not the product's.
  services.data_time_per_fetch = 1000ms;
  // Drops what the first run recorded. Were the time shared, the product's entry would be short by
  // the 1000 ms charged for the library.
  services.data_time_left_at_fetches.clear();
  UpdatePhase(context);
  EXPECT_EQ(services.data_time_left_at_fetches, (std::vector<std::optional<std::chrono::milliseconds>>{
                                                    deployment.limits.ftp_transfer, deployment.limits.ftp_transfer}));
  services.budget_left_at_calls.clear();

  services.budget_left_at_calls.clear();
  services.replies.clear();
  // Without a reply the phase ends by exception right after its one network call. The clock
  // request below then shows that the budget ends on this path too.
  EXPECT_THROW(UpdatePhase(context), ESocketError);
  ASSERT_EQ(services.budget_left_at_calls.size(), 1u);
  EXPECT_TRUE(services.budget_left_at_calls[0].has_value());

  // The clock request comes after the phase: the client's own bounds alone.
  services.budget_left_at_calls.clear();
  // An empty reply still counts as one; with no entry the request would be refused.
  services.replies[kClockRequestTarget] = "";
  ClockPhase(context);
  EXPECT_EQ(services.budget_left_at_calls, (std::vector<std::optional<std::chrono::milliseconds>>{std::nullopt}));
}

}  // namespace
}  // namespace corvane::app::testing
