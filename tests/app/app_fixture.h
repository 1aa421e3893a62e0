// Stand-ins for the launcher's surroundings: service calls served from tables in memory with
// the files written for real into a private install folder, and effects recorded as the lines
// of the test-hooks journal.
#pragma once

#include <algorithm>
#include <cctype>
#include <cstdint>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <functional>
#include <map>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "app/effects/journal_effects.h"
#include "app/environment.h"
#include "platform/errors.h"
#include "platform/filesystem.h"
#include "platform/headless/headless_ui.h"
#include "platform/ui.h"
#include "support/CRC.h"
#include "tests/common/test_files.h"

namespace corvane::app::testing {

inline std::uint32_t Crc32Of(const std::string& bytes) {
  return ~support::UpdateCRC32(0xFFFFFFFFu, bytes.data(), bytes.size());
}

// The checksum field as the service writes a CRC-32 below 2^31, or as its negative twin.
inline std::string SignedDecimal(std::uint32_t crc) { return std::to_string(static_cast<std::int32_t>(crc)); }

using corvane::testing::ReadWhole;
using corvane::testing::TempFolder;

inline void WriteWhole(const std::string& path, const std::string& bytes) {
  std::ofstream(path, std::ios::binary) << bytes;
}

// Service replies by request target (a missing target fails like a refused connection) and
// remote files by name (a missing one fails like the FTP server's 550 to SIZE). A fetch writes
// the file to the staged path as the real client does (a fresh file renamed over the name,
// never through what stands there), failing when the folder is missing.
//
// A fetch asked to go on from staged bytes (a build that resumes transfers) takes the next of
// its name's outcomes (whether it went on from staged bytes, and the bytes it leaves staged);
// with none left, it is a whole fetch of the served file.
class FakeServices : public UpdateServices {
 public:
  struct Outcome {
    bool resumed;
    std::string staged;
  };
  std::map<std::string, std::string> replies;
  // Serves every service request in place of the table when set: the reply to the target as
  // the launcher sent it (nonce included), its headers too.
  std::function<service::ServiceReply(const std::string& target)> serve_reply;
  std::map<std::string, std::string> remote_files;
  std::map<std::string, std::vector<Outcome>> outcomes;
  std::string installed_version;  // what the installed executable reports, when it exists
  std::vector<std::string> calls;  // "reply <target>", "fetch <name>", "version"
  // Called as a fetch begins, before the staged file is written, and after it was written.
  std::function<void(const std::string& remote_name)> before_fetch;
  std::function<void(const std::string& remote_name)> during_fetch;
  // What was left of the update phase's budget at each network call; nullopt: none was given.
  std::vector<std::optional<std::chrono::milliseconds>> budget_left_at_calls;
  // What was left of the data time each fetch was given; nullopt: none was given. Each fetch
  // spends data_time_per_fetch of it, as a transfer of that length would.
  std::vector<std::optional<std::chrono::milliseconds>> data_time_left_at_fetches;
  std::chrono::milliseconds data_time_per_fetch{0};
  std::vector<std::string> releases;  // what each fetch was asked to go on for
  // The cap each fetch was given, and whether it was held to its declared size.
  std::vector<std::pair<std::int64_t, bool>> caps_at_fetches;

  service::ServiceReply FetchServiceReply(const std::string& target, platform::Deadline* budget) override {
    calls.push_back("reply " + target);
    RecordBudget(budget);
    if (serve_reply) return serve_reply(target);
    auto reply = replies.find(target);
    if (reply == replies.end()) throw ESocketError(10061, "Connection refused.");
    return {reply->second, {}};
  }
  bool FetchUpdateFile(const std::string& remote_name, const std::string& staged_path,
                       const service::FileFetch& fetch) override {
    calls.push_back("fetch " + remote_name);
    RecordBudget(fetch.time.budget);
    platform::TimeAllowance* data_time = fetch.time.file_transfer;
    data_time_left_at_fetches.push_back(data_time != nullptr ? std::optional(data_time->Left()) : std::nullopt);
    if (data_time != nullptr) data_time->Spend(data_time_per_fetch);
    if (fetch.resume_release) releases.push_back(*fetch.resume_release);
    caps_at_fetches.emplace_back(fetch.largest, fetch.held_to_declared_size);
    if (before_fetch) before_fetch(remote_name);
    std::vector<Outcome>& queue = outcomes[remote_name];
    if (fetch.resume_release && !queue.empty()) {
      const Outcome outcome = queue.front();
      queue.erase(queue.begin());
      Stage(staged_path, outcome.staged);
      return outcome.resumed;
    }
    auto file = remote_files.find(remote_name);
    if (file == remote_files.end()) throw EInvalidOperation("TProgressBar property out of range");
    Stage(staged_path, file->second);
    if (during_fetch) during_fetch(remote_name);
    return false;
  }
  std::string GetFileVersionText(const std::string& path) override {
    calls.push_back("version");
    return platform::FileExists(path) ? installed_version : std::string();
  }

  std::vector<std::string> Fetches() const {
    std::vector<std::string> fetches;
    for (const std::string& call : calls) {
      if (call.rfind("fetch ", 0) == 0) fetches.push_back(call.substr(6));
    }
    return fetches;
  }

