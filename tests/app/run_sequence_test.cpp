// The launcher from start to end on the headless toolkit: the window, the start timer, the run
// sequence with its guards, the launch, and how closing the window interacts with them.
#include <gtest/gtest.h>

#include "app/Application.h"
#include "app/Unit1.h"
#include "app/clock_phase.h"
#include "app/update_phase.h"
#include "app_fixture.h"
#include "platform/headless/headless_ui.h"
#include "platform/process.h"

namespace corvane::app::testing {
namespace {

using platform::headless::HeadlessApplication;
using platform::headless::Milliseconds;
using platform::headless::RunEnd;

// The fixture computes its checksums from these bytes, so none has to be edited along with them.
const std::string kLibrary = "client library";
const std::string kProduct = "MZ product";
// The journal form of the message: its carriage return is written as a backslash and an r, which
// keeps the entry on one line.
const std::string kFailureLine =
    "message\tAtualizador\tFalha ao atualizar o sistema.\\rTente inicializar o sistema novamente.";

// Each test starts from a server offering an update and an empty disk, then changes services or
// deployment, calls Start, schedules what the user does, and calls RunToEnd. The results are read
// from the effect journal, the fake services' calls and the install folder. Time is the headless
// toolkit's own, so the delays are exact and cost no waiting.
class RunSequenceTest : public ::testing::Test {
 protected:
  // The root folder is declared before the deployment because members are built in that order and
  // the deployment's path is made from it.
  RunSequenceTest() : deployment(TestDeployment(root / "corvane")) {
    deployment.library_crc32 = Crc32Of(kLibrary);
    services->replies[kUpdateRequestTarget] = "#,1.0.1.0," + SignedDecimal(Crc32Of(kProduct));
    // With this reply no clock setting is journaled; a test that wants one answers with the day
    // before.
    services->replies[kClockRequestTarget] = "#,25/03/2024,12:00:00";
    services->remote_files["libmySQL.dll"] = kLibrary;
    services->remote_files["corvane.exe"] = kProduct;
    services->installed_version = "1.0.0.0";
  }

  // Creates the application and the window; the script is set between this and RunToEnd.
  void Start() {
    auto native = std::make_unique<HeadlessApplication>();
    // The pointer is kept before ownership passes to the application. Tests still read it after
    // Shutdown, so the toolkit has to outlive that call.
    ui = native.get();
    Environment environment = TestEnvironment(deployment, effects, services);
    environment.read_regional_settings = [this] {
      ++settings_reads;
      return BrazilianSettings();
    };
    // DefaultApplicationTitle makes "Atualizador" of this file name, the caption the failure
    // message is expected to carry.
    environment.executable_path = [] { return std::string("/opt/corvane-launcher/ATUALIZADOR.EXE"); };
    application.Initialize(RecordingToolkit(std::move(native), effects), environment);
    application.CreateForm(form);
  }

  RunEnd RunToEnd() {
    application.Run();
    // Shutdown writes the "exit" line, so a test that calls Run alone finds none in its journal.
    // The way the run ended is read before it.
    const RunEnd end = ui->Ended();
    application.Shutdown();
    return end;
  }

  std::string Installed(const char* name) const { return deployment.InstalledFile(name); }
  // The test's install folder has no blank, so the product's path goes unquoted; the journal
  // doubles a backslash of a Windows path.
  std::string ExecLine() const { return "exec\t" + EscapeJournalText(Installed(kProductFileName)) + "\t3"; }

