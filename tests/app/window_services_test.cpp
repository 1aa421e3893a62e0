// The window's own update services (no override in the environment) against scripted HTTP and
// FTP servers on loopback: the resume and busy-server forms a launcher links reach the fetches
// the window makes. Built twice, with both absent and with both present (linked_features.h).
#include <gtest/gtest.h>

#include <filesystem>
#include <memory>
#include <string>
#include <vector>

#include "app/Application.h"
#include "app/Unit1.h"
#include "app/file_transport.h"
#include "app/update_phase.h"
#include "app_fixture.h"
#include "linked_features.h"
#include "platform/headless/headless_ui.h"
#include "service/fetch/resume_record.h"
#include "tests/common/client_limits.h"
#include "tests/common/scripted_server.h"

namespace corvane::app::testing {
namespace {

using namespace corvane::testing;
using platform::headless::HeadlessApplication;
using platform::headless::RunEnd;

std::vector<Step> operator+(std::vector<Step> a, const std::vector<Step>& b) {
  a.insert(a.end(), b.begin(), b.end());
  return a;
}

std::vector<Step> HttpReply(const std::string& body) {
  return {Accept(), ReadRequest(),
          Send("HTTP/1.1 200 OK\r\nContent-Length: " + std::to_string(body.size()) + "\r\n\r\n" + body), Close()};
}

std::vector<Step> BusyGreeting() { return {Accept(), Reply("421 Too many users, try later"), Close()}; }

// A session up to the file's size: greeting, login, "updates", SIZE.
std::vector<Step> SessionToSize(std::size_t size) {
  return {Accept(),   Reply("220 Corvane updates"), ReadLine(), Reply("331 Password required"),
          ReadLine(), Reply("230 Logged in"),       ReadLine(), Reply("200 Type set to I"),
          ReadLine(), Reply("215 UNIX Type: L8"),   ReadLine(), Reply("250 \"/updates\" is the current directory"),
          ReadLine(), Reply("213 " + std::to_string(size))};
}

std::vector<Step> Transfer(const std::string& bytes) {
  return {ListenData(), ReadLine(), Reply("227 Entering Passive Mode ({pasv})."), AcceptData(), ReadLine(),
          Reply("150 Opening BINARY mode data connection"), SendData(bytes), CloseData(),
          Reply("226 Transfer complete")};
}

std::vector<std::string> Session(const std::string& name, std::vector<std::string> before_transfer = {}) {
  std::vector<std::string> commands = {"USER corvane", "PASS pw123456", "TYPE I", "SYST", "CWD updates",
                                       "SIZE " + name};
  commands.insert(commands.end(), before_transfer.begin(), before_transfer.end());
  commands.push_back("PASV");
  commands.push_back("RETR " + name);
  return commands;
}

// The clock phase is not what this test is about: a reply without a date leaves the clock alone.
const std::string kClockReply = "#";
const std::string kFailureLine =
    "message\tAtualizador\tFalha ao atualizar o sistema.\\rTente inicializar o sistema novamente.";

// The library half-staged by an earlier start, with its record; nothing installed. In a launcher
// that links both, the server's first turning away is ridden out and the library goes on from
// its staged bytes; in one that links neither, the turning away fails the update, as it does
// when the deployment allows a single try.
TEST(WindowUpdateServices, LinkedResumeAndBusyServerRetriesReachTheWindowsFetches) {
  const std::string library = PatternBytes(100000, 3);
  const std::string product = "MZ" + PatternBytes(50000, 5);
  const std::uint32_t library_crc = Crc32Of(library);
  struct Row {
    const char* name;
    bool on;
    int tries;
    std::vector<Step> ftp_script;
    std::vector<std::string> ftp_commands;
    bool updates;
  } rows[] = {
      {"on",
       true,
       3,
       BusyGreeting() + SessionToSize(library.size()) +
           std::vector<Step>{ReadLine(), Reply("350 Restarting at 40000")} + Transfer(library.substr(40000)) +
           SessionToSize(product.size()) + Transfer(product),
       [&] {
         std::vector<std::string> commands = Session(kLibraryFileName, {"REST 40000"});
         const std::vector<std::string> product_session = Session(kProductFileName);
         commands.insert(commands.end(), product_session.begin(), product_session.end());
         return commands;
       }(),
       true},
      {"on with a single try", true, 1, BusyGreeting(), {}, false},
      {"off", false, 3, BusyGreeting(), {}, false},
  };
  static_assert(kLinksResumedTransfer == kLinksUpdateServerConnect, "linked together, or neither");
  for (Row& row : rows) {
    if (row.on != kLinksResumedTransfer) continue;
    SCOPED_TRACE(row.name);
    TempFolder root;
    Deployment deployment = TestDeployment(root / "corvane");
    deployment.library_crc32 = library_crc;
    deployment.busy_server_tries = row.tries;
    const service::HttpLimits http = corvane::testing::LoopbackHttpLimits();
    const service::FtpLimits ftp = corvane::testing::LoopbackFtpLimits();
    deployment.limits.connect = http.connect;
    deployment.limits.http_request = http.request;
    deployment.limits.ftp_reply = ftp.reply;
    deployment.limits.ftp_data_stall = ftp.data_stall;
    deployment.limits.ftp_data_floor_bytes_per_second = ftp.data_floor_bytes_per_second;
    deployment.limits.ftp_data_floor_window = ftp.data_floor_window;
    deployment.limits.ftp_transfer = ftp.transfer;
    deployment.settings_file = root / "ftp.conf";
    WriteWhole(deployment.settings_file, "password=pw123456\n");
    std::filesystem::permissions(deployment.settings_file, std::filesystem::perms::owner_read |
                                                               std::filesystem::perms::owner_write);
    std::filesystem::create_directories(deployment.StagingDir());
    const std::string staged_library = deployment.StagedFile(kLibraryFileName);
    WriteWhole(staged_library, library.substr(0, 40000));
    WriteWhole(staged_library + service::kResumeRecordSuffix,
               service::FormatResumeRecord({"library " + std::to_string(library_crc), 100000}));

    ScriptedServer http_server(HttpReply("#,1.0.1.0," + SignedDecimal(Crc32Of(product))) + HttpReply(kClockReply));
    ScriptedServer ftp_server(std::move(row.ftp_script));
    deployment.service_port = http_server.Port();
    deployment.ftp_port = ftp_server.Port();

    auto effects = std::make_shared<RecordingEffects>();
    Environment environment = TestEnvironment(deployment, effects, nullptr);
    TApplication application;
    auto native = std::make_unique<HeadlessApplication>();
    HeadlessApplication* ui = native.get();
    application.Initialize(RecordingToolkit(std::move(native), effects), environment);
    TForm1* form = nullptr;
    application.CreateForm(form);
    application.Run();
    EXPECT_EQ(ui->Ended(), RunEnd::kTerminated);
    application.Shutdown();
    http_server.Join();
    ftp_server.Join();

    EXPECT_EQ(http_server.Trouble(), "");
    EXPECT_EQ(ftp_server.Trouble(), "");
    EXPECT_EQ(ftp_server.Received(), row.ftp_commands);
    if (row.updates) {
      EXPECT_TRUE(ReadWhole(deployment.InstalledFile(kLibraryFileName)) == library);
      EXPECT_TRUE(ReadWhole(deployment.InstalledFile(kProductFileName)) == product);
      EXPECT_FALSE(std::filesystem::exists(staged_library + service::kResumeRecordSuffix));
      // The library's bar starts at the staged length; one block arrives after it.
      EXPECT_EQ(effects->journal,
                (std::vector<std::string>{"progress\t0\t100000\t0", "progress\t0\t100000\t40000",
                                          "progress\t0\t100000\t72768", "progress\t0\t100000\t0",
                                          "progress\t0\t50002\t0", "progress\t0\t50002\t32768",
                                          "exec\t" + EscapeJournalText(deployment.InstalledFile(kProductFileName)) +
                                              "\t3",
                                          "exit\t0"}));
    } else {
      EXPECT_FALSE(std::filesystem::exists(deployment.InstalledFile(kLibraryFileName)));
      EXPECT_EQ(effects->journal, (std::vector<std::string>{kFailureLine, "exit\t0"}));
    }
  }
}

}  // namespace
}  // namespace corvane::app::testing