 private:
  void RecordBudget(const platform::Deadline* budget) {
    budget_left_at_calls.push_back(budget != nullptr ? std::optional(budget->Left()) : std::nullopt);
  }
  static void Stage(const std::string& staged_path, const std::string& bytes) {
    platform::File out = platform::File::CreateExclusive(staged_path);
    out.WriteAll(bytes.data(), bytes.size());
    out.Close();
  }
};

inline platform::SystemTime At(int year, int month, int day, int hour, int minute, int second, int ms) {
  platform::SystemTime time;
  time.wYear = static_cast<std::uint16_t>(year);
  time.wMonth = static_cast<std::uint16_t>(month);
  time.wDay = static_cast<std::uint16_t>(day);
  time.wHour = static_cast<std::uint16_t>(hour);
  time.wMinute = static_cast<std::uint16_t>(minute);
  time.wSecond = static_cast<std::uint16_t>(second);
  time.wMilliseconds = static_cast<std::uint16_t>(ms);
  return time;
}

// Effects and the run recorded as the lines of the test-hooks journal, kept in memory. The
// local clock gives its readings in order and then keeps giving the last one.
class RecordingEffects : public JournalEffects, public LocalClock {
 public:
  RecordingEffects() : JournalEffects([this](const std::string& line) { journal.push_back(line); }) {}

  std::vector<std::string> journal;
  std::vector<platform::SystemTime> clock_readings{At(2024, 3, 25, 12, 0, 0, 0)};
  int clock_reads = 0;
  int current_year = 2024;

  platform::SystemTime ReadLocalClock() override {
    const std::size_t index = std::min<std::size_t>(static_cast<std::size_t>(clock_reads), clock_readings.size() - 1);
    ++clock_reads;
    return clock_readings[index];
  }
  int CurrentYear() override { return current_year; }

  std::vector<std::string> Lines(const std::string& kind) const {
    std::vector<std::string> lines;
    for (const std::string& line : journal) {
      if (line.rfind(kind + "\t", 0) == 0) lines.push_back(line);
    }
    return lines;
  }
};

// The headless toolkit with its message boxes also recorded in the journal, as a test-hooks
// launcher records them; the headless toolkit still shows them.
inline std::unique_ptr<platform::NativeApplication> RecordingToolkit(
    std::unique_ptr<platform::headless::HeadlessApplication> headless, std::shared_ptr<RecordingEffects> effects) {
  platform::headless::HeadlessApplication* shown = headless.get();
  return std::make_unique<MessageBoxInterceptor>(
      std::move(headless), [shown, effects](const std::string& caption, const std::string& text) {
        effects->Message(caption, text);
        shown->ShowMessage(caption, text);
      });
}

// Brazilian regional settings: day first, "/" between date numbers, ":" in times.
inline platform::RegionalSettings BrazilianSettings() {
  platform::RegionalSettings settings;
  settings.short_date_format = "dd/MM/yyyy";
  settings.date_separator = '/';
  settings.time_separator = ':';
  settings.decimal_separator = ',';
  settings.am_text = "";
  settings.pm_text = "";
  return settings;
}

// A parameterised test's name from its row's name: letters and digits kept, the rest '_'.
template <typename Row>
std::string RowTestName(const ::testing::TestParamInfo<Row>& info) {
  std::string name;
  for (const char c : std::string(info.param.name)) name += std::isalnum(static_cast<unsigned char>(c)) ? c : '_';
  return name;
}

// A file made with minisign for the signature tests (tests/service/signature): throw-away keys,
// a product and a library, and their signatures.
inline std::string SignatureFixture(const std::string& name) {
  return ReadWhole(std::string(CORVANE_SIGNATURE_FIXTURE_DIR) + "/" + name);
}

// The base64 line of one of those public key files.
inline std::string SignaturePublicKey(const std::string& file = "key.pub") {
  const std::string text = SignatureFixture(file);
  const std::size_t begin = text.find('\n') + 1;
  return text.substr(begin, text.find('\n', begin) - begin);
}

inline Deployment TestDeployment(const std::string& install_dir) {
  Deployment deployment;
  deployment.service_host = "127.0.0.1";
  deployment.ftp_host = "127.0.0.1";
  deployment.install_dir = install_dir;
  deployment.path_separator = "/";
  // Far above what a test's update phase takes; the tests of the budget set their own.
  deployment.limits.update_phase_budget = std::chrono::minutes(1);
  deployment.limits.ftp_transfer = std::chrono::hours(1);
  return deployment;
}

// A byte of bytes with its lowest bit flipped.
inline std::string FlipByte(std::string bytes, std::size_t at) {
  bytes[at] = static_cast<char>(bytes[at] ^ 0x01);
  return bytes;
}

// Every file a signed build fetches, in order.
inline const std::vector<std::string> kAllFetches = {"libmySQL.dll", "libmySQL.dll.minisig", "corvane.exe",
                                                     "corvane.exe.minisig"};

// A signed build's deployment, its staging folder made, and the server holding the files and
// signatures minisign made.
inline Deployment ServeSigned(const TempFolder& root, FakeServices& services) {
  Deployment deployment = TestDeployment(root / "corvane");
  deployment.update_public_key = SignaturePublicKey();
  std::filesystem::create_directories(deployment.StagingDir());
  for (const std::string& name : kAllFetches) services.remote_files[name] = SignatureFixture(name);
  return deployment;
}

// The test program's wiring: recording effects that also observe the run, the service tables,
// Brazilian regional settings.
inline Environment TestEnvironment(const Deployment& deployment, std::shared_ptr<RecordingEffects> effects,
                                   std::shared_ptr<FakeServices> services) {
  Environment environment;
  environment.deployment = deployment;
  environment.effects = effects;
  environment.local_clock = effects;
  environment.observer = effects;
  environment.read_regional_settings = BrazilianSettings;
  environment.executable_path = [] { return std::string("Atualizador"); };
  environment.update_services = services;
  return environment;
}

}  // namespace corvane::app::testing
