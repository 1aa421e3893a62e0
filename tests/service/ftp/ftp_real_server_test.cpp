// FetchUpdateFile against real FTP servers on 127.0.0.1, each serving a folder "updates" with
// files of the sizes that matter for the blocks and the progress bar, and a release folder
// "updates/rel-2": pyftpdlib (testbed/ftp_server.py) and vsftpd (testbed/vsftpd_process.h). The
// rows both can serve run against both; the cut transfers and the busy server, which only the
// script stages, against pyftpdlib.
#include <gtest/gtest.h>
#include <sys/stat.h>

#include <algorithm>
#include <chrono>
#include <filesystem>
#include <memory>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

#include "platform/errors.h"
#include "platform/socket.h"
#include "service/fetch/resume_record.h"
#include "service/ftp/update_fetch.h"
#include "testbed/ftp_server_process.h"
#include "testbed/vsftpd_process.h"
#include "tests/common/client_limits.h"
#include "tests/common/scripted_server.h"
#include "tests/common/test_files.h"

namespace corvane::service {
namespace {

using namespace testing;
using testbed::FtpServerProcess;
using testbed::VsftpdProcess;

constexpr std::size_t kBlock = 32768;

struct ServedFile {
  const char* name;
  std::size_t size;
};

constexpr ServedFile kServedFiles[] = {
    {"empty.bin", 0},
    {"small.bin", 1000},
    {"one_short_of_a_block.bin", kBlock - 1},
    {"exactly_two_blocks.bin", 2 * kBlock},
    {"three_and_a_half_blocks.bin", 3 * kBlock + kBlock / 2},
    {"libmySQL.dll", 3 * 1024 * 1024 + 123},
};

// A release's files in a folder of their own: a product that updates/ does not hold, and a
// library other than the one there.
constexpr ServedFile kReleaseFiles[] = {
    {"rel-2/corvane.exe", 2 * kBlock + 5000},
    {"rel-2/libmySQL.dll", kBlock + 17},
};

class FtpRealServer : public ::testing::Test {
 protected:
  static void SetUpTestSuite() {
    dir_ = new TempFolder();
    std::filesystem::create_directories(*dir_ / "root/updates/rel-2");
    std::filesystem::create_directories(*dir_ / "temp");
    unsigned seed = 1;
    for (const ServedFile& file : kServedFiles) {
      WriteFile(*dir_ / "root/updates/" + file.name, PatternBytes(file.size, seed++));
    }
    for (const ServedFile& file : kReleaseFiles) {
      WriteFile(*dir_ / "root/updates/" + file.name, PatternBytes(file.size, seed++));
    }
    settings_ = *dir_ / "ftp.conf";
    WriteFile(settings_, "password=xy987654\n");
    ::chmod(settings_.c_str(), 0600);
    log_ = *dir_ / "ftp.log";
    server_ = new FtpServerProcess(CORVANE_FTP_SERVER_SCRIPT, *dir_ / "root", settings_, {"--log", log_});
  }

  static void TearDownTestSuite() {
    delete vsftpd_;
    vsftpd_ = nullptr;
    delete server_;
    delete dir_;
  }

  FtpDeployment Deployment() const { return {"127.0.0.1", server_->Port(), settings_}; }
  static std::string Source(const std::string& name) {
    return ReadWhole(*dir_ / "root/updates/" + name);
  }
  static std::string Staged(const std::string& name) { return *dir_ / "temp/" + name; }

  static inline TempFolder* dir_ = nullptr;
  static inline FtpServerProcess* server_ = nullptr;
  static inline VsftpdProcess* vsftpd_ = nullptr;  // started by the first row that needs it
  static inline std::string settings_;
  static inline std::string log_;
};

enum class Peer { kPyftpdlib, kVsftpd };

std::string PeerName(Peer peer) { return peer == Peer::kVsftpd ? "vsftpd" : "pyftpdlib"; }
void PrintTo(Peer peer, std::ostream* out) { *out << PeerName(peer); }

// The rows both servers serve, from the same folder with the same password.
class FtpRealServers : public FtpRealServer, public ::testing::WithParamInterface<Peer> {
 protected:
  void SetUp() override {
    if (GetParam() == Peer::kVsftpd && vsftpd_ == nullptr) vsftpd_ = new VsftpdProcess(*dir_ / "root", settings_);
  }

