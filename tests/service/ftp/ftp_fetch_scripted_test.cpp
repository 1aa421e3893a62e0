// FetchUpdateFile against scripted FTP servers: each row is the server's script, the commands
// the client must have sent, and the outcome (failure text, staged file, progress, connection).
#include <gtest/gtest.h>
#include <sys/stat.h>

#include <algorithm>
#include <chrono>
#include <filesystem>
#include <optional>
#include <string>
#include <vector>

#include "platform/errors.h"
#include "service/fetch/resume_record.h"
#include "service/ftp/update_fetch.h"
#include "tests/common/client_limits.h"
#include "tests/common/scripted_server.h"
#include "tests/common/test_files.h"

namespace corvane::service {
namespace {

using namespace std::chrono_literals;
using namespace testing;

constexpr const char* kPassword = "ab123456";
constexpr const char* kRemote = "f.bin";
constexpr std::size_t kBlock = 32768;

std::vector<Step> operator+(std::vector<Step> a, const std::vector<Step>& b) {
  a.insert(a.end(), b.begin(), b.end());
  return a;
}

std::vector<Step> Greeting() { return {Accept(), Reply("220 Corvane updates")}; }
std::vector<Step> UserPass() {
  return {ReadLine(), Reply("331 Password required for corvane"), ReadLine(),
          Reply("230 Logged in")};
}
std::vector<Step> TypeSyst(const std::string& syst = "215 UNIX Type: L8") {
  return {ReadLine(), Reply("200 Type set to I"), ReadLine(), Reply(syst)};
}
std::vector<Step> Login() { return Greeting() + UserPass() + TypeSyst(); }
std::vector<Step> Cwd() { return {ReadLine(), Reply("250 \"/updates\" is the current directory")}; }
std::vector<Step> Size(std::size_t size) {
  return {ReadLine(), Reply("213 " + std::to_string(size))};
}
std::vector<Step> Pasv(const std::string& reply = "227 Entering Passive Mode ({pasv}).") {
  return {ListenData(), ReadLine(), Reply(reply), AcceptData()};
}
std::vector<Step> Retr() { return {ReadLine(), Reply("150 Opening BINARY mode data connection")}; }
std::vector<Step> Data(const std::string& bytes) { return {SendData(bytes), CloseData()}; }
// The bytes in equal pieces on the data connection, a pause after each.
std::vector<Step> Paced(const std::string& bytes, std::size_t pieces, int pause_ms) {
  std::vector<Step> steps;
  const std::size_t piece = bytes.size() / pieces;
  for (std::size_t i = 0; i < pieces; ++i) {
    steps.push_back(SendData(bytes.substr(i * piece, i + 1 == pieces ? std::string::npos : piece)));
    steps.push_back(Stall(pause_ms));
  }
  return steps;
}
std::vector<Step> Complete() { return {Reply("226 Transfer complete")}; }

std::vector<Step> Transfer(const std::string& bytes) {
  return Cwd() + Size(bytes.size()) + Pasv() + Retr() + Data(bytes) + Complete();
}

const std::vector<std::string> kLoginCommands = {"USER corvane", "PASS ab123456", "TYPE I", "SYST"};
const std::vector<std::string> kFetchCommands = {"USER corvane", "PASS ab123456", "TYPE I",
                                                 "SYST",         "CWD updates",   "SIZE f.bin",
                                                 "PASV",         "RETR f.bin"};

std::string Repeated(const std::string& text, std::size_t count) {
  std::string result;
  for (std::size_t i = 0; i < count; ++i) result += text;
  return result;
}

std::vector<std::string> Commands(std::vector<std::string> list, std::size_t count) {
  list.resize(count);
  return list;
}

// The client's bounds for one fetch: generous unless a row is about one of them.
struct Bounds {
  std::chrono::milliseconds reply = 5000ms;
  std::chrono::milliseconds stall = 5000ms;
  std::int32_t floor_bytes_per_second = 1;
  std::chrono::milliseconds floor_window = 60000ms;
  std::chrono::milliseconds transfer = 60000ms;
  std::int64_t largest_file = kLargestFile;
  std::chrono::milliseconds budget = 0ms;  // the update phase's budget; 0: none
};

Bounds ReplyBound(std::chrono::milliseconds reply) { return {.reply = reply}; }

struct FetchRow {
  const char* name;
  std::vector<Step> script;
  std::vector<std::string> commands;
  std::string error;                  // empty: the fetch returns
  std::optional<std::string> staged;  // the staged file's bytes; nullopt: no file was created
  bool connected_after = false;
  std::vector<std::int32_t> work = {};
  Bounds bounds = {};
};

struct FetchResult {
  std::vector<std::string> commands;
  std::string error;
  std::optional<std::string> staged;
  bool connected_after = false;
  std::vector<std::int32_t> work;
  std::string passive_address;
  components::TProgressBar bar;
};

class FtpFetchScripted : public ::testing::Test {
 protected:
  void SetUp() override {
    settings_ = dir_ / "ftp.conf";
    WriteFile(settings_, std::string("password=") + kPassword + "\n");
    ::chmod(settings_.c_str(), 0600);
    std::filesystem::create_directory(dir_ / "temp");
    staged_path_ = dir_ / "temp/" + kRemote;
  }

