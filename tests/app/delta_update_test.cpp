// The update phase of a build that updates by patches (and resumes transfers), by rows: older
// releases installed, the server holding the new files, their signatures (minisign) and the
// patches zstd made from the older releases, some of them spoilt or missing; what is fetched,
// installed and raised. A launcher without patches asks for none: the update phase's rows show
// its fetches.
#include <gtest/gtest.h>

#include <functional>
#include <map>

#include "app/update_phase.h"
#include "app_fixture.h"
#include "linked_features.h"
#include "components/memo.h"
#include "platform/filesystem.h"
#include "service/delta/zstd_patch.h"

namespace corvane::app::testing {
namespace {

static_assert(kLinksPatchStaging, "these rows need the patches' present form linked");

std::string DeltaFixture(const std::string& name) {
  return ReadWhole(std::string(CORVANE_DELTA_FIXTURE_DIR) + "/" + name);
}

// The names the patches for the installed older releases are published under.
std::string PublishedPatch(const std::string& name) {
  return service::PatchName(name, Crc32Of(DeltaFixture("old-" + name)));
}

const std::string kProductPatch = "{product patch}";
const std::string kLibraryPatch = "{library patch}";
constexpr std::uint64_t kMiB = 1024 * 1024;

using ServedFiles = std::map<std::string, std::string>;

struct DeltaRow {
  const char* name;
  // Changes what the server holds (remote name -> bytes; patches by kProductPatch and
  // kLibraryPatch) before the run.
  std::function<void(ServedFiles&)> serve = nullptr;
  bool signed_build = false;
  bool installed_product = true;
  bool installed_product_link = false;  // the installed product a link to the older release kept elsewhere
  bool installed_product_second_name = false;  // the installed product a second name (hard link) of it
  bool stale_staged_patch = false;  // an earlier run left a patch staged under the product's name
  std::uint64_t cap = 256 * kMiB;
  // The product the reply's checksum is taken from; empty: the served one.
  std::string reply_product = "";
  bool reply_crc_integer = true;
  std::vector<std::string> fetches;
  bool library_installed = true;
  bool product_installed = true;
  bool fails = false;
};

void PrintTo(const DeltaRow& row, std::ostream* out) { *out << row.name; }

const std::string kOther = "wrong-corvane.exe";

std::vector<DeltaRow> Rows() {
  return {
      {.name = "patches applied, nothing fetched whole", .fetches = {kLibraryPatch, kProductPatch}},
      {.name = "no patches on the server: whole files, no failure",
       .serve = [](ServedFiles& files) {
         files.erase(kProductPatch);
         files.erase(kLibraryPatch);
       },
       .fetches = {kLibraryPatch, "libmySQL.dll", kProductPatch, "corvane.exe"}},
      {.name = "no patch, an earlier run's patch staged: not applied, removed",
       .serve = [](ServedFiles& files) { files.erase(kProductPatch); }, .stale_staged_patch = true,
       .fetches = {kLibraryPatch, kProductPatch, "corvane.exe"}},
      {.name = "truncated patch: whole file",
       .serve = [](ServedFiles& files) { files[kProductPatch].resize(files[kProductPatch].size() / 2); },
       .fetches = {kLibraryPatch, kProductPatch, "corvane.exe"}},
      {.name = "empty patch: whole file", .serve = [](ServedFiles& files) { files[kProductPatch].clear(); },
       .fetches = {kLibraryPatch, kProductPatch, "corvane.exe"}},
      {.name = "patch made for another release: whole file",
       .serve = [](ServedFiles& files) { files[kProductPatch] = DeltaFixture("another-reference.zst"); },
       .fetches = {kLibraryPatch, kProductPatch, "corvane.exe"}},
      // The library's patch declares a window of 40000 bytes, the product's one of 100002.
      {.name = "window over the cap: whole file", .cap = 70000,
       .fetches = {kLibraryPatch, kProductPatch, "corvane.exe"}},
      {.name = "patch result with the wrong checksum: whole file",
       .serve = [](ServedFiles& files) { files[kProductPatch] = DeltaFixture("wrong-result.zst"); },
       .fetches = {kLibraryPatch, kProductPatch, "corvane.exe"}},
      {.name = "whole file after a bad patch that does not match either: left out silently",
       .serve = [](ServedFiles& files) { files[kProductPatch] = DeltaFixture("wrong-result.zst"); },
       .reply_product = "another-old-corvane.exe", .fetches = {kLibraryPatch, kProductPatch, "corvane.exe"},
       .product_installed = false},
      {.name = "no installed product: no patch asked for it", .installed_product = false,
       .fetches = {kLibraryPatch, "corvane.exe"}},
      {.name = "installed product a link: no patch asked for it, the whole file in its place",
       .installed_product_link = true, .fetches = {kLibraryPatch, "corvane.exe"}},
      {.name = "installed product a second name of a file elsewhere: no patch asked for it, the whole file in its place",
       .installed_product_second_name = true, .fetches = {kLibraryPatch, "corvane.exe"}},
      {.name = "checksum not an integer: library patched, no product patch asked for",
       .reply_crc_integer = false, .fetches = {kLibraryPatch}, .product_installed = false, .fails = true},
      {.name = "no product patch: library patched, whole product, each named by its release",
       .serve = [](ServedFiles& files) { files.erase(kProductPatch); },
       .fetches = {kLibraryPatch, kProductPatch, "corvane.exe"}},
      {.name = "signed: patches applied, then their signatures checked", .signed_build = true,
       .fetches = {kLibraryPatch, "libmySQL.dll.minisig", kProductPatch, "corvane.exe.minisig"}},
      {.name = "signed: no patches",
       .serve = [](ServedFiles& files) {
         files.erase(kProductPatch);
         files.erase(kLibraryPatch);
       },
       .signed_build = true,
       .fetches = {kLibraryPatch, "libmySQL.dll", "libmySQL.dll.minisig", kProductPatch, "corvane.exe",
                   "corvane.exe.minisig"}},
      {.name = "signed: patch result with the wrong checksum, whole file holds",
       .serve = [](ServedFiles& files) { files[kProductPatch] = DeltaFixture("wrong-result.zst"); },
       .signed_build = true,
       .fetches = {kLibraryPatch, "libmySQL.dll.minisig", kProductPatch, "corvane.exe.minisig", "corvane.exe"}},
      // The checksums match the unsigned result; the signature alone has to catch it, and the
      // whole file served is that one too: refused, nothing installed.
      {.name = "signed: patch result the signature does not hold over, refused",
       .serve = [](ServedFiles& files) {
         files[kProductPatch] = DeltaFixture("wrong-result.zst");
         files["corvane.exe"] = DeltaFixture(kOther);
       },
       .signed_build = true, .reply_product = kOther,
       .fetches = {kLibraryPatch, "libmySQL.dll.minisig", kProductPatch, "corvane.exe.minisig", "corvane.exe"},
       .library_installed = false, .product_installed = false, .fails = true},
  };
}

std::vector<std::string> Published(std::vector<std::string> names) {
  for (std::string& name : names) {
    if (name == kProductPatch) name = PublishedPatch(kProductFileName);
    if (name == kLibraryPatch) name = PublishedPatch(kLibraryFileName);
  }
  return names;
}

std::vector<std::string> StagedPatches(const Deployment& deployment) {
  std::vector<std::string> patches;
  for (const auto& entry : std::filesystem::directory_iterator(deployment.StagingDir())) {
    const std::string name = entry.path().filename().string();
    if (name.size() > 4 && name.compare(name.size() - 4, 4, ".zst") == 0) patches.push_back(name);
  }
  return patches;
}

class DeltaUpdateTest : public ::testing::TestWithParam<DeltaRow> {};

TEST_P(DeltaUpdateTest, PatchesWhatHoldsAndFetchesTheRestWhole) {
  const DeltaRow& row = GetParam();
  TempFolder root;
  Deployment deployment = TestDeployment(root / "corvane");
  std::filesystem::create_directories(deployment.StagingDir());
  deployment.delta_max_bytes = row.cap;
  if (row.signed_build) deployment.update_public_key = SignaturePublicKey();

  FakeServices services;  // with no outcomes given, its resuming fetch is a whole fetch
  services.data_time_per_fetch = std::chrono::milliseconds(1000);
  ServedFiles files;
  for (const char* name : {"corvane.exe", "libmySQL.dll", "corvane.exe.minisig", "libmySQL.dll.minisig"}) {
    files[name] = DeltaFixture(name);
  }
  files[kProductPatch] = DeltaFixture("corvane.exe.zst");
  files[kLibraryPatch] = DeltaFixture("libmySQL.dll.zst");
  if (row.serve) row.serve(files);
  for (const auto& [name, bytes] : files) services.remote_files[Published({name})[0]] = bytes;

  const std::string new_product = files["corvane.exe"];
  const std::string new_library = files["libmySQL.dll"];
  deployment.library_crc32 = Crc32Of(new_library);
  const std::string reply_product = row.reply_product.empty() ? new_product : DeltaFixture(row.reply_product);
  services.replies[kUpdateRequestTarget] =
      "#,2.0.0.0," + (row.reply_crc_integer ? SignedDecimal(Crc32Of(reply_product)) : std::string("C3A5E701"));
  services.installed_version = "1.0.0.0";

  const std::string old_product = DeltaFixture("old-corvane.exe");
  const std::string old_library = DeltaFixture("old-libmySQL.dll");
  const std::string installed_product = deployment.InstalledFile(kProductFileName);
  const std::string installed_library = deployment.InstalledFile(kLibraryFileName);
  WriteWhole(installed_library, old_library);
  TempFolder outside;
  if (row.installed_product_link) {
    std::error_code unsupported;
    std::filesystem::create_symlink(outside.Write(kProductFileName, old_product), installed_product, unsupported);
    // Wine takes the call and makes nothing.
    if (unsupported || !platform::IsLink(installed_product)) GTEST_SKIP() << "no symbolic links made here";
  } else if (row.installed_product_second_name) {
    std::filesystem::create_hard_link(outside.Write(kProductFileName, old_product), installed_product);
  } else if (row.installed_product) {
    WriteWhole(installed_product, old_product);
  }
  if (row.stale_staged_patch) WriteWhole(deployment.StagedFile(PublishedPatch(kProductFileName)), "stale patch");

  RecordingEffects effects;
  components::TMemo memo;
  const platform::RegionalSettings settings = BrazilianSettings();
  PhaseContext context{services, memo, deployment, effects, effects, settings, [] {}};
  if (row.fails) {
    EXPECT_THROW(UpdatePhase(context), Exception);
  } else {
    EXPECT_NO_THROW(UpdatePhase(context));
  }

  EXPECT_EQ(services.Fetches(), Published(row.fetches));
  EXPECT_EQ(ReadWhole(installed_library), row.library_installed ? new_library : old_library);
  if (row.product_installed) {
    EXPECT_EQ(ReadWhole(installed_product), new_product);
  } else if (row.installed_product) {
    EXPECT_EQ(ReadWhole(installed_product), old_product);
  }
  if (row.installed_product_link || row.installed_product_second_name) {
    EXPECT_FALSE(platform::IsLink(installed_product));
    EXPECT_EQ(ReadWhole(outside / kProductFileName), old_product) << "what the link names is left alone";
  }
  if (row.signed_build && row.product_installed) {
    EXPECT_EQ(ReadWhole(installed_product + kSignatureSuffix), files["corvane.exe.minisig"]);
  }
  EXPECT_TRUE(StagedPatches(deployment).empty()) << "a patch never stays staged";
  // The resuming fetch is the whole file's only: a patch is fetched whole.
  const auto whole_fetches = std::count_if(services.calls.begin(), services.calls.end(), [](const std::string& call) {
    return call == "fetch corvane.exe" || call == "fetch libmySQL.dll";
  });
  EXPECT_EQ(services.releases.size(), static_cast<std::size_t>(whole_fetches)) << "each whole fetch names its release";
  for (const auto& left : services.budget_left_at_calls) EXPECT_TRUE(left.has_value()) << "outside the budget";
  // A file's patch and whole fetches draw on one data time, so that its worst case is one
  // transfer limit whatever the route; a signature is a file of its own. The patch gets half of
  // what is left, so that a broken one leaves the whole file time to arrive.
  const std::vector<std::string> fetched = services.Fetches();
  ASSERT_EQ(services.data_time_left_at_fetches.size(), fetched.size());
  std::map<std::string, std::chrono::milliseconds> spent_of_file;
  for (std::size_t i = 0; i < fetched.size(); ++i) {
    const std::optional<std::chrono::milliseconds> left = services.data_time_left_at_fetches[i];
    if (fetched[i].ends_with(kSignatureSuffix)) {
      EXPECT_EQ(left, std::nullopt) << fetched[i];
      continue;
    }
    std::chrono::milliseconds& spent =
        spent_of_file[fetched[i].starts_with(kProductFileName) ? kProductFileName : kLibraryFileName];
    const std::chrono::milliseconds file_left = deployment.limits.ftp_transfer - spent;
    const std::chrono::milliseconds given = fetched[i].ends_with(".zst") ? file_left / 2 : file_left;
    EXPECT_EQ(left, given) << fetched[i];
    spent += std::min(given, services.data_time_per_fetch);
    // A patch brings at most the delta cap and no more than it declares; a whole file, any size.
    const std::pair<std::int64_t, bool> patch_cap{static_cast<std::int64_t>(row.cap), true};
    const std::pair<std::int64_t, bool> whole_cap{service::kLargestFile, false};
    EXPECT_EQ(services.caps_at_fetches[i], fetched[i].ends_with(".zst") ? patch_cap : whole_cap) << fetched[i];
  }
  EXPECT_TRUE(effects.journal.empty()) << "the phase itself shows nothing and starts nothing";
}

INSTANTIATE_TEST_SUITE_P(Rows, DeltaUpdateTest, ::testing::ValuesIn(Rows()), RowTestName<DeltaRow>);

}  // namespace
}  // namespace corvane::app::testing
