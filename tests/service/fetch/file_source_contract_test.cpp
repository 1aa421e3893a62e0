// One contract for every file source: the same rows, each a server's behaviour and what the one
// fetch makes of it, run against the update FTP server's source and the web server's source on
// loopback servers of the test's own, on each system (the listener's calls are the system's).
//
// Where the two differ, the row says so, and it is the protocol that differs, not the fetch:
// - FTP's data ends when the server closes it, and the final reply judges the transfer; the
//   size SIZE declares only sets the bar (the update FTP exchange never compares them). HTTP's
//   body ends at its declared Content-Length, and one that ends short of it is cut.
// - A declared size past the file cap frames an HTTP body, which is then never read; FTP's SIZE
//   frames nothing, and its data is cut at the cap as it arrives.
// Everywhere else the outcome is one: what a failure leaves staged (the whole blocks that
// arrived, as the plain exchange keeps them; every byte that arrived in a fetch a later start
// goes on from), the progress steps, the absent file's failure, and going on from staged bytes.
#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <memory>
#include <filesystem>
#include <optional>
#include <string>
#include <thread>
#include <vector>

#include "components/progress_bar.h"
#include "platform/errors.h"
#include "platform/filesystem.h"
#include "service/fetch/file_fetch.h"
#include "service/fetch/resumed_transfer.h"
#include "service/ftp/update_fetch.h"
#include "service/http/http_file_fetch.h"
#include "tests/common/loopback_listener.h"
#include "tests/common/test_files.h"

namespace corvane::service {
namespace {

using namespace std::chrono_literals;
using testing::LoopbackListener;
using testing::TempFolder;

constexpr std::size_t kBlock = kFileBlock;
constexpr const char* kRemote = "corvane.exe";
constexpr const char* kRelease = "product 7 1.0.1.0 -1017775333";
constexpr const char* kTag = "\"v1\"";

std::string FileBytes(std::size_t length) {
  std::string bytes(length, '\0');
  for (std::size_t i = 0; i < length; ++i) bytes[i] = static_cast<char>((i * 7 + i / 251) & 0xff);
  return bytes;
}

// What the server does with the file it is asked for.
struct Serving {
  bool absent = false;
  std::string file = {};
  std::optional<std::int64_t> declared = std::nullopt;  // the size it declares; nothing: the file's
  std::optional<std::size_t> sent = std::nullopt;  // bytes of the file it sends before it ends; nothing: all
  // kCut: the data stops and the server goes, as a line that drops: over FTP it closes the data
  // connection and then the control connection, with no final reply.
  enum class End { kClose, kCut, kStall, kTrickle } end = End::kClose;
  bool resumes = true;  // REST answered 350; a range request answered 206 when If-Range holds
  std::string tag = kTag;