  FetchResult Fetch(std::vector<Step> script, const Bounds& bounds = {},
                    std::optional<BusyServerRetry> busy_server_retry = std::nullopt) {
    ScriptedServer server(std::move(script));
    FetchResult result;
    TIdFTP ftp({.connect = 5000ms,
                .reply = bounds.reply,
                .data_stall = bounds.stall,
                .data_floor_bytes_per_second = bounds.floor_bytes_per_second,
                .data_floor_window = bounds.floor_window,
                .transfer = bounds.transfer});
    ftp.LargestFile = bounds.largest_file;
    ftp.OnWork = [&result](TWorkMode mode, std::int32_t count) {
      EXPECT_EQ(mode, TWorkMode::wmRead);
      result.work.push_back(count);
      result.bar.SetPosition(count);
    };
    const FtpDeployment deployment{"127.0.0.1", server.Port(), settings_, std::move(busy_server_retry)};
    platform::Deadline budget(bounds.budget);
    FileFetch fetch{.resume_release = resume_release_};
    if (patch_cap_) {
      fetch.largest = *patch_cap_;
      fetch.held_to_declared_size = true;
    }
    if (bounds.budget.count() > 0) fetch.time.budget = &budget;
    fetch.time.file_transfer = file_transfer_;
    try {
      resumed_ = FetchUpdateFile(ftp, result.bar, deployment, kRemote, staged_path_, fetch);
    } catch (const Exception& error) {
      result.error = error.what();
    }
    result.connected_after = ftp.Connected();
    result.passive_address = ftp.LastPassiveAddress();
    ftp.Disconnect();
    server.Join();
    EXPECT_EQ(server.Trouble(), "");
    result.commands = server.Received();
    if (std::filesystem::exists(staged_path_)) result.staged = ReadWhole(staged_path_);
    return result;
  }