  FtpDeployment Deployment() const {
    return {"127.0.0.1", GetParam() == Peer::kVsftpd ? vsftpd_->Port() : server_->Port(), settings_};
  }

  // Every command the server has received, as its log shows it, "PASS" without its argument
  // (which both servers mask, each in its own way).
  std::vector<std::string> Commands() const {
    std::vector<std::string> commands;
    if (GetParam() == Peer::kVsftpd) {
      commands = vsftpd_->Commands();
    } else {
      std::istringstream lines(ReadWhole(log_));
      for (std::string line; std::getline(lines, line);) {
        if (line != "CONNECT") commands.push_back(line);
      }
    }
    for (std::string& command : commands) {
      if (command.rfind("PASS ", 0) == 0) command = "PASS";
    }
    return commands;
  }
  std::vector<std::string> CommandsSince(std::size_t mark) const {
    const std::vector<std::string> all = Commands();
    return {all.begin() + static_cast<std::ptrdiff_t>(std::min(mark, all.size())), all.end()};
  }
};

INSTANTIATE_TEST_SUITE_P(Peers, FtpRealServers, ::testing::Values(Peer::kPyftpdlib, Peer::kVsftpd),
                         [](const ::testing::TestParamInfo<Peer>& info) { return PeerName(info.param); });

// One session's commands up to SIZE, as the launcher sends them for updates/<name>.
std::vector<std::string> SessionUpToSize(const std::string& name) {
  return {"USER corvane", "PASS", "TYPE I", "SYST", "CWD updates", "SIZE " + name};
}

// The window's handler: the bar follows each count.
void FollowWithBar(TIdFTP& ftp, components::TProgressBar& bar, std::vector<std::int32_t>& counts) {
  ftp.OnWork = [&bar, &counts](TWorkMode, std::int32_t count) {
    counts.push_back(count);
    bar.SetPosition(count);
  };
}

TEST_P(FtpRealServers, StagedBytesAndProgressCountsForEachSize) {
  for (const ServedFile& file : kServedFiles) {
    SCOPED_TRACE(file.name);
    TIdFTP ftp(LoopbackFtpLimits());
    components::TProgressBar bar;
    std::vector<std::int32_t> counts;
    FollowWithBar(ftp, bar, counts);
    FetchUpdateFile(ftp, bar, Deployment(), file.name, Staged(file.name));
    EXPECT_FALSE(ftp.Connected());
    EXPECT_TRUE(ReadWhole(Staged(file.name)) == Source(file.name));

    std::vector<std::int32_t> expected;
    for (std::size_t count = kBlock; count <= file.size; count += kBlock) {
      expected.push_back(static_cast<std::int32_t>(count));
    }
    EXPECT_EQ(counts, expected);
    EXPECT_EQ(bar.Min(), 0);
    EXPECT_EQ(bar.Max(), static_cast<std::int32_t>(file.size));
    EXPECT_EQ(bar.Position(), expected.empty() ? 0 : expected.back());
  }
}

// Two fetches of one update: each logs in anew, the bar starts again from 0 with the second
// file's size as its maximum.
TEST_P(FtpRealServers, TwoFetchesInARowEachWithItsOwnSessionAndRange) {
  const std::size_t mark = Commands().size();
  TIdFTP ftp(LoopbackFtpLimits());
  components::TProgressBar bar;
  std::vector<std::int32_t> counts;
  FollowWithBar(ftp, bar, counts);
  FetchUpdateFile(ftp, bar, Deployment(), "libmySQL.dll", Staged("libmySQL.dll"));
  EXPECT_EQ(bar.Max(), 3 * 1024 * 1024 + 123);
  EXPECT_EQ(bar.Position(), 3 * 1024 * 1024);
  counts.clear();
  FetchUpdateFile(ftp, bar, Deployment(), "three_and_a_half_blocks.bin",
                  Staged("three_and_a_half_blocks.bin"));
  EXPECT_EQ(bar.Max(), 3 * 32768 + 16384);
  EXPECT_EQ(bar.Position(), 3 * 32768);
  EXPECT_EQ(counts, (std::vector<std::int32_t>{32768, 65536, 98304}));
  EXPECT_TRUE(ReadWhole(Staged("three_and_a_half_blocks.bin")) ==
              Source("three_and_a_half_blocks.bin"));
  const std::vector<std::string> commands = CommandsSince(mark);
  EXPECT_EQ(std::count(commands.begin(), commands.end(), "USER corvane"), 2);
}

// A file the server holds not: SIZE is refused (pyftpdlib: "550 /updates/corvane.exe is not
// retrievable.", vsftpd: "550 Could not get file size."), the session goes no further than SIZE,
// and the bar refuses the -1 as its maximum.
TEST_P(FtpRealServers, MissingFileFailsAtTheBarBeforeAnyStagedFile) {
  const std::size_t mark = Commands().size();
  TIdFTP ftp(LoopbackFtpLimits());
  components::TProgressBar bar;
  bar.SetPosition(55);
  try {
    FetchUpdateFile(ftp, bar, Deployment(), "corvane.exe", Staged("corvane.exe"));
    ADD_FAILURE() << "no failure";
  } catch (const EInvalidOperation& error) {
    EXPECT_STREQ(error.what(), "TProgressBar property out of range");
  }
  EXPECT_FALSE(std::filesystem::exists(Staged("corvane.exe")));
  EXPECT_EQ(bar.Position(), 0);
  EXPECT_EQ(bar.Max(), 100);
  EXPECT_TRUE(ftp.Connected());  // left logged in; the next fetch closes it first
  EXPECT_EQ(CommandsSince(mark), SessionUpToSize("corvane.exe"));
  FetchUpdateFile(ftp, bar, Deployment(), "small.bin", Staged("small.bin"));
  EXPECT_FALSE(ftp.Connected());
}

// A release's files by their path below updates: SIZE and RETR name "<folder>/<name>" after
// CWD updates, and the bytes are the folder's, not those of a file of the same name in
// updates. A folder that was never published is a missing file.
TEST_P(FtpRealServers, ReleaseFolderFileFetchedByItsPathBelowUpdates) {
  for (const ServedFile& file : kReleaseFiles) {
    SCOPED_TRACE(file.name);
    const std::size_t mark = Commands().size();
    TIdFTP ftp(LoopbackFtpLimits());
    components::TProgressBar bar;
    std::vector<std::int32_t> counts;
    FollowWithBar(ftp, bar, counts);
    const std::string staged = Staged("release.bin");
    FetchUpdateFile(ftp, bar, Deployment(), file.name, staged);
    EXPECT_FALSE(ftp.Connected());
    EXPECT_TRUE(ReadWhole(staged) == Source(file.name));
    std::vector<std::int32_t> expected;
    for (std::size_t count = kBlock; count <= file.size; count += kBlock) {
      expected.push_back(static_cast<std::int32_t>(count));
    }
    EXPECT_EQ(counts, expected);
    EXPECT_EQ(bar.Max(), static_cast<std::int32_t>(file.size));
    std::vector<std::string> session = SessionUpToSize(file.name);
    session.insert(session.end(), {"PASV", std::string("RETR ") + file.name});
    EXPECT_EQ(CommandsSince(mark), session);
  }

  const std::size_t mark = Commands().size();
  TIdFTP ftp(LoopbackFtpLimits());
  components::TProgressBar bar;
  EXPECT_THROW(FetchUpdateFile(ftp, bar, Deployment(), "rel-3/corvane.exe", Staged("corvane.exe")),
               EInvalidOperation);
  EXPECT_FALSE(std::filesystem::exists(Staged("corvane.exe")));
  EXPECT_EQ(CommandsSince(mark), SessionUpToSize("rel-3/corvane.exe"));
}

TEST_P(FtpRealServers, WrongPasswordFailsWithoutShowingIt) {
  TempFolder other;
  const std::string wrong = other / "ftp.conf";
  WriteFile(wrong, "password=zz000000\n");
  ::chmod(wrong.c_str(), 0600);
  TIdFTP ftp(LoopbackFtpLimits());
  // pyftpdlib waits 3 s before it refuses a password, vsftpd 1 s
  ftp.Limits.reply = std::chrono::seconds(20);
  components::TProgressBar bar;
  try {
    FetchUpdateFile(ftp, bar, {"127.0.0.1", Deployment().port, wrong}, "small.bin",
                    Staged("small.bin"));
    ADD_FAILURE() << "no failure";
  } catch (const EProtocolError& error) {
    EXPECT_EQ(error.Code(), 530);
    EXPECT_EQ(std::string(error.what()).find("zz000000"), std::string::npos);
  }
  EXPECT_FALSE(ftp.Connected());
}

// Both servers take REST: the library that an earlier start left at 1000000 bytes goes on from
// there (the server's log shows the REST), the counts go on past the staged length, and the
// file is whole. A second fetch, with the file whole and no record left, fetches whole without
// REST.
TEST_P(FtpRealServers, ResumesFromTheStagedLength) {
  const std::size_t mark = Commands().size();
  const std::string source = Source("libmySQL.dll");
  const std::string staged = Staged("libmySQL.dll");
  const auto size = static_cast<std::int32_t>(source.size());
  WriteFile(staged, source.substr(0, 1000000));
  WriteFile(staged + kResumeRecordSuffix, FormatResumeRecord({"library 1", size}));

  TIdFTP ftp(LoopbackFtpLimits());
  components::TProgressBar bar;
  std::vector<std::int32_t> counts;
  FollowWithBar(ftp, bar, counts);
  const FtpDeployment deployment = Deployment();
  EXPECT_TRUE(FetchUpdateFile(ftp, bar, deployment, "libmySQL.dll", staged, {.resume_release = "library 1"}));
  EXPECT_TRUE(ReadWhole(staged) == source);
  ASSERT_FALSE(counts.empty());
  EXPECT_EQ(counts.front(), 1000000 + 32768);
  EXPECT_EQ(counts.size(), (source.size() - 1000000) / kBlock);
  EXPECT_EQ(bar.Max(), size);

  EXPECT_FALSE(FetchUpdateFile(ftp, bar, deployment, "libmySQL.dll", staged, {.resume_release = "library 1"}));
  EXPECT_TRUE(ReadWhole(staged) == source);
  std::vector<std::string> commands;
  for (const std::string& line : CommandsSince(mark)) {
    if (line.rfind("REST", 0) == 0 || line.rfind("RETR", 0) == 0) commands.push_back(line);
  }
  EXPECT_EQ(commands, (std::vector<std::string>{"REST 1000000", "RETR libmySQL.dll", "RETR libmySQL.dll"}));
}

// A 64 MiB product whose data connection pyftpdlib cuts at three points (fixed, as if at
// random) over four starts: each start goes on from what the last one left, the server sends
// the file about once in all (at most 1.05 times its size) and the staged file is whole.
TEST_F(FtpRealServer, ProductCutThreeTimesArrivesWithItsSizeSentAboutOnce) {
  using namespace std::chrono_literals;
  const std::size_t size = 64u * 1024 * 1024;
  const std::string product = PatternBytes(size, 11);
  TempFolder root;
  std::filesystem::create_directories(root / "updates");
  WriteFile(root / "updates/corvane.exe", product);
  const std::string log = root / "ftp.log";
  FtpServerProcess cutting(CORVANE_FTP_SERVER_SCRIPT, root.path().string(), settings_,
                           {"--log", log, "--cut-at", "9000000,22000017,20000000"});
  const std::string staged = Staged("corvane.exe");
  std::filesystem::remove(staged);
  std::filesystem::remove(staged + kResumeRecordSuffix);

  TIdFTP ftp(LoopbackFtpLimits());
  ftp.Limits.reply = 500ms;  // the reply after a cut's 426 never comes
  components::TProgressBar bar;
  const FtpDeployment deployment{"127.0.0.1", cutting.Port(), settings_};
  std::vector<std::string> outcomes;
  for (int start = 0; start < 4; ++start) {
    try {
      outcomes.push_back(FetchUpdateFile(ftp, bar, deployment, "corvane.exe", staged, {.resume_release = "product 1 2 3"})
                             ? "resumed"
                             : "whole");
    } catch (const Exception& failure) {
      outcomes.push_back(failure.what());
    }
  }
  EXPECT_EQ(outcomes, (std::vector<std::string>{"Read Timeout", "Read Timeout", "Read Timeout", "resumed"}));
  EXPECT_TRUE(ReadWhole(staged) == product);

  std::vector<std::string> restarts;
  std::size_t sent = 0;
  std::istringstream lines(ReadWhole(log));
  for (std::string line; std::getline(lines, line);) {
    if (line.rfind("REST", 0) == 0) restarts.push_back(line);
    if (line.rfind("SENT ", 0) == 0) sent += std::stoul(line.substr(5));
  }
  EXPECT_EQ(restarts, (std::vector<std::string>{"REST 9000000", "REST 31000017", "REST 51000017"}));
  EXPECT_GE(sent, size);
  EXPECT_LE(sent, size + size / 20);
}

// pyftpdlib with room for one client (its max_cons counts its own listener too): a launcher that
// finds the room taken gets 421 as its greeting and fails at once, as without retries; with
// retries it gets in on a later try, once the other client has left.
TEST_F(FtpRealServer, BusyServerLetsTheLauncherInOnALaterTry) {
  using namespace std::chrono_literals;
  FtpServerProcess busy(CORVANE_FTP_SERVER_SCRIPT, *dir_ / "root", settings_, {"--max-cons", "2"});
  platform::TcpStream other;
  other.Connect("127.0.0.1", busy.Port(), 5000ms);
  char greeting[256];
  ASSERT_GT(other.Receive(greeting, sizeof greeting, 5000ms), 0u);

  TIdFTP ftp(LoopbackFtpLimits());
  components::TProgressBar bar;
  try {
    FetchUpdateFile(ftp, bar, {"127.0.0.1", busy.Port(), settings_}, "small.bin", Staged("small.bin"));
    ADD_FAILURE() << "no failure";
  } catch (const EProtocolError& error) {
    EXPECT_EQ(error.Code(), 421);
  }

  std::filesystem::remove(Staged("small.bin"));
  std::vector<std::chrono::milliseconds> pauses;
  BusyServerRetry retry;
  retry.pause = [] { return 1000ms; };
  retry.sleep = [&](std::chrono::milliseconds pause) {
    pauses.push_back(pause);
    other.Close();
    std::this_thread::sleep_for(300ms);  // time for the server to see the other client go
  };
  FetchUpdateFile(ftp, bar, {"127.0.0.1", busy.Port(), settings_, retry}, "small.bin", Staged("small.bin"));
  EXPECT_FALSE(pauses.empty());
  EXPECT_TRUE(ReadWhole(Staged("small.bin")) == Source("small.bin"));
}

}  // namespace
}  // namespace corvane::service
