// A launcher with fleet reports, linked with every fetch feature: what the report of a watched
// update phase says for each outcome (by rows: the server's files and reply, what the fetches
// do), which reason each failure gives, and how the start's report and those kept from earlier
// starts go to the service and stay kept when it does not take them.
#include <gtest/gtest.h>

#include <filesystem>
#include <map>
#include <string>
#include <vector>

#include "app/fleet_report.h"
#include "app/update_phase.h"
#include "app_fixture.h"
#include "components/memo.h"
#include "linked_features.h"
#include "platform/errors.h"
#include "service/delta/zstd_patch.h"
#include "service/fleet/kept_reports.h"

namespace corvane::app::testing {
namespace {

static_assert(kLinksFleetReport && kLinksPatchStaging && kLinksResumedTransfer,
              "these rows need fleet reports, patches and resumed transfers linked");

std::string DeltaFixture(const std::string& name) {
  return ReadWhole(std::string(CORVANE_DELTA_FIXTURE_DIR) + "/" + name);
}

const std::string kLibrary = DeltaFixture("libmySQL.dll");
const std::string kProduct = DeltaFixture("corvane.exe");
const std::string kNewVersion = "2.0.0.1";
const std::string kOldVersion = "1.9.0.0";

struct StartRow {
  const char* name;
  // Changes the server's files, the installed and staged ones, before the run.
  std::function<void(FakeServices&, Deployment&)> arrange = nullptr;
  // The update reply; empty: the new release, its checksum the product's.
  std::string reply = "";
  // The fields as sent, but for i (none here) and ms (0 here).
  std::string fields;
};

void PrintTo(const StartRow& row, std::ostream* out) { *out << row.name; }

std::string Reply() { return "#," + kNewVersion + "," + SignedDecimal(Crc32Of(kProduct)); }

const std::string kWholeBytes = std::to_string(kLibrary.size() + kProduct.size());

std::vector<StartRow> StartRows() {
  const auto patches_served = [](FakeServices& services, Deployment& deployment) {
    WriteWhole(deployment.InstalledFile(kLibraryFileName), DeltaFixture("old-libmySQL.dll"));
    WriteWhole(deployment.InstalledFile(kProductFileName), DeltaFixture("old-corvane.exe"));
    services.remote_files[service::PatchName(kLibraryFileName, Crc32Of(DeltaFixture("old-libmySQL.dll")))] =
        DeltaFixture("libmySQL.dll.zst");
    services.remote_files[service::PatchName(kProductFileName, Crc32Of(DeltaFixture("old-corvane.exe")))] =
        DeltaFixture("wrong-result.zst");
  };
  return {
      {.name = "nothing to do",
       .arrange = [](FakeServices& services, Deployment& deployment) {
         WriteWhole(deployment.InstalledFile(kProductFileName), kProduct);
         WriteWhole(deployment.StagedFile(kProductFileName), kProduct);
         services.installed_version = kNewVersion;
       },
       .fields = "i=&from=2.0.0.1&to=2.0.0.1&result=current&stage=&code=&bytes=0&route=&ms=0"},
      {.name = "no marker: nothing to do, and no release to name", .reply = "?," + kNewVersion + ",1",
       .fields = "i=&from=&to=&result=current&stage=&code=&bytes=0&route=&ms=0"},
      {.name = "updated, both files whole, over an older release",
       .arrange = [](FakeServices& services, Deployment& deployment) {
         WriteWhole(deployment.InstalledFile(kProductFileName), "older");
         services.installed_version = kOldVersion;
       },
       .fields = "i=&from=1.9.0.0&to=2.0.0.1&result=updated&stage=&code=&bytes=" + kWholeBytes +
                 "&route=whole%2Cwhole&ms=0"},
      {.name = "library absent on the server",
       .arrange = [](FakeServices& services, Deployment&) { services.remote_files.erase(kLibraryFileName); },
       .fields = "i=&from=&to=2.0.0.1&result=failed&stage=library&code=absent&bytes=0&route=whole&ms=0"},
      {.name = "product checksum not the reply's: left out",
       .reply = "#," + kNewVersion + ",12345",
       .fields = "i=&from=&to=2.0.0.1&result=partial&stage=product&code=crc&bytes=" + kWholeBytes +
                 "&route=whole%2Cwhole&ms=0"},
      {.name = "product cut short",
       .arrange = [](FakeServices& services, Deployment&) {
         services.during_fetch = [](const std::string& name) {
           if (name == kProductFileName) throw EConnClosedGracefully();
         };
       },
       .fields = "i=&from=&to=2.0.0.1&result=failed&stage=product&code=cut&bytes=" + kWholeBytes +
                 "&route=whole%2Cwhole&ms=0"},
      {.name = "product checksum no integer", .reply = "#," + kNewVersion + ",abc",
       .fields = "i=&from=&to=2.0.0.1&result=failed&stage=product&code=reply&bytes=" +
                 std::to_string(kLibrary.size()) + "&route=whole&ms=0"},
      {.name = "service unreachable", .reply = "-",
       .fields = "i=&from=&to=&result=failed&stage=service&code=refused&bytes=0&route=&ms=0"},
      {.name = "installing copy refused (a folder at the product's name): left out",
       .arrange = [](FakeServices&, Deployment& deployment) {
         std::filesystem::create_directory(deployment.InstalledFile(kProductFileName));
       },
       .fields = "i=&from=&to=2.0.0.1&result=partial&stage=product&code=copy&bytes=" + kWholeBytes +
                 "&route=whole%2Cwhole&ms=0"},
      {.name = "signed: the product's signature does not hold",
       .arrange = [](FakeServices& services, Deployment& deployment) {
         deployment.update_public_key = SignaturePublicKey();
         services.remote_files["libmySQL.dll.minisig"] = DeltaFixture("libmySQL.dll.minisig");
         services.remote_files["corvane.exe.minisig"] = DeltaFixture("wrong-corvane.exe.minisig");
       },
       .fields = "i=&from=&to=2.0.0.1&result=failed&stage=product&code=signature&bytes=" +
                 std::to_string(kLibrary.size() + kProduct.size() + DeltaFixture("libmySQL.dll.minisig").size() +
                                DeltaFixture("wrong-corvane.exe.minisig").size()) +
                 "&route=whole%2Cwhole&ms=0"},
      {.name = "library patched, the product's patch does not hold and the whole file follows",
       .arrange = patches_served,
       .fields = "i=&from=&to=2.0.0.1&result=updated&stage=&code=&bytes=" +
                 std::to_string(DeltaFixture("libmySQL.dll.zst").size() + DeltaFixture("wrong-result.zst").size() +
                                kProduct.size()) +
                 "&route=patch%2Cpatch-fallback&ms=0"},
      {.name = "product gone on from the bytes an earlier start staged",
       .arrange = [](FakeServices& services, Deployment&) {
         services.outcomes[kLibraryFileName] = {{false, kLibrary}};
         services.outcomes[kProductFileName] = {{true, kProduct}};
       },
       // The fake stages the whole product in one go: what it went on from is what was staged
       // before, nothing.
       .fields = "i=&from=&to=2.0.0.1&result=updated&stage=&code=&bytes=" + kWholeBytes +
                 "&route=whole%2Cresumed&ms=0"},
  };
}

class StartReportTest : public ::testing::TestWithParam<StartRow> {};

TEST_P(StartReportTest, SaysWhatThePhaseDid) {
  const StartRow& row = GetParam();
  TempFolder root;
  Deployment deployment = TestDeployment(root / "corvane");
  deployment.delta_max_bytes = 64 * 1024 * 1024;
  std::filesystem::create_directories(deployment.StagingDir());
  FakeServices services;
  services.remote_files = {{kLibraryFileName, kLibrary}, {kProductFileName, kProduct}};
  if (row.reply != "-") services.replies[UpdateRequestTarget(deployment)] = row.reply.empty() ? Reply() : row.reply;
  deployment.library_crc32 = Crc32Of(kLibrary);
  if (row.arrange) row.arrange(services, deployment);
  RecordingEffects effects;
  components::TMemo memo;
  const platform::RegionalSettings settings = BrazilianSettings();
  PhaseContext context{services, memo, deployment, effects, effects, settings, [] {}};

  ObservedStart start = ObserveUpdatePhase(context);
  start.report.ms = 0;
  EXPECT_EQ(service::fleet::ReportFields(start.report), row.fields);
  EXPECT_EQ(start.failure != nullptr, start.report.result == service::fleet::StartResult::kFailed);
}

INSTANTIATE_TEST_SUITE_P(Outcomes, StartReportTest, ::testing::ValuesIn(StartRows()), RowTestName<StartRow>);

// The files of a release come from the folder its reply names, patches and signatures too; a
// folder item that names no folder makes the reply none at all: nothing fetched, nothing failed.
TEST(ReleaseFolderOfTheReply, FilesFromTheFolderItNames) {
  const struct {
    std::string folder_item;
    std::vector<std::string> fetches;
    const char* fields;
  } rows[] = {
      {"", {"libmySQL.dll", "corvane.exe"}, "result=updated"},
      {",,,rel-2", {"rel-2/libmySQL.dll", "rel-2/corvane.exe"}, "result=updated"},
      {",,,2.0.0.1", {"2.0.0.1/libmySQL.dll", "2.0.0.1/corvane.exe"}, "result=updated"},
      {",,,..", {}, "to=&result=current"},
      {",,,a/b", {}, "to=&result=current"},
      {",,,%2e%2e", {}, "to=&result=current"},
      {",,," + std::string(65, 'x'), {}, "to=&result=current"},
      {",,,\"\"", {}, "to=&result=current"},
  };
  for (const auto& row : rows) {
    SCOPED_TRACE(row.folder_item);
    TempFolder root;
    Deployment deployment = TestDeployment(root / "corvane");
    std::filesystem::create_directories(deployment.StagingDir());
    deployment.library_crc32 = Crc32Of(kLibrary);
    FakeServices services;
    for (const std::string& folder : {std::string(), std::string("rel-2/"), std::string("2.0.0.1/")}) {
      services.remote_files[folder + kLibraryFileName] = kLibrary;
      services.remote_files[folder + kProductFileName] = kProduct;
    }
    services.replies[UpdateRequestTarget(deployment)] = Reply() + row.folder_item;
    RecordingEffects effects;
    components::TMemo memo;
    const platform::RegionalSettings settings = BrazilianSettings();
    PhaseContext context{services, memo, deployment, effects, effects, settings, [] {}};
    const ObservedStart start = ObserveUpdatePhase(context);
    EXPECT_EQ(start.failure, nullptr);
    EXPECT_EQ(services.Fetches(), row.fetches);
    EXPECT_NE(service::fleet::ReportFields(start.report).find(row.fields), std::string::npos)
        << service::fleet::ReportFields(start.report);
  }
}

TEST(FailureCode, EachFailureItsReason) {
  const struct {
    std::exception_ptr failure;
    bool budget_spent;
    const char* code;
  } rows[] = {
      {std::make_exception_ptr(ESocketError(10061, "refused")), false, "refused"},
      {std::make_exception_ptr(ESocketError(10060, "timed out")), false, "timeout"},
      {std::make_exception_ptr(ESocketError(10060, "timed out")), true, "budget"},
      {std::make_exception_ptr(ESocketError(10054, "reset")), false, "reset"},
      {std::make_exception_ptr(ESocketError(11001, "no host")), false, "host"},
      {std::make_exception_ptr(ESocketError(10065, "no route")), false, "socket-10065"},
      {std::make_exception_ptr(EReadTimeout()), false, "timeout"},
      {std::make_exception_ptr(EReadTimeout()), true, "budget"},
      {std::make_exception_ptr(EConnClosedGracefully()), false, "cut"},
      {std::make_exception_ptr(EProtocolError(407, "HTTP/1.1 407 Proxy Authentication Required")), false,
       "proxy-auth"},
      {std::make_exception_ptr(EProtocolError(404, "HTTP/1.1 404 Not Found")), false, "absent"},
      {std::make_exception_ptr(EProtocolError(550, "550 No such file")), false, "absent"},
      {std::make_exception_ptr(EProtocolError(530, "530 Login incorrect")), false, "login"},
      {std::make_exception_ptr(EProtocolError(503, "HTTP/1.1 503 Busy")), false, "status-503"},
      {std::make_exception_ptr(EInvalidOperation("TProgressBar property out of range")), false, "absent"},
      {std::make_exception_ptr(EFileCreateError("Cannot create file")), false, "disk"},
      {std::make_exception_ptr(EFileError("No space left on device")), false, "disk"},
      {std::make_exception_ptr(ESignatureError("corvane.exe.minisig: bad")), false, "signature"},
      {std::make_exception_ptr(EServiceReplyError("unsigned")), false, "reply"},
      {std::make_exception_ptr(EConvertError("'x' is not a valid integer value")), false, "reply"},
      {std::make_exception_ptr(Exception("Data longer than 16 bytes, the most a file may hold")), false, "cap"},
      {std::make_exception_ptr(EMaxLineLength()), false, "cap"},
      {std::make_exception_ptr(Exception("Undefined situation")), false, "other"},
      {std::make_exception_ptr(std::bad_alloc()), false, "memory"},
      {std::make_exception_ptr(42), false, "other"},
  };
  for (const auto& row : rows) {
    EXPECT_EQ(FailureCode(row.failure, row.budget_spent), row.code) << row.code;
  }
}

// The service as the reports see it: each POST's body recorded and answered from a queue of
// statuses (0: no answer at all), 204 once the queue is out.
struct ServiceAnswers {
  explicit ServiceAnswers(std::vector<int> answers = {}) : statuses(std::move(answers)) {}