  std::int64_t Declared() const { return declared.value_or(static_cast<std::int64_t>(file.size())); }
};

enum class Source { kFtp, kHttp };

// Reads one line (up to its LF) from the peer; empty when the peer closed.
std::string ReadLine(LoopbackListener& peer) {
  std::string line;
  for (std::string byte = peer.Receive(1); !byte.empty(); byte = peer.Receive(1)) {
    line += byte;
    if (byte == "\n") break;
  }
  return line;
}

void WaitUntilClosed(LoopbackListener& peer) {
  while (!peer.Receive(1).empty()) {
  }
}

// Sends the body's bytes from offset and ends as serving says.
void SendData(LoopbackListener& data, const Serving& serving, std::size_t offset) {
  const std::size_t end = std::min(serving.file.size(), serving.sent.value_or(serving.file.size()));
  if (end > offset) data.Send(serving.file.substr(offset, end - offset));
  switch (serving.end) {
    case Serving::End::kClose:
    case Serving::End::kCut:
      data.ClosePeer();
      break;
    case Serving::End::kStall:
      WaitUntilClosed(data);
      break;
    case Serving::End::kTrickle:
      for (int i = 0; i < 400 && data.Send("t"); ++i) std::this_thread::sleep_for(25ms);
      break;
  }
}

// The update FTP server's exchange for one session.
void ServeFtp(LoopbackListener& control, LoopbackListener& data, const Serving& serving,
              std::vector<std::string>& commands) {
  control.Accept();
  control.Send("220 ready\r\n");
  std::size_t offset = 0;
  for (std::string line = ReadLine(control); !line.empty(); line = ReadLine(control)) {
    while (!line.empty() && (line.back() == '\n' || line.back() == '\r')) line.pop_back();
    commands.push_back(line);
    const std::string verb = line.substr(0, 4);
    if (verb == "USER") {
      control.Send("331 password\r\n");
    } else if (verb == "PASS") {
      control.Send("230 in\r\n");
    } else if (verb == "TYPE") {
      control.Send("200 binary\r\n");
    } else if (verb == "SYST") {
      control.Send("215 UNIX Type: L8\r\n");
    } else if (verb == "CWD ") {
      control.Send("250 in updates\r\n");
    } else if (verb == "SIZE") {
      control.Send(serving.absent ? "550 no such file\r\n" : "213 " + std::to_string(serving.Declared()) + "\r\n");
    } else if (verb == "REST") {
      offset = serving.resumes ? std::stoul(line.substr(5)) : 0;
      control.Send(serving.resumes ? "350 restarting\r\n" : "502 not here\r\n");
    } else if (verb == "PASV") {
      char reply[64];
      std::snprintf(reply, sizeof reply, "227 Passive (127,0,0,1,%u,%u)\r\n", data.Port() / 256u, data.Port() % 256u);
      control.Send(reply);
      data.Accept();
    } else if (verb == "RETR") {
      control.Send("150 here it comes\r\n");
      SendData(data, serving, offset);
      if (serving.end == Serving::End::kCut) {
        control.ClosePeer();
        return;
      }
      control.Send(serving.end == Serving::End::kClose ? "226 done\r\n" : "426 cut\r\n451 aborted\r\n");
    } else {
      control.Send("500 what\r\n");
    }
  }
}

// The web server's answer to one request.
void ServeHttp(LoopbackListener& listener, const Serving& serving, std::vector<std::string>& requests) {
  listener.Accept();
  std::string head;
  while (head.find("\r\n\r\n") == std::string::npos) {
    const std::string byte = listener.Receive(1);
    if (byte.empty()) return;
    head += byte;
  }
  requests.push_back(head);
  if (serving.absent) {
    listener.Send("HTTP/1.1 404 Not Found\r\nContent-Length: 0\r\n\r\n");
    listener.ClosePeer();
    return;
  }
  const std::size_t range = head.find("\r\nRange: bytes=");
  const bool if_range_holds = head.find("\r\nIf-Range: " + serving.tag + "\r\n") != std::string::npos;
  std::size_t offset = 0;
  if (range != std::string::npos && if_range_holds && serving.resumes) {
    offset = std::stoul(head.substr(range + 15));
    listener.Send("HTTP/1.1 206 Partial Content\r\nETag: " + serving.tag + "\r\nContent-Range: bytes " +
                  std::to_string(offset) + "-" + std::to_string(serving.file.size() - 1) + "/" +
                  std::to_string(serving.file.size()) + "\r\nContent-Length: " +
                  std::to_string(serving.Declared() - static_cast<std::int64_t>(offset)) + "\r\n\r\n");
  } else {
    listener.Send("HTTP/1.1 200 OK\r\nETag: " + serving.tag + "\r\nContent-Length: " +
                  std::to_string(serving.Declared()) + "\r\n\r\n");
  }
  SendData(listener, serving, offset);
}

// What one fetch gave.
struct Outcome {
  std::string raised;
  std::optional<std::string> staged;
  std::vector<std::int32_t> work;
  std::int32_t bar_max = 0;
  bool kept = false;
  bool record_left = false;
  std::vector<std::string> exchange;  // FTP commands, or HTTP request heads
};

// Staged bytes an earlier start left, with the record beside them.
struct EarlierStart {
  std::size_t staged = 0;              // bytes of the file staged
  std::int64_t recorded_size = 0;      // 0: the file's
  std::optional<std::string> tag = std::nullopt;  // over HTTP: the validator recorded; nothing: the server's
};

struct ContractRow {
  const char* name;
  Serving serving;
  // The fetch.
  std::int64_t largest = kLargestFile;
  std::optional<EarlierStart> earlier = std::nullopt;
  // What comes of it, over both sources unless an HTTP outcome is given.
  std::string raised = "";
  std::optional<std::size_t> staged = std::nullopt;  // bytes of the file staged; nothing: no file
  std::vector<std::int32_t> work = {};
  bool kept = false;
  bool record_left = false;
  std::optional<std::string> http_raised = std::nullopt;
  std::optional<std::optional<std::size_t>> http_staged = std::nullopt;
  std::optional<std::vector<std::int32_t>> http_work = std::nullopt;
};

class FileSourceContract : public ::testing::TestWithParam<Source> {
 protected:
  void SetUp() override {
    settings_ = folder_.Write("settings.ini", "password=ab123456\n");
    std::filesystem::permissions(settings_, std::filesystem::perms::owner_read | std::filesystem::perms::owner_write);
  }