  TempFolder root;
  Deployment deployment;
  std::shared_ptr<FakeServices> services = std::make_shared<FakeServices>();
  std::shared_ptr<RecordingEffects> effects = std::make_shared<RecordingEffects>();
  // Not owned, and null until Start.
  HeadlessApplication* ui = nullptr;
  TApplication application;
  TForm1* form = nullptr;
  int settings_reads = 0;
};

TEST_F(RunSequenceTest, WindowAsDesignedWithTheTimerOff) {
  Start();
  const platform::WindowLayout& layout = ui->MainWindow()->Layout();
  EXPECT_EQ(layout.caption, "Corvane");
  EXPECT_EQ(std::tie(layout.left, layout.top, layout.client_width, layout.client_height),
            std::make_tuple(238, 133, 538, 336));
  EXPECT_EQ(std::tie(layout.image.left, layout.image.top, layout.image.width, layout.image.height),
            std::make_tuple(8, 8, 521, 273));
  EXPECT_EQ(std::tie(layout.progress.left, layout.progress.top, layout.progress.width, layout.progress.height),
            std::make_tuple(9, 287, 520, 17));
  EXPECT_EQ(std::tie(layout.label.left, layout.label.top), std::make_tuple(416, 256));
  EXPECT_EQ(layout.label_text, "Aguarde...");
  EXPECT_EQ(layout.label_font, "Tahoma");
  EXPECT_EQ(layout.label_font_height, -21);
  EXPECT_TRUE(layout.label_bold);
  ASSERT_NE(layout.splash_jpeg, nullptr);
  EXPECT_GT(layout.splash_jpeg_size, 2u);
  // A JPEG stream begins with the bytes FF D8, so this tells a real picture from other data of
  // that size.
  EXPECT_EQ(layout.splash_jpeg[0], 0xFF);
  EXPECT_EQ(layout.splash_jpeg[1], 0xD8);
  EXPECT_FALSE(ui->MainWindow()->TimerArmed());
  // The timer is off on the component as well as in the native window; the interval is already
  // set, so enabling it is all that starting takes.
  EXPECT_FALSE(form->Timer1.Enabled());
  EXPECT_EQ(form->Timer1.Interval(), 3000u);
  EXPECT_EQ(form->Memo1.Line(0), "Memo1");
  EXPECT_EQ(std::make_tuple(form->ProgressBar1.Min(), form->ProgressBar1.Max(), form->ProgressBar1.Position()),
            std::make_tuple(0, 100, 0));
}

TEST_F(RunSequenceTest, WindowHandsTheDeploymentsLimitsToItsClients) {
  using std::chrono::milliseconds;
  NetworkLimits& limits = deployment.limits;
  // Seven different values, so that two limits swapped on their way to the clients would show.
  // They are set before Start because the window receives them when it is created.
  limits = {milliseconds(101), milliseconds(102), milliseconds(103), milliseconds(104), 105, milliseconds(106),
            milliseconds(107)};
  Start();
  EXPECT_EQ(form->HTTP_Atualiza.Limits.connect, milliseconds(101));
  EXPECT_EQ(form->HTTP_Atualiza.Limits.request, milliseconds(102));
  EXPECT_EQ(form->FTP_Atualiza.Limits.connect, milliseconds(101));
  EXPECT_EQ(form->FTP_Atualiza.Limits.reply, milliseconds(103));
  EXPECT_EQ(form->FTP_Atualiza.Limits.data_stall, milliseconds(104));
  EXPECT_EQ(form->FTP_Atualiza.Limits.data_floor_bytes_per_second, 105);
  EXPECT_EQ(form->FTP_Atualiza.Limits.data_floor_window, milliseconds(106));
  EXPECT_EQ(form->FTP_Atualiza.Limits.transfer, milliseconds(107));
}

TEST_F(RunSequenceTest, FirstStartCreatesFoldersUpdatesAndStartsTheProduct) {
  // A negative time means no fetch yet, so the later product fetch does not overwrite the first
  // one's time.
  Milliseconds fetch_started{-1};
  services->before_fetch = [&](const std::string&) {
    if (fetch_started.count() < 0) fetch_started = ui->Now();
  };
  Start();
  EXPECT_EQ(RunToEnd(), RunEnd::kTerminated);

  EXPECT_EQ(fetch_started, Milliseconds(3000)) << "the sequence starts 3 s after the window shows";
  EXPECT_EQ(ui->TimerTicks(), 1);
  EXPECT_FALSE(ui->MainWindow() == nullptr);
  EXPECT_EQ(ReadWhole(Installed(kLibraryFileName)), kLibrary);
  EXPECT_EQ(ReadWhole(Installed(kProductFileName)), kProduct);
  // The staged copy stays after the installing one.
  EXPECT_EQ(ReadWhole(deployment.StagedFile(kProductFileName)), kProduct);
  // The order matters: the library arrives before the product, and the clock is asked for only
  // once the update is over.
  EXPECT_EQ(services->calls, (std::vector<std::string>{"reply /external/update.php?sistema=M", "fetch libmySQL.dll",
                                                       "fetch corvane.exe", "reply /external/relogio.php"}));
  EXPECT_EQ(effects->journal, (std::vector<std::string>{ExecLine(), "exit\t0"}));
  // Step 2 of the sequence and once before each installing copy.
  EXPECT_EQ(ui->ProcessMessagesCalls(), 3);
}

TEST_F(RunSequenceTest, ProductPathQuotedOnlyWhenItHoldsABlankOrATab) {
  struct Case {
    const char* folder;
    bool quoted;
  };
  for (const Case& c : {Case{"corvane", false}, Case{"Corvane Sistemas", true}}) {
    SCOPED_TRACE(c.folder);
    // A fresh deployment has lost the checksum the fixture set, so the next line gives it again.
    // The second folder starts empty and is updated in full.
    deployment = TestDeployment(root / c.folder);
    deployment.library_crc32 = Crc32Of(kLibrary);
    const std::string product = Installed(kProductFileName);
    // Guards the premise: a temporary folder whose own path held a blank would make the unquoted
    // case meaningless.
    ASSERT_EQ(product.find_first_of(" \t") != std::string::npos, c.quoted);
    // The application and effects here hide the fixture's, so each case has its own window and
    // journal.
    TApplication application;
    auto native = std::make_unique<HeadlessApplication>();
    auto effects = std::make_shared<RecordingEffects>();
    application.Initialize(std::move(native), TestEnvironment(deployment, effects, services));
    TForm1* window = nullptr;
    application.CreateForm(window);
    application.Run();
    const std::string line = c.quoted ? "\"" + product + "\"" : product;
    EXPECT_EQ(effects->journal, (std::vector<std::string>{"exec\t" + EscapeJournalText(line) + "\t3"}));
  }
}

// The installed version equals the offered one and the product's bytes match its checksum. The
// library is not on disk, and even so it is not fetched.
TEST_F(RunSequenceTest, CurrentProductFetchesNothingAndStarts) {
  std::filesystem::create_directories(deployment.StagingDir());
  WriteWhole(Installed(kProductFileName), kProduct);
  WriteWhole(deployment.StagedFile(kProductFileName), kProduct);
  services->installed_version = "1.0.1.0";
  Start();
  EXPECT_EQ(RunToEnd(), RunEnd::kTerminated);
  EXPECT_TRUE(services->Fetches().empty());
  EXPECT_EQ(effects->journal, (std::vector<std::string>{ExecLine(), "exit\t0"}));
}

TEST_F(RunSequenceTest, WindowClosedBeforeTheFirstTickRunsNothing) {
  Start();
  // One millisecond before the 3000 ms tick, the latest close that still prevents the sequence.
  // Not even the folders are made, yet Shutdown journals the exit.
  ui->CloseMainWindowAt(Milliseconds(2999));
  EXPECT_EQ(RunToEnd(), RunEnd::kTerminated);
  EXPECT_EQ(ui->TimerTicks(), 0);
  EXPECT_FALSE(std::filesystem::exists(deployment.InstallDir()));
  EXPECT_TRUE(services->calls.empty());
  EXPECT_EQ(effects->journal, (std::vector<std::string>{"exit\t0"}));
}

TEST_F(RunSequenceTest, UpdateFailureWithProductShowsTheMessageThenClockAndLaunch) {
  std::filesystem::create_directories(deployment.StagingDir());
  WriteWhole(Installed(kProductFileName), "MZ old product");
  // The library comes first, so its absence fails the update before the product is touched and the
  // old product is the one started.
  services->remote_files.erase("libmySQL.dll");
  // A day before the fixture's reply, so this time the clock is set, which shows that the clock
  // phase runs after the message and before the launch.
  services->replies[kClockRequestTarget] = "#,24/03/2024,12:00:00";
  Start();
  EXPECT_EQ(RunToEnd(), RunEnd::kTerminated);
  EXPECT_EQ(effects->journal,
            (std::vector<std::string>{kFailureLine, "setclock\t2024-03-24 12:00:00.000\t0", ExecLine(), "exit\t0"}));
  ASSERT_EQ(ui->Messages().size(), 1u);
  EXPECT_EQ(ui->Messages()[0].caption, "Atualizador");
  EXPECT_EQ(ui->Messages()[0].text, "Falha ao atualizar o sistema.\rTente inicializar o sistema novamente.");
  EXPECT_FALSE(ui->Messages()[0].closed_at_once) << "the box waits for the user";
}

TEST_F(RunSequenceTest, UpdateFailureWithoutProductEndsTheLauncher) {
  // With no answer the update fails, and with no product on disk there is nothing to start, so the
  // launcher ends itself after the clock phase.
  services->replies.erase(kUpdateRequestTarget);
  Start();
  EXPECT_EQ(RunToEnd(), RunEnd::kTerminated);
  EXPECT_EQ(effects->journal, (std::vector<std::string>{kFailureLine, "exit\t0"}));
  EXPECT_EQ(services->calls.back(), "reply /external/relogio.php") << "the clock phase still runs";
}

TEST_F(RunSequenceTest, ClockFailureIsIgnored) {
  // Unlike a failed update, this shows no message, and the product starts as usual.
  services->replies.erase(kClockRequestTarget);
  Start();
  EXPECT_EQ(RunToEnd(), RunEnd::kTerminated);
  EXPECT_EQ(effects->journal, (std::vector<std::string>{ExecLine(), "exit\t0"}));
}

TEST_F(RunSequenceTest, NoProductAndNoFailureLeavesTheWindowOpen) {
  // A reply of another form counts as no update rather than as a failure: no message, and nothing
  // fetched to start.
  services->replies[kUpdateRequestTarget] = "<html>not found</html>";
  Start();
  // Run alone, since RunToEnd would shut the application down. It returns idle, not terminated,
  // and can be run again below.
  application.Run();
  EXPECT_EQ(ui->Ended(), RunEnd::kIdle);
  EXPECT_FALSE(application.Terminated());
  EXPECT_FALSE(ui->MainWindow()->TimerArmed());
  EXPECT_TRUE(effects->journal.empty());
  EXPECT_TRUE(std::filesystem::is_directory(deployment.StagingDir()));
  // The user closes it later.
  ui->CloseMainWindowAt(ui->Now() + Milliseconds(60000));
  EXPECT_EQ(RunToEnd(), RunEnd::kTerminated);
  EXPECT_EQ(ui->TimerTicks(), 1);
}

TEST_F(RunSequenceTest, ClosingDuringTheRunLetsTheSequenceComplete) {
  // The three event points of a full update: the sequence's own, the one before the library's
  // installing copy and the one before the product's. A close at any of them must not cut the
  // update or the launch short.
  for (int call : {1, 2, 3}) {
    SCOPED_TRACE(call);
    // Without this the second and third rounds would find the product of the first.
    std::filesystem::remove_all(deployment.InstallDir());
    TApplication application;
    auto native = std::make_unique<HeadlessApplication>();
    HeadlessApplication* headless = native.get();
    auto effects = std::make_shared<RecordingEffects>();
    application.Initialize(RecordingToolkit(std::move(native), effects), TestEnvironment(deployment, effects, services));
    TForm1* window = nullptr;
    application.CreateForm(window);
    headless->CloseMainWindowDuringProcessMessages(call);
    application.Run();
    EXPECT_EQ(headless->Ended(), RunEnd::kTerminated);
    EXPECT_EQ(ReadWhole(Installed(kProductFileName)), kProduct);
    EXPECT_EQ(effects->journal, (std::vector<std::string>{ExecLine()}));
  }
}

TEST_F(RunSequenceTest, CloseDuringABlockingFetchWaitsForTheNextEventPoint) {
  // Each fetch takes two seconds of simulated time: the library's runs from 3000 to 5000 ms, so
  // the close at 4000 falls inside it.
  services->during_fetch = [&](const std::string&) { ui->Advance(Milliseconds(2000)); };
  Start();
  ui->CloseMainWindowAt(Milliseconds(4000));  // while the library is being fetched
  bool terminated_when_product_fetched = true;
  // This hook runs as a fetch begins. At the library's the close is still ahead; by the product's
  // it has been handled at the event point between the two.
  services->before_fetch = [&](const std::string& name) {
    if (name == "libmySQL.dll") {
      EXPECT_FALSE(application.Terminated());
    }
    if (name == "corvane.exe") terminated_when_product_fetched = application.Terminated();
  };
  EXPECT_EQ(RunToEnd(), RunEnd::kTerminated);
  EXPECT_TRUE(terminated_when_product_fetched) << "handled before the library's installing copy";
  EXPECT_EQ(ReadWhole(Installed(kProductFileName)), kProduct);
  EXPECT_EQ(effects->journal, (std::vector<std::string>{ExecLine(), "exit\t0"}));
}

TEST_F(RunSequenceTest, FailureMessageAfterACloseClosesByItself) {
  std::filesystem::create_directories(deployment.StagingDir());
  WriteWhole(Installed(kProductFileName), "MZ old product");
  // The checksum is needed only for the product, so the library is still fetched and reaches its
  // installing copy, where the close comes. The failure then follows the close, and its box must
  // not wait for a user who has left.
  services->replies[kUpdateRequestTarget] = "#,1.0.1.0,not-a-number";
  Start();
  ui->CloseMainWindowDuringProcessMessages(2);  // before the library's installing copy
  EXPECT_EQ(RunToEnd(), RunEnd::kTerminated);
  ASSERT_EQ(ui->Messages().size(), 1u);
  EXPECT_TRUE(ui->Messages()[0].closed_at_once);
  EXPECT_EQ(effects->journal, (std::vector<std::string>{kFailureLine, ExecLine(), "exit\t0"}));
}

TEST_F(RunSequenceTest, FolderStep) {
  struct Case {
    const char* name;
    bool install_dir;
    bool staging_dir;
  };
  // Staging lies inside the install folder, so staging without it is no case. For the same reason
  // the install folder is created first: create_directory makes one level only.
  for (const Case& c : {Case{"both missing", false, false}, Case{"staging missing", true, false},
                        Case{"both present", true, true}}) {
    SCOPED_TRACE(c.name);
    std::filesystem::remove_all(deployment.InstallDir());
    if (c.install_dir) std::filesystem::create_directory(deployment.InstallDir());
    if (c.staging_dir) std::filesystem::create_directory(deployment.StagingDir());
    TApplication application;
    auto native = std::make_unique<HeadlessApplication>();
    // The folders are made before the first request, so they must be there although the update
    // then fails.
    application.Initialize(std::move(native),  // every request refused
                           TestEnvironment(deployment, std::make_shared<RecordingEffects>(),
                                           std::make_shared<FakeServices>()));
    TForm1* window = nullptr;
    application.CreateForm(window);
    application.Run();
    EXPECT_TRUE(std::filesystem::is_directory(deployment.StagingDir()));
  }
}

TEST_F(RunSequenceTest, InstallFolderThatIsAFileFailsTheUpdate) {
  // A file under the folder's name keeps both folders from being made. The sequence goes on to the
  // library's fetch, fails there and asks for no product; the user sees one message, not one for
  // each failed step.
  WriteWhole(deployment.InstallDir(), "not a folder");
  Start();
  EXPECT_EQ(RunToEnd(), RunEnd::kTerminated);
  EXPECT_EQ(effects->journal, (std::vector<std::string>{kFailureLine, "exit\t0"}));
  EXPECT_EQ(services->Fetches(), std::vector<std::string>{"libmySQL.dll"});
}

TEST_F(RunSequenceTest, WorkEventsOfEitherModeMoveTheBar) {
  Start();
  // The position goes past the maximum of 100 and is kept as given, not clamped. The events are
  // raised by hand, so the sequence never runs.
  form->FTP_Atualiza.OnWork(service::TWorkMode::wmRead, 32768);
  EXPECT_EQ(form->ProgressBar1.Position(), 32768);
  EXPECT_EQ(ui->MainWindow()->ProgressPosition(), 32768);
  form->FTP_Atualiza.OnWork(service::TWorkMode::wmWrite, 65536);
  form->FTP_Atualiza.OnWork(service::TWorkMode::wmWrite, 65536);
  EXPECT_EQ(form->ProgressBar1.Position(), 65536);
  form->ProgressBar1.SetMax(100000);
  form->ProgressBar1.SetMax(100000);
  // The minimum is 0 already, so six calls in all leave three lines.
  form->ProgressBar1.SetMin(0);
  // Each change once; setting what is already there changes nothing.
  EXPECT_EQ(effects->journal, (std::vector<std::string>{"progress\t0\t100\t32768", "progress\t0\t100\t65536",
                                                        "progress\t0\t100000\t65536"}));
  EXPECT_EQ(ui->MainWindow()->ProgressMaximum(), 100000);
}

TEST_F(RunSequenceTest, RegionalSettingsAreReadAgainOnAChange) {
  Start();
  EXPECT_EQ(settings_reads, 1);
  ui->ChangeSettingsAt(Milliseconds(1000));
  // Closed before the 3000 ms tick, so the two reads are the one at start and the one for the
  // change, with none from the sequence.
  ui->CloseMainWindowAt(Milliseconds(2000));
  RunToEnd();
  EXPECT_EQ(settings_reads, 2);
}

// The name is cut at its first dot, not its last, so "MEU.LAUNCHER.exe" gives "Meu". Letters after
// the first are lowered and the first is left as it is, so "atualizador" gains no capital. A
// backslash separates folders on every platform, and an empty path gives an empty title.
TEST(ApplicationTitle, FileNameWithoutFolderAndExtensionFirstLetterKept) {
  const std::pair<const char*, const char*> cases[] = {
      {"/opt/corvane/ATUALIZADOR.EXE", "Atualizador"},
      {"c:\\Program Files\\Corvane\\Atualizador.exe", "Atualizador"},
      {"/usr/bin/atualizador", "atualizador"},
      {"/usr/bin/MEU.LAUNCHER.exe", "Meu"},
      {"/usr/bin/Up-Date_2", "Up-date_2"},
      {"ATUALIZADOR", "Atualizador"},
      {"", ""},
  };
  for (const auto& [path, title] : cases) EXPECT_EQ(DefaultApplicationTitle(path), title) << path;
}

}  // namespace
}  // namespace corvane::app::testing
