// A launcher that resumes transfers, linked as such: a copy gone on from staged bytes that does
// not hold is fetched whole once more, whatever else checks it.
#include <gtest/gtest.h>

#include <map>
#include <string>
#include <vector>

#include "app/update_phase.h"
#include "app_fixture.h"
#include "components/memo.h"
#include "linked_features.h"

namespace corvane::app::testing {
namespace {

static_assert(kLinksResumedTransfer, "these rows need the resumed transfers' present form linked");

const std::string kNewLibrary = "new client library";
const std::string kOldProduct = "MZ old product";
const std::vector<std::string> kBoth = {"libmySQL.dll", "corvane.exe"};

// A build that resumes transfers leaves the staged files to the fetch, which may go on from
// them; a copy made that way whose checksum does not hold is fetched whole once more, a whole
// copy that does not hold is left out as before.
TEST(ResumedUpdate, ResumingBuildFetchesWholeOnceMoreWhatDoesNotHoldAfterResuming) {
  const std::string product = "MZ product 2.0";
  struct Row {
    const char* name;
    std::map<std::string, std::vector<FakeServices::Outcome>> outcomes;
    std::vector<std::string> fetches;
    bool product_installed;
  } rows[] = {
      {"resumed copies that hold",
       {{"libmySQL.dll", {{true, kNewLibrary}}}, {"corvane.exe", {{true, product}}}}, kBoth, true},
      {"resumed product spliced from two builds",
       {{"corvane.exe", {{true, "MZ product 1.9"}}}}, {"libmySQL.dll", "corvane.exe", "corvane.exe"}, true},
      {"resumed library spliced, whole copy holds",
       {{"libmySQL.dll", {{true, "spliced library"}}}}, {"libmySQL.dll", "libmySQL.dll", "corvane.exe"}, true},
      {"whole product that does not hold", {{"corvane.exe", {{false, "MZ product 1.9"}}}}, kBoth, false},
      {"resumed twice is not taken again",
       {{"corvane.exe", {{true, "MZ product 1.9"}, {true, "MZ product 1.8"}}}},
       {"libmySQL.dll", "corvane.exe", "corvane.exe"}, false},
  };
  for (Row& row : rows) {
    SCOPED_TRACE(row.name);
    TempFolder root;
    Deployment deployment = TestDeployment(root / "corvane");
    deployment.library_crc32 = Crc32Of(kNewLibrary);
    std::filesystem::create_directories(deployment.StagingDir());
    WriteWhole(deployment.StagedFile(kLibraryFileName), "library head");
    WriteWhole(deployment.StagedFile(kProductFileName), "MZ product head");
    WriteWhole(deployment.InstalledFile(kProductFileName), kOldProduct);
    FakeServices services;
    services.replies[kUpdateRequestTarget] = "#,2.0.0.0," + SignedDecimal(Crc32Of(product));
    services.remote_files["libmySQL.dll"] = kNewLibrary;
    services.remote_files["corvane.exe"] = product;
    services.outcomes = row.outcomes;
    std::vector<std::string> staged_at_first_fetch;
    services.before_fetch = [&](const std::string& name) {
      if (platform::FileExists(deployment.StagedFile(name))) staged_at_first_fetch.push_back(name);
    };
    RecordingEffects effects;
    components::TMemo memo;
    const platform::RegionalSettings settings = BrazilianSettings();
    PhaseContext context{services, memo, deployment, effects, effects, settings, [] {}};
    UpdatePhase(context);

    EXPECT_EQ(services.Fetches(), row.fetches);
    EXPECT_EQ(staged_at_first_fetch.front(), "libmySQL.dll");
    EXPECT_EQ(services.releases.front(), "library " + std::to_string(Crc32Of(kNewLibrary)));
    EXPECT_EQ(services.releases.back(), "product 7 2.0.0.0 " + SignedDecimal(Crc32Of(product)));
    EXPECT_EQ(ReadWhole(deployment.InstalledFile(kProductFileName)), row.product_installed ? product : kOldProduct);
  }
}

// A build that resumes transfers: a resumed product that its signature does not hold over is
// fetched whole once more, then installed; signatures are always fetched whole.
TEST(ResumedUpdate, SignedResumedFileWhoseSignatureFailsIsFetchedWholeOnceMore) {
  TempFolder root;
  FakeServices services;
  Deployment deployment = ServeSigned(root, services);
  deployment.library_crc32 = Crc32Of(services.remote_files["libmySQL.dll"]);
  const std::string product = services.remote_files["corvane.exe"];
  services.replies[kUpdateRequestTarget] = "#,2.0.0.0," + SignedDecimal(Crc32Of(product));
  services.installed_version = "1.0.0.0";
  services.outcomes["libmySQL.dll"] = {{true, services.remote_files["libmySQL.dll"]}};
  services.outcomes["corvane.exe"] = {{true, FlipByte(product, 70000)}};
  RecordingEffects effects;
  components::TMemo memo;
  const platform::RegionalSettings settings = BrazilianSettings();
  PhaseContext context{services, memo, deployment, effects, effects, settings, [] {}};
  EXPECT_NO_THROW(UpdatePhase(context));
  EXPECT_EQ(services.Fetches(), (std::vector<std::string>{"libmySQL.dll", "libmySQL.dll.minisig", "corvane.exe",
                                                          "corvane.exe.minisig", "corvane.exe"}));
  EXPECT_EQ(ReadWhole(deployment.InstalledFile(kProductFileName)), product);
  EXPECT_EQ(ReadWhole(deployment.InstalledFile(kLibraryFileName)), services.remote_files["libmySQL.dll"]);
}

}  // namespace
}  // namespace corvane::app::testing