  Outcome Fetch(const ContractRow& row) {
    std::filesystem::remove(staged_);
    ClearRecord(staged_);
    std::filesystem::remove(staged_ + kResumeRecordSuffix);
    FileFetch fetch;
    if (row.earlier) {
      folder_.Write(kRemote, row.serving.file.substr(0, row.earlier->staged));
      const std::int64_t size = row.earlier->recorded_size ? row.earlier->recorded_size
                                                           : static_cast<std::int64_t>(row.serving.file.size());
      const std::string tag = GetParam() == Source::kHttp ? row.earlier->tag.value_or(row.serving.tag) : "";
      RecordStaged(staged_, {kRelease, size, tag});
      fetch.resume_release = kRelease;
    }
    Outcome outcome;
    LoopbackListener control;
    LoopbackListener data;
    std::thread server([&] {
      if (GetParam() == Source::kFtp) {
        ServeFtp(control, data, row.serving, outcome.exchange);
      } else {
        ServeHttp(control, row.serving, outcome.exchange);
      }
    });
    {
      TIdFTP client({.connect = 5s,
                     .reply = 5s,
                     .data_stall = 300ms,
                     .data_floor_bytes_per_second = 1000,
                     .data_floor_window = 400ms,
                     .transfer = 20s});
      client.LargestFile = row.largest;
      client.OnWork = [&outcome](TWorkMode, std::int32_t count) { outcome.work.push_back(count); };
      components::TProgressBar bar;
      std::unique_ptr<FileSource> source;
      if (GetParam() == Source::kFtp) {
        source = std::make_unique<FtpFileSource>(client, FtpDeployment{"127.0.0.1", control.Port(), settings_});
      } else {
        HttpFileDeployment files;
        files.base = *http::ParseFileBaseUrl("http://127.0.0.1:" + std::to_string(control.Port()) + "/updates/");
        files.settings_file = settings_;
        source = std::make_unique<HttpFileSource>(client, files);
      }
      try {
        outcome.kept = FetchFile(*source, client, bar, kRemote, staged_, fetch);
      } catch (const Exception& failure) {
        outcome.raised = failure.what();
      }
      outcome.bar_max = bar.Max();
      source.reset();
      client.Disconnect();  // the FTP server's session ends when the control connection closes
    }
    server.join();
    if (platform::FileExists(staged_)) outcome.staged = *platform::ReadWholeFile(staged_, 1 << 24);
    outcome.record_left = platform::FileExists(staged_ + kResumeRecordSuffix);
    return outcome;
  }

