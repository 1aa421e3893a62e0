// FetchUpdateFile against a real FTP server: pyftpdlib on 127.0.0.1 serving a folder
// "updates" with files of the sizes that matter for the blocks and the progress bar.
#include <gtest/gtest.h>
#include <sys/stat.h>

#include <chrono>
#include <filesystem>
#include <memory>
#include <string>
#include <vector>

#include "platform/errors.h"
#include "service/ftp/update_fetch.h"
#include "testbed/ftp_server_process.h"
#include "tests/common/scripted_server.h"
#include "tests/common/test_files.h"

namespace corvane::service {
namespace {

using namespace testing;
using testbed::FtpServerProcess;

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

class FtpRealServer : public ::testing::Test {
 protected:
  static void SetUpTestSuite() {
    dir_ = new TempFolder();
    std::filesystem::create_directories(*dir_ / "root/updates");
    std::filesystem::create_directories(*dir_ / "temp");
    unsigned seed = 1;
    for (const ServedFile& file : kServedFiles) {
      WriteFile(*dir_ / "root/updates/" + file.name, PatternBytes(file.size, seed++));
    }
    settings_ = *dir_ / "ftp.conf";
    WriteFile(settings_, "password=xy987654\n");
    ::chmod(settings_.c_str(), 0600);
    server_ = new FtpServerProcess(CORVANE_FTP_SERVER_SCRIPT, *dir_ / "root", settings_);
  }

  static void TearDownTestSuite() {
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
  static inline std::string settings_;
};

// The window's handler: the bar follows each count.
void FollowWithBar(TIdFTP& ftp, components::TProgressBar& bar, std::vector<std::int32_t>& counts) {
  ftp.OnWork = [&bar, &counts](TWorkMode, std::int32_t count) {
    counts.push_back(count);
    bar.SetPosition(count);
  };
}

TEST_F(FtpRealServer, StagedBytesAndProgressCountsForEachSize) {
  for (const ServedFile& file : kServedFiles) {
    SCOPED_TRACE(file.name);
    TIdFTP ftp;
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
TEST_F(FtpRealServer, TwoFetchesInARowEachWithItsOwnSessionAndRange) {
  TIdFTP ftp;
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
}

TEST_F(FtpRealServer, MissingFileFailsAtTheBarBeforeAnyStagedFile) {
  TIdFTP ftp;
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
  FetchUpdateFile(ftp, bar, Deployment(), "small.bin", Staged("small.bin"));
  EXPECT_FALSE(ftp.Connected());
}

TEST_F(FtpRealServer, WrongPasswordFailsWithoutShowingIt) {
  TempFolder other;
  const std::string wrong = other / "ftp.conf";
  WriteFile(wrong, "password=zz000000\n");
  ::chmod(wrong.c_str(), 0600);
  TIdFTP ftp;
  ftp.ReadTimeout = std::chrono::seconds(20);  // pyftpdlib waits 3 s before it refuses a password
  components::TProgressBar bar;
  try {
    FetchUpdateFile(ftp, bar, {"127.0.0.1", server_->Port(), wrong}, "small.bin",
                    Staged("small.bin"));
    ADD_FAILURE() << "no failure";
  } catch (const EProtocolError& error) {
    EXPECT_EQ(error.Code(), 530);
    EXPECT_EQ(std::string(error.what()).find("zz000000"), std::string::npos);
  }
  EXPECT_FALSE(ftp.Connected());
}

}  // namespace
}  // namespace corvane::service