  TempFolder dir_;
  std::string settings_;
  std::string staged_path_;
  // Set: the fetch of a build that resumes transfers, for this release.
  std::optional<std::string> resume_release_;
  // Set: the data time the fetched file has left, which the fetch draws on.
  platform::TimeAllowance* file_transfer_ = nullptr;
  // Set: the fetch of a patch, with the delta cap.
  std::optional<std::int64_t> patch_cap_;
  bool resumed_ = false;
};

TEST_F(FtpFetchScripted, ExchangeRows) {
  const std::string three_and_a_half = PatternBytes(3 * kBlock + kBlock / 2);
  const std::string small = PatternBytes(1000, 7);
  const std::string two_and_a_half = PatternBytes(2 * kBlock + kBlock / 2, 3);
  const std::string long_line(17 * 1024, 'w');
  const std::string eight_pieces = PatternBytes(16000, 5);
  FetchRow rows[] = {
      {"three_and_a_half_blocks",
       Login() + Transfer(three_and_a_half),
       kFetchCommands,
       "",
       three_and_a_half,
       false,
       {32768, 65536, 98304}},
      {"empty_file", Login() + Transfer(""), kFetchCommands, "", "", false, {}},
      {"user_230_skips_pass",
       Greeting() + std::vector<Step>{ReadLine(), Reply("230 No password needed")} + TypeSyst() +
           Transfer(small),
       {"USER corvane", "TYPE I", "SYST", "CWD updates", "SIZE f.bin", "PASV", "RETR f.bin"},
       "",
       small},
      {"syst_500_accepted",
       Greeting() + UserPass() + TypeSyst("500 SYST not understood") + Transfer(small),
       kFetchCommands, "", small},
      {"syst_200_accepted", Greeting() + UserPass() + TypeSyst("200 ok") + Transfer(small),
       kFetchCommands, "", small},
      {"syst_502_fails_the_connect",
       Greeting() + UserPass() + TypeSyst("502 Command not implemented"), kLoginCommands,
       "Command not implemented\r\n", std::nullopt, false},
      {"size_550_no_retr_no_file",
       Login() + Cwd() + std::vector<Step>{ReadLine(), Reply("550 f.bin: No such file")},
       Commands(kFetchCommands, 6), "TProgressBar property out of range", std::nullopt, true},
      {"size_500_no_retr_no_file",
       Login() + Cwd() + std::vector<Step>{ReadLine(), Reply("500 Unknown command")},
       Commands(kFetchCommands, 6), "TProgressBar property out of range", std::nullopt, true},
      {"size_502_no_retr_no_file",
       Login() + Cwd() + std::vector<Step>{ReadLine(), Reply("502 Not implemented")},
       Commands(kFetchCommands, 6), "TProgressBar property out of range", std::nullopt, true},
      {"multi_line_replies",
       std::vector<Step>{Accept(),
                         Send("220-Welcome\r\n  to the\r\n220-update\r\n220 server\r\n")} +
           UserPass() + TypeSyst("215-UNIX\r\n215 Type: L8") +
           std::vector<Step>{ReadLine(), Send("250-Folder\r\n250 changed\r\n")} +
           std::vector<Step>{ReadLine(), Send("213-\r\n213 1000\r\n")} + Pasv() + Retr() +
           Data(small) + std::vector<Step>{Send("226-Done\r\n226 Bye\r\n")},
       kFetchCommands, "", small},
      {"line_of_17k_in_greeting",
       {Accept(), Send("220-Welcome\r\n220-" + long_line + "\r\n220 ready\r\n")},
       {},
       "Max line length exceeded.",
       std::nullopt,
       false},
      {"pasv_without_parentheses",
       Login() + Cwd() + Size(small.size()) + Pasv("227 Entering Passive Mode {pasv}") + Retr() +
           Data(small) + Complete(),
       kFetchCommands, "", small},
      {"426_then_226",
       Login() + Cwd() + Size(small.size()) + Pasv() + Retr() + Data(small) +
           std::vector<Step>{Reply("426 Connection closed; transfer aborted"),
                             Reply("226 Closing data connection")},
       kFetchCommands, "", small},
      {"450_then_225",
       Login() + Cwd() + Size(small.size()) + Pasv() + Retr() + Data(small) +
           std::vector<Step>{Reply("450 Busy"), Reply("225 Data connection open")},
       kFetchCommands, "", small},
      {"426_then_250_fails",
       Login() + Cwd() + Size(small.size()) + Pasv() + Retr() + Data(small) +
           std::vector<Step>{Reply("426 Aborted"), Reply("250 Whatever")},
       kFetchCommands, "Whatever\r\n", small, true},
      {"final_451_fails",
       Login() + Cwd() + Size(small.size()) + Pasv() + Retr() + Data(small) +
           std::vector<Step>{Reply("451 Local error")},
       kFetchCommands, "Local error\r\n", small, true},
      {"data_reset_mid_transfer",
       Login() + Cwd() + Size(4 * kBlock) + Pasv() + Retr() +
           std::vector<Step>{SendData(two_and_a_half), Stall(300), ResetData()},
       kFetchCommands,
       "Socket Error # 10054\r\nConnection reset by peer.",
       two_and_a_half.substr(0, 2 * kBlock),
       true,
       {32768, 65536}},
      {"retr_550_leaves_empty_staged_file",
       Login() + Cwd() + Size(small.size()) + Pasv() +
           std::vector<Step>{ReadLine(), Reply("550 Permission denied")},
       kFetchCommands, "Permission denied\r\n", "", true},
      {"pasv_port_not_an_integer",
       Login() + Cwd() + Size(small.size()) +
           std::vector<Step>{ReadLine(), Reply("227 Entering Passive Mode (127,0,0,1,x,1)")},
       Commands(kFetchCommands, 7), "'x' is not a valid integer value", "", true},
      {"pasv_refused",
       Login() + Cwd() + Size(small.size()) +
           std::vector<Step>{ReadLine(), Reply("425 Can't open data connection")},
       Commands(kFetchCommands, 7), "Can't open data connection\r\n", "", true},
      {"data_connection_refused",
       Login() + Cwd() + Size(small.size()) +
           std::vector<Step>{ReadLine(), Reply("227 Entering Passive Mode (127,0,0,1,0,1)")},
       Commands(kFetchCommands, 7), "Socket Error # 10061\r\nConnection refused.", "", true},
      {"cwd_fails_after_login",
       Login() + std::vector<Step>{ReadLine(), Reply("550 updates: No such directory")},
       Commands(kFetchCommands, 5), "updates: No such directory\r\n", std::nullopt, true},
      {"greeting_not_220",
       {Accept(), Reply("421 Too many users")},
       {},
       "Too many users\r\n",
       std::nullopt,
       false},
      {"password_refused",
       Greeting() + std::vector<Step>{ReadLine(), Reply("331 Password required"), ReadLine(),
                                      Reply("530 Login incorrect.")},
       Commands(kLoginCommands, 2), "Login incorrect.\r\n", std::nullopt, false},
      {"server_closes_during_login",
       Greeting() + std::vector<Step>{ReadLine(), Close()},
       {"USER corvane"},
       "Connection Closed Gracefully.",
       std::nullopt,
       false},
      {"server_stops_answering",
       Greeting() + std::vector<Step>{ReadLine(), Stall(1500)},
       {"USER corvane"},
       "Read Timeout",
       std::nullopt,
       false,
       {},
       ReplyBound(300ms)},
      // A reply that trickles in a line at a time is held to its bound as a whole.
      {"greeting_continues_forever",
       {Accept(), Send("220-Welcome\r\n"), Drip("220-still welcoming\r\n", 50)},
       {},
       "Read Timeout",
       std::nullopt,
       false,
       {},
       ReplyBound(400ms)},
      {"greeting_one_byte_at_a_time",
       {Accept(), Send("220 Welc"), Drip("o", 50)},
       {},
       "Read Timeout",
       std::nullopt,
       false,
       {},
       ReplyBound(400ms)},
      {"cwd_reply_continues_forever",
       Login() + std::vector<Step>{ReadLine(), Send("250-Folder\r\n"), Drip(" changed\r\n", 50)},
       Commands(kFetchCommands, 5),
       "Read Timeout",
       std::nullopt,
       true,
       {},
       ReplyBound(400ms)},
      {"final_reply_continues_forever",
       Login() + Cwd() + Size(small.size()) + Pasv() + Retr() + Data(small) +
           std::vector<Step>{Send("226-Transfer\r\n"), Drip("226-complete\r\n", 50)},
       kFetchCommands,
       "Read Timeout",
       small,
       true,
       {},
       ReplyBound(400ms)},
      {"reply_of_too_many_lines",
       {Accept(), Send("220-Welcome\r\n" + Repeated("more text\r\n", 300))},
       {},
       "Reply longer than 256 lines.",
       std::nullopt,
       false},
      {"data_stops_during_transfer",
       Login() + Cwd() + Size(small.size()) + Pasv() + Retr() +
           std::vector<Step>{SendData(small), Stall(1500)},
       kFetchCommands,
       "Read Timeout",
       "",
       true,
       {},
       {.stall = 300ms}},
      {"data_crawls_below_the_floor",
       Login() + Cwd() + Size(small.size()) + Pasv() + Retr() + std::vector<Step>{DripData("d", 50)},
       kFetchCommands,
       "Read Timeout",
       "",
       true,
       {},
       {.floor_bytes_per_second = 1000, .floor_window = 400ms}},
      // The update phase's budget holds every step but file data arriving above the floor.
      {"replies_in_their_bound_past_the_budget",
       {Accept(), Stall(400), Reply("220 Corvane updates"), ReadLine(), Stall(400),
        Reply("331 Password required for corvane")},
       {"USER corvane"},
       "Read Timeout",
       std::nullopt,
       false,
       {},
       {.reply = 2000ms, .budget = 600ms}},
      {"transfer_above_the_floor_runs_past_the_budget",
       Login() + Cwd() + Size(eight_pieces.size()) + Pasv() + Retr() + Paced(eight_pieces, 8, 100) +
           std::vector<Step>{CloseData()} + Complete(),
       kFetchCommands,
       "",
       eight_pieces,
       false,
       {},
       {.floor_bytes_per_second = 1000, .budget = 400ms}},
      {"data_below_the_floor_ends_with_the_budget",
       Login() + Cwd() + Size(small.size()) + Pasv() + Retr() + std::vector<Step>{DripData("d", 50)},
       kFetchCommands,
       "Read Timeout",
       "",
       true,
       {},
       {.floor_bytes_per_second = 1000, .budget = 500ms}},
      // Data beyond the floor pays for the transfer's own time, never for the steps after it.
      {"final_reply_gets_only_what_the_budget_had_left",
       Login() + Cwd() + Size(small.size()) + Pasv() + Retr() + Paced(small, 2, 300) +
           std::vector<Step>{CloseData(), Stall(700), Reply("226 Transfer complete")},
       kFetchCommands,
       "Read Timeout",
       small,
       true,
       {},
       {.floor_bytes_per_second = 1000, .budget = 500ms}},
  };
  for (FetchRow& row : rows) {
    SCOPED_TRACE(row.name);
    std::filesystem::remove(staged_path_);
    FetchResult result = Fetch(std::move(row.script), row.bounds);
    EXPECT_EQ(result.commands, row.commands);
    EXPECT_EQ(result.error, row.error);
    EXPECT_EQ(result.staged.has_value(), row.staged.has_value());
    if (result.staged && row.staged) {
      EXPECT_EQ(result.staged->size(), row.staged->size());
      EXPECT_TRUE(*result.staged == *row.staged);
    }
    EXPECT_EQ(result.connected_after, row.connected_after);
    EXPECT_EQ(result.work, row.work);
    EXPECT_EQ(result.error.find(kPassword), std::string::npos);
    if (row.error.empty()) {
      EXPECT_EQ(result.bar.Min(), 0);
      EXPECT_EQ(result.bar.Max(), static_cast<std::int32_t>(row.staged->size()));
      EXPECT_EQ(result.bar.Position(), row.work.empty() ? 0 : row.work.back());
    }
  }
}

// The data connection goes to the control connection's peer whatever the 227 reply names;
// the named address is still read from the reply.
TEST_F(FtpFetchScripted, PassiveAddressIsReadButNeverDialled) {
  const std::string small = PatternBytes(5000);
  FetchResult result = Fetch(Login() + Cwd() + Size(small.size()) +
                             Pasv("227 Entering Passive Mode (10,0,0,5,{hi},{lo})") + Retr() +
                             Data(small) + Complete());
  EXPECT_EQ(result.error, "");
  EXPECT_EQ(result.passive_address, "10.0.0.5");
  EXPECT_TRUE(result.staged == small);
}

// Data that comes fast enough but never ends is cut off by the transfer's own bound; the
// complete blocks that came stay staged.
TEST_F(FtpFetchScripted, TransferThatNeverEndsFailsAtTheTransferBound) {
  FetchResult result = Fetch(Login() + Cwd() + Size(10 * kBlock) + Pasv() + Retr() +
                                 std::vector<Step>{DripData(PatternBytes(kBlock), 10)},
                             {.transfer = 500ms});
  EXPECT_EQ(result.commands, kFetchCommands);
  EXPECT_EQ(result.error, "Read Timeout");
  ASSERT_TRUE(result.staged.has_value());
  EXPECT_EQ(result.staged->size() % kBlock, 0u);
  EXPECT_EQ(result.staged->size() / kBlock, result.work.size());
  EXPECT_TRUE(result.connected_after);
}

// Data that comes fast and never ends stops once it passes the largest file that could ever
// be installed, long before the transfer's bound, so it cannot fill the disk.
TEST_F(FtpFetchScripted, TransferStopsPastTheLargestFile) {
  const std::int64_t largest = 5 * kBlock + 100;
  FetchResult result = Fetch(Login() + Cwd() + Size(10 * kBlock) + Pasv() + Retr() +
                                 std::vector<Step>{DripData(PatternBytes(kBlock), 1)},
                             {.largest_file = largest});
  EXPECT_EQ(result.commands, kFetchCommands);
  EXPECT_EQ(result.error, "Data longer than " + std::to_string(largest) + " bytes, the most a file may hold");
  ASSERT_TRUE(result.staged.has_value());
  EXPECT_LE(static_cast<std::int64_t>(result.staged->size()), largest);
  // A file of exactly the largest size still arrives whole.
  const std::string at_largest = PatternBytes(2 * kBlock + 7);
  FetchResult fits = Fetch(Login() + Transfer(at_largest), {.largest_file = 2 * kBlock + 7});
  EXPECT_EQ(fits.error, "");
  EXPECT_TRUE(fits.staged == at_largest);
}

// A patch is held to the delta cap and to its declared size, so that a broken one fails at
// once and leaves its file's time to the whole file: declared over the cap, it is never asked
// for; sent past what it declared, or without end, it stops there.
TEST_F(FtpFetchScripted, PatchHeldToItsCapAndDeclaredSize) {
  const std::int64_t cap = 16 * 1024 * 1024;
  const std::string patch = PatternBytes(3 * kBlock + 5);
  const std::vector<std::string> until_size = Commands(kFetchCommands, 6);
  struct {
    const char* name;
    std::vector<Step> script;
    std::vector<std::string> commands;
    std::string error;
    std::optional<std::size_t> staged;  // bytes of patch staged; nullopt: none created
  } rows[] = {
      {"within its declared size and the cap: whole", Login() + Transfer(patch), kFetchCommands, "", patch.size()},
      {"declared at 2 GiB: not asked for", Login() + Cwd() + Size(2147483647), until_size,
       "Data longer than 16777216 bytes, the most a file may hold", std::nullopt},
      {"declared one byte over the cap: not asked for", Login() + Cwd() + Size(cap + 1), until_size,
       "Data longer than 16777216 bytes, the most a file may hold", std::nullopt},
      {"declared at 4096, then more without end: cut at 4096",
       Login() + Cwd() + Size(4096) + Pasv() + Retr() + std::vector<Step>{DripData(PatternBytes(kBlock), 1)},
       kFetchCommands, "Data longer than 4096 bytes, the most a file may hold", 0},
      {"declared at three blocks, sent without end: the three blocks kept",
       Login() + Cwd() + Size(3 * kBlock) + Pasv() + Retr() + std::vector<Step>{DripData(PatternBytes(kBlock), 1)},
       kFetchCommands, "Data longer than 98304 bytes, the most a file may hold", 3 * kBlock},
  };
  patch_cap_ = cap;
  for (auto& row : rows) {
    SCOPED_TRACE(row.name);
    std::filesystem::remove(staged_path_);
    FetchResult result = Fetch(std::move(row.script));
    EXPECT_EQ(result.commands, row.commands);
    EXPECT_EQ(result.error, row.error);
    ASSERT_EQ(result.staged.has_value(), row.staged.has_value());
    if (row.staged) {
      EXPECT_EQ(result.staged->size(), *row.staged);
      // A dripped patch is the same block over and over.
      const std::string expected = *row.staged == patch.size() ? patch : Repeated(PatternBytes(kBlock), 3);
      EXPECT_TRUE(*result.staged == expected.substr(0, *row.staged));
    }
  }
}

TEST_F(FtpFetchScripted, StagedFileFromAnEarlierRunIsReplacedFromItsFirstByte) {
  WriteFile(staged_path_, std::string(3 * kBlock, 'o'));
  const std::string fresh = PatternBytes(kBlock + 10);
  FetchResult result = Fetch(Login() + Transfer(fresh));
  EXPECT_EQ(result.error, "");
  EXPECT_TRUE(result.staged == fresh);
}

TEST_F(FtpFetchScripted, StagedFileThatCannotBeCreatedFailsBeforePasv) {
  staged_path_ = dir_ / "missing-folder/f.bin";
  FetchResult result = Fetch(Login() + Cwd() + Size(10));
  EXPECT_EQ(result.commands, Commands(kFetchCommands, 6));
  EXPECT_NE(result.error.find(staged_path_), std::string::npos) << result.error;
  EXPECT_TRUE(result.connected_after);
}

TEST_F(FtpFetchScripted, SettingsFileReadableByOthersStopsTheFetchBeforeConnecting) {
  ::chmod(settings_.c_str(), 0644);
  FetchResult result = Fetch({});
  EXPECT_TRUE(result.commands.empty());
  EXPECT_NE(result.error.find(settings_), std::string::npos);
  EXPECT_EQ(result.error.find(kPassword), std::string::npos);
}

TEST_F(FtpFetchScripted, RefusedControlConnectionGivesTheSocketErrorText) {
  const std::uint16_t port = ClosedLoopbackPort();
  TIdFTP ftp(testing::LoopbackFtpLimits());
  components::TProgressBar bar;
  try {
    FetchUpdateFile(ftp, bar, {"127.0.0.1", port, settings_}, kRemote, staged_path_);
    ADD_FAILURE() << "no failure";
  } catch (const ESocketError& error) {
    EXPECT_STREQ(error.what(), "Socket Error # 10061\r\nConnection refused.");
  }
  EXPECT_FALSE(ftp.Connected());
}

// With resumed transfers: what an earlier start left (staged bytes and the record beside them)
// decides whether REST is sent; 350 appends from the staged length, any other answer or any
// mismatch fetches whole, and with nothing to go on from the exchange is a whole fetch's.
TEST_F(FtpFetchScripted, ResumeFromWhatAnEarlierStartStaged) {
  const std::string file = PatternBytes(100000, 9);
  const std::string head = file.substr(0, 40000);
  const std::string release = "product 7 1.0.1.0 12345";
  const std::string record = FormatResumeRecord({release, 100000});
  std::vector<std::string> with_rest = kFetchCommands;
  with_rest.insert(with_rest.end() - 2, "REST 40000");
  const auto rest = [](const std::string& reply) { return std::vector<Step>{ReadLine(), Reply(reply)}; };
  const std::vector<Step> head_of_exchange = Login() + Cwd() + Size(file.size());
  const std::vector<Step> whole = Pasv() + Retr() + Data(file) + Complete();
  struct Row {
    const char* name;
    std::optional<std::string> staged;
    std::optional<std::string> record;
    std::vector<Step> script;
    std::vector<std::string> commands;
    std::string result;
    bool resumed;
    std::vector<std::int32_t> work;
  } rows[] = {
      {"rest_accepted_appends", head, record,
       head_of_exchange + rest("350 Restarting at 40000") + Pasv() + Retr() + Data(file.substr(40000)) + Complete(),
       with_rest, file, true, {72768}},
      {"rest_refused_fetches_whole", head, record, head_of_exchange + rest("502 REST not implemented") + whole,
       with_rest, file, false, {32768, 65536, 98304}},
      // A file replaced on the server by one of the same size cannot be told here: the tail of
      // the new file follows the old head, and the checksum afterwards finds it.
      {"same_size_replacement_appends_its_tail", std::string(40000, 'o'), record,
       head_of_exchange + rest("350 Restarting at 40000") + Pasv() + Retr() + Data(file.substr(40000)) + Complete(),
       with_rest, std::string(40000, 'o') + file.substr(40000), true, {72768}},
      {"record_unreadable", head, std::string("corvane-resume 1\nrelease zz\n"), head_of_exchange + whole,
       kFetchCommands, file, false, {32768, 65536, 98304}},
      {"record_of_another_release", head, FormatResumeRecord({"product 7 1.0.0.9 777", 100000}),
       head_of_exchange + whole, kFetchCommands, file, false, {32768, 65536, 98304}},
      {"record_of_another_size", head, FormatResumeRecord({release, 99999}), head_of_exchange + whole,
       kFetchCommands, file, false, {32768, 65536, 98304}},
      {"staged_already_whole", file, record, head_of_exchange + whole, kFetchCommands, file, false,
       {32768, 65536, 98304}},
      {"nothing_staged", std::nullopt, record, head_of_exchange + whole, kFetchCommands, file, false,
       {32768, 65536, 98304}},
      {"staged_without_record", head, std::nullopt, head_of_exchange + whole, kFetchCommands, file, false,
       {32768, 65536, 98304}},
  };
  const std::string record_path = staged_path_ + kResumeRecordSuffix;
  for (Row& row : rows) {
    SCOPED_TRACE(row.name);
    std::filesystem::remove(staged_path_);
    std::filesystem::remove(record_path);
    if (row.staged) WriteFile(staged_path_, *row.staged);
    if (row.record) WriteFile(record_path, *row.record);
    resume_release_ = release;
    FetchResult result = Fetch(std::move(row.script));
    EXPECT_EQ(result.error, "");
    EXPECT_EQ(result.commands, row.commands);
    EXPECT_EQ(resumed_, row.resumed);
    EXPECT_TRUE(result.staged == row.result);
    EXPECT_EQ(result.work, row.work);
    EXPECT_EQ(result.bar.Max(), 100000);
    EXPECT_FALSE(std::filesystem::exists(record_path)) << "a transfer that ended well leaves no record";
  }
}

// A transfer cut short leaves its bytes and the record that names them; the next fetch goes
// on from there. Without the setting, the same staged bytes and record change nothing.
TEST_F(FtpFetchScripted, CutTransferLeavesWhatTheNextStartGoesOnFrom) {
  const std::string file = PatternBytes(100000, 9);
  const std::string release = "library 1";
  resume_release_ = release;
  FetchResult cut = Fetch(Login() + Cwd() + Size(file.size()) + Pasv() + Retr() +
                          std::vector<Step>{SendData(file.substr(0, 70000)), Stall(200), ResetData()});
  EXPECT_EQ(cut.error, "Socket Error # 10054\r\nConnection reset by peer.");
  ASSERT_TRUE(cut.staged.has_value());
  // A fetch that a later start goes on from keeps every byte that arrived, whatever the source.
  EXPECT_EQ(cut.staged->size(), 70000u);
  EXPECT_EQ(ParseResumeRecord(ReadWhole(staged_path_ + kResumeRecordSuffix)), (ResumeRecord{release, 100000}));

  resume_release_.reset();
  FetchResult off = Fetch(Login() + Transfer(file));
  EXPECT_EQ(off.commands, kFetchCommands);
  EXPECT_TRUE(off.staged == file);
}

// The transfers of one file (its patch, a copy gone on from staged bytes, the whole file again)
// share its data time: a transfer ends when what is left runs out, however long the transfer
// limit, and what a transfer took is gone for the next one.
TEST_F(FtpFetchScripted, TransfersOfOneFileShareItsDataTime) {
  const std::string small = PatternBytes(1000, 7);
  platform::TimeAllowance data_time(1500ms);
  file_transfer_ = &data_time;
  // Four pieces 200 ms apart: the first transfer takes at least 800 ms of the 1500.
  FetchResult first = Fetch(Login() + Cwd() + Size(small.size()) + Pasv() + Retr() + Paced(small, 4, 200) +
                            std::vector<Step>{CloseData()} + Complete());
  EXPECT_EQ(first.error, "");
  EXPECT_TRUE(first.staged == small);

  // A transfer of 1400 ms, inside a transfer limit of its own, but not inside what the first
  // left of the file's data time.
  FetchResult next = Fetch(Login() + Cwd() + Size(0) + Pasv() + Retr() +
                           std::vector<Step>{Stall(1400), CloseData()} + Complete());
  EXPECT_EQ(next.error, "Read Timeout");
  EXPECT_EQ(next.commands, kFetchCommands);
}

// With busy server retries: the pauses a fetch takes, recorded instead of slept.
struct RecordedPauses {
  std::vector<std::chrono::milliseconds> taken;
  BusyServerRetry Retry(std::chrono::milliseconds pause = 2000ms) {
    BusyServerRetry retry;
    retry.pause = [pause] { return pause; };
    retry.sleep = [this](std::chrono::milliseconds slept) { taken.push_back(slept); };
    return retry;
  }
};

// A server that turns the client away as busy (421 before the login, a reset before the
// login, a refused connection) is tried again after a pause, three tries in all; every other
// failure, and a pause that does not fit into the budget, fails as without retries.
TEST_F(FtpFetchScripted, BusyServerIsTriedAgain) {
  const std::string small = PatternBytes(1000, 7);
  const std::vector<Step> busy = {Accept(), Reply("421 Too many users, try later"), Close()};
  std::vector<std::string> user_then_fetch = kFetchCommands;
  user_then_fetch.insert(user_then_fetch.begin(), "USER corvane");
  struct Row {
    const char* name;
    std::vector<Step> script;
    std::vector<std::string> commands;
    std::string error;
    std::size_t pauses;
    Bounds bounds = {};
  } rows[] = {
      {"421_greeting_then_served", busy + Login() + Transfer(small), kFetchCommands, "", 1},
      {"two_421_greetings_then_served", busy + busy + Login() + Transfer(small), kFetchCommands, "", 2},
      {"reset_before_the_greeting_then_served",
       std::vector<Step>{Accept(), ResetControl()} + Login() + Transfer(small), kFetchCommands, "", 1},
      {"421_to_user_then_served",
       Greeting() + std::vector<Step>{ReadLine(), Reply("421 Too many connections from your address"), Close()} +
           Login() + Transfer(small),
       user_then_fetch, "", 1},
      {"three_refusals_fail_with_the_last", busy + busy + busy, {}, "Too many users, try later\r\n", 2},
      {"login_refused_is_not_tried_again",
       Greeting() + std::vector<Step>{ReadLine(), Reply("331 Password required"), ReadLine(),
                                      Reply("530 Login incorrect.")},
       Commands(kLoginCommands, 2), "Login incorrect.\r\n", 0},
      {"421_after_the_login_is_not_tried_again",
       Login() + std::vector<Step>{ReadLine(), Reply("421 Idle too long")}, Commands(kFetchCommands, 5),
       "Idle too long\r\n", 0},
      {"pause_past_the_budget_is_not_taken", busy, {}, "Too many users, try later\r\n", 0, {.budget = 1000ms}},
  };
  for (Row& row : rows) {
    SCOPED_TRACE(row.name);
    std::filesystem::remove(staged_path_);
    RecordedPauses pauses;
    FetchResult result = Fetch(std::move(row.script), row.bounds, pauses.Retry());
    EXPECT_EQ(result.commands, row.commands);
    EXPECT_EQ(result.error, row.error);
    EXPECT_EQ(pauses.taken, std::vector<std::chrono::milliseconds>(row.pauses, 2000ms));
    if (row.error.empty()) {
      EXPECT_TRUE(result.staged == small);
    }
  }
}

TEST_F(FtpFetchScripted, RefusedConnectionIsTriedThreeTimes) {
  const std::uint16_t port = ClosedLoopbackPort();
  TIdFTP ftp(testing::LoopbackFtpLimits());
  components::TProgressBar bar;
  RecordedPauses pauses;
  try {
    FetchUpdateFile(ftp, bar, {"127.0.0.1", port, settings_, pauses.Retry(1500ms)}, kRemote, staged_path_);
    ADD_FAILURE() << "no failure";
  } catch (const ESocketError& error) {
    EXPECT_STREQ(error.what(), "Socket Error # 10061\r\nConnection refused.");
  }
  EXPECT_EQ(pauses.taken, std::vector<std::chrono::milliseconds>({1500ms, 1500ms}));
}

// The pauses of the shipped retry: whole milliseconds from 1 to 5 s, not all alike.
TEST(BusyServerRetry, RandomPausesLieWithinOneToFiveSeconds) {
  const BusyServerRetry retry = BusyServerRetry::Random();
  EXPECT_EQ(retry.tries, 3);
  std::vector<std::chrono::milliseconds> pauses;
  for (int i = 0; i < 200; ++i) pauses.push_back(retry.pause());
  for (const auto pause : pauses) {
    EXPECT_GE(pause, 1000ms);
    EXPECT_LE(pause, 5000ms);
  }
  EXPECT_NE(*std::min_element(pauses.begin(), pauses.end()), *std::max_element(pauses.begin(), pauses.end()));
}

}  // namespace
}  // namespace corvane::service