  TempFolder folder_;
  std::string settings_;
  const std::string staged_ = folder_ / kRemote;
};

std::vector<ContractRow> Rows() {
  const std::string file = FileBytes(3 * kBlock + kBlock / 2);
  const std::size_t size = file.size();
  using End = Serving::End;
  return {
      {.name = "whole: the bar's maximum is its size, one step per whole block",
       .serving = {.file = file}, .staged = size, .work = {32768, 65536, 98304}},
      {.name = "empty", .serving = {.file = ""}, .staged = 0},
      {.name = "absent: fails as a maximum of -1 does, nothing staged",
       .serving = {.absent = true}, .raised = "TProgressBar property out of range"},
      {.name = "cut after two blocks and a half: FTP's data had ended and stays whole, HTTP's whole blocks stay",
       .serving = {.file = file, .sent = 2 * kBlock + kBlock / 2, .end = End::kCut},
       .raised = "Connection Closed Gracefully.", .staged = 2 * kBlock + kBlock / 2, .work = {32768, 65536},
       .http_staged = std::optional<std::size_t>(2 * kBlock)},
      {.name = "stalls after a block and a half: the stall limit, one block stays",
       .serving = {.file = file, .sent = kBlock + kBlock / 2, .end = End::kStall},
       .raised = "Read Timeout", .staged = kBlock, .work = {32768}},
      {.name = "trickles below the floor: fails when a window closes",
       .serving = {.file = file, .sent = 0, .end = End::kTrickle}, .raised = "Read Timeout", .staged = 0},
      {.name = "longer than declared: FTP takes it all, HTTP its declared length",
       .serving = {.file = file, .declared = static_cast<std::int64_t>(kBlock)}, .staged = size,
       .work = {32768, 65536, 98304}, .http_staged = std::optional<std::size_t>(kBlock),
       .http_work = std::vector<std::int32_t>{32768}},
      {.name = "shorter than declared: FTP takes what came, HTTP is cut",
       .serving = {.file = file, .declared = static_cast<std::int64_t>(size + 100)}, .staged = size,
       .work = {32768, 65536, 98304}, .http_raised = "Connection Closed Gracefully.",
       .http_staged = std::optional<std::size_t>(3 * kBlock)},
      {.name = "over the cap: FTP cut at it, HTTP never reads the body",
       .serving = {.file = file}, .largest = static_cast<std::int64_t>(2 * kBlock + 10),
       .raised = "Data longer than 65546 bytes, the most a file may hold", .staged = 2 * kBlock,
       .work = {32768, 65536}, .http_staged = std::optional<std::optional<std::size_t>>(std::in_place, std::nullopt),
       .http_work = std::vector<std::int32_t>{}},
      {.name = "resume accepted: the rest appended, the counts going on from the staged bytes",
       .serving = {.file = file}, .earlier = EarlierStart{.staged = kBlock + 100}, .staged = size,
       .work = {65636, 98404}, .kept = true},
      {.name = "resume refused: fetched whole",
       .serving = {.file = file, .resumes = false}, .earlier = EarlierStart{.staged = kBlock + 100}, .staged = size,
       .work = {32768, 65536, 98304}},
      {.name = "resume mismatched (another size, another validator): fetched whole",
       .serving = {.file = file},
       .earlier = EarlierStart{.staged = kBlock + 100, .recorded_size = static_cast<std::int64_t>(size + 1),
                               .tag = "\"v0\""},
       .staged = size, .work = {32768, 65536, 98304}},
      {.name = "a cut resumed fetch keeps every byte that arrived, and its record",
       .serving = {.file = file, .sent = 2 * kBlock + 5, .end = End::kCut},
       .earlier = EarlierStart{.staged = kBlock}, .raised = "Connection Closed Gracefully.",
       .staged = 2 * kBlock + 5, .work = {65536}, .record_left = true},
      {.name = "a resumed fetch that stalls keeps every byte that arrived",
       .serving = {.file = file, .sent = 2 * kBlock + 5, .end = End::kStall},
       .earlier = EarlierStart{.staged = kBlock}, .raised = "Read Timeout", .staged = 2 * kBlock + 5,
       .work = {65536}, .record_left = true},
  };
}

TEST_P(FileSourceContract, EveryRowOnEverySource) {
  for (const ContractRow& row : Rows()) {
    SCOPED_TRACE(row.name);
    const Outcome outcome = Fetch(row);
    const bool http = GetParam() == Source::kHttp;
    EXPECT_EQ(outcome.raised, http && row.http_raised ? *row.http_raised : row.raised);
    const std::optional<std::size_t> staged = http && row.http_staged ? *row.http_staged : row.staged;
    ASSERT_EQ(outcome.staged.has_value(), staged.has_value());
    if (staged) {
      EXPECT_EQ(outcome.staged->size(), *staged);
      EXPECT_TRUE(*outcome.staged == row.serving.file.substr(0, *staged)) << "the file's own bytes, in order";
    }
    EXPECT_EQ(outcome.work, http && row.http_work ? *row.http_work : row.work);
    EXPECT_EQ(outcome.kept, row.kept);
    EXPECT_EQ(outcome.record_left, row.record_left);
    if (outcome.raised.empty() && !row.serving.absent) {
      EXPECT_EQ(outcome.bar_max, static_cast<std::int32_t>(row.serving.Declared()));
    }
  }
}

// Going on from staged bytes asks for the rest only where the record matches what the source
// gives now: REST over FTP, a range with If-Range over HTTP; the refusal and the mismatch fetch
// whole with the same request as a whole fetch's.
TEST_P(FileSourceContract, AsksForTheRestOnlyWhereTheRecordMatches) {
  const std::string file = FileBytes(2 * kBlock);
  const std::string rest = "REST " + std::to_string(kBlock);
  const ContractRow matching{.name = "matching", .serving = {.file = file}, .earlier = EarlierStart{.staged = kBlock}};
  const ContractRow mismatched{.name = "mismatched",
                               .serving = {.file = file},
                               .earlier = EarlierStart{.staged = kBlock,
                                                       .recorded_size = static_cast<std::int64_t>(file.size() + 1),
                                                       .tag = "\"v0\""}};
  const Outcome asked = Fetch(matching);
  const Outcome whole = Fetch(mismatched);
  if (GetParam() == Source::kFtp) {
    EXPECT_NE(std::find(asked.exchange.begin(), asked.exchange.end(), rest), asked.exchange.end());
    EXPECT_EQ(std::find(whole.exchange.begin(), whole.exchange.end(), rest), whole.exchange.end()) << "no REST";
  } else {
    ASSERT_EQ(asked.exchange.size(), 1u);
    EXPECT_NE(asked.exchange[0].find("\r\nRange: bytes=32768-\r\nIf-Range: \"v1\"\r\n"), std::string::npos);
    ASSERT_EQ(whole.exchange.size(), 1u);
    EXPECT_NE(whole.exchange[0].find("\r\nIf-Range: \"v0\"\r\n"), std::string::npos) << "the server answers 200";
  }
}

INSTANTIATE_TEST_SUITE_P(Sources, FileSourceContract, ::testing::Values(Source::kFtp, Source::kHttp),
                         [](const ::testing::TestParamInfo<Source>& info) {
                           return info.param == Source::kFtp ? std::string("Ftp") : std::string("Http");
                         });

}  // namespace
}  // namespace corvane::service