  std::vector<int> statuses;
  std::vector<std::string> bodies;

  ReportPost Post() {
    return [this](const std::string& body) {
      bodies.push_back(body);
      const int status = statuses.empty() ? 204 : statuses.front();
      if (!statuses.empty()) statuses.erase(statuses.begin());
      if (status == 0) throw ESocketError(10061, "Connection refused.");
      return status;
    };
  }
};

class SendReportsTest : public ::testing::Test {
 protected:
  SendReportsTest() : deployment_(TestDeployment(root_ / "corvane")) {
    std::filesystem::create_directories(deployment_.StagingDir());
  }

  // A start whose report names its ms as n, so that each start's report can be told apart.
  static service::fleet::StartReport Start(int n) {
    service::fleet::StartReport report;
    report.install_id = "AAAAAAAAAAAAAAAAAAAAAA";
    report.ms = static_cast<std::uint64_t>(n);
    return report;
  }
  static std::string Body(int n, int age) {
    return service::fleet::ReportBody(service::fleet::ReportFields(Start(n)), static_cast<std::uint64_t>(age));
  }
  std::size_t Kept() const {
    return service::fleet::KeptReports(deployment_.StagingDir(), "/").Read().size();
  }

  TempFolder root_;
  Deployment deployment_;
};

TEST_F(SendReportsTest, TakenAtOnceNothingKept) {
  ServiceAnswers service;
  SendReports(deployment_, Start(1), 1000, service.Post());
  EXPECT_EQ(service.bodies, std::vector<std::string>{Body(1, 0)});
  EXPECT_EQ(Kept(), 0u);
}

TEST_F(SendReportsTest, NotTakenThenSentAtTheNextStartWithItsAge) {
  for (const int refusal : {500, 0, 429, 404}) {
    SCOPED_TRACE(refusal);
    ServiceAnswers down(std::vector<int>{refusal});
    SendReports(deployment_, Start(1), 1000, down.Post());
    EXPECT_EQ(Kept(), 1u);

    ServiceAnswers up;
    SendReports(deployment_, Start(2), 1090, up.Post());
    EXPECT_EQ(up.bodies, (std::vector<std::string>{Body(2, 0), Body(1, 90)}));
    EXPECT_EQ(Kept(), 0u);
  }
}

TEST_F(SendReportsTest, NoLateReportWhileTheServiceTakesNone) {
  ServiceAnswers down(std::vector<int>{500, 500});
  SendReports(deployment_, Start(1), 1000, down.Post());
  SendReports(deployment_, Start(2), 1010, down.Post());
  EXPECT_EQ(down.bodies, (std::vector<std::string>{Body(1, 0), Body(2, 0)})) << "no late report after a refusal";
  EXPECT_EQ(Kept(), 2u);
}

TEST_F(SendReportsTest, ARefusalForGoodIsNotKept) {
  for (const int refusal : {400, 413}) {
    ServiceAnswers service(std::vector<int>{refusal});
    SendReports(deployment_, Start(1), 1000, service.Post());
    EXPECT_EQ(Kept(), 0u) << refusal;
  }
}

TEST_F(SendReportsTest, AtMostFourLateOnesInAStartOldestFirst) {
  ServiceAnswers down(std::vector<int>(6, 500));
  for (int n = 1; n <= 6; ++n) SendReports(deployment_, Start(n), 1000 + n, down.Post());
  ServiceAnswers up;
  SendReports(deployment_, Start(7), 1100, up.Post());
  EXPECT_EQ(up.bodies, (std::vector<std::string>{Body(7, 0), Body(1, 99), Body(2, 98), Body(3, 97), Body(4, 96)}));
  EXPECT_EQ(Kept(), 2u);
  SendReports(deployment_, Start(8), 1200, up.Post());
  EXPECT_EQ(Kept(), 0u);
}

TEST_F(SendReportsTest, ALateOneNotTakenStaysWithThoseAfterIt) {
  ServiceAnswers down(std::vector<int>{500, 500, 500});
  for (int n = 1; n <= 3; ++n) SendReports(deployment_, Start(n), 1000, down.Post());
  ServiceAnswers partly(std::vector<int>{204, 204, 500});
  SendReports(deployment_, Start(4), 1000, partly.Post());
  EXPECT_EQ(partly.bodies.size(), 3u);
  EXPECT_EQ(Kept(), 2u) << "the second and third kept ones stay";
}

TEST_F(SendReportsTest, AFullQueueDropsTheOldest) {
  ServiceAnswers down(std::vector<int>(service::fleet::kMostKeptReports + 1, 500));
  for (int n = 1; n <= static_cast<int>(service::fleet::kMostKeptReports) + 1; ++n) {
    SendReports(deployment_, Start(n), 1000, down.Post());
  }
  const std::vector<service::fleet::KeptReport> kept =
      service::fleet::KeptReports(deployment_.StagingDir(), "/").Read();
  ASSERT_EQ(kept.size(), service::fleet::kMostKeptReports);
  EXPECT_EQ(kept.front().fields, service::fleet::ReportFields(Start(2))) << "the first gave way";
  EXPECT_EQ(kept.back().fields, service::fleet::ReportFields(Start(17)));
}

}  // namespace
}  // namespace corvane::app::testing
