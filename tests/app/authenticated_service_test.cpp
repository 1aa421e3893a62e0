// A whole run of a launcher with the service's public key, by rows: a service that signs each
// reply over the request it answers, as the reference kit does, and a path between that
// rewrites, strips, repeats or replays what it sends. What the launcher sends, installs, shows
// and does to the clock.
#include <gtest/gtest.h>
#include <sodium.h>

#include <array>
#include <functional>
#include <regex>
#include <set>
#include <stdexcept>

#include "app/Application.h"
#include "app/Unit1.h"
#include "app/clock_phase.h"
#include "app/update_phase.h"
#include "app_fixture.h"
#include "platform/headless/headless_ui.h"
#include "platform/process.h"
#include "service/reply_items.h"
#include "service/signature/minisign_format.h"
#include "service/signature/service_reply_signature.h"

namespace corvane::app::testing {
namespace {

using platform::headless::HeadlessApplication;
using platform::headless::RunEnd;
using Headers = std::vector<std::pair<std::string, std::string>>;

const std::string kLibrary = "client library";
const std::string kProduct = "MZ product";
const std::string kOldProduct = "MZ old product";
const std::string kFailureLine =
    "message\tAtualizador\tFalha ao atualizar o sistema.\\rTente inicializar o sistema novamente.";
const std::string kClockBody = "#,26/03/2024,12:00:00\r\n";
const std::string kClockSetLine = "setclock\t2024-03-26 12:00:00.000\t2";

service::Sha256Digest Sha256Of(const std::string& bytes) {
  service::Sha256Digest digest;
  crypto_hash_sha256(digest.data(), reinterpret_cast<const unsigned char*>(bytes.data()), bytes.size());
  return digest;
}

// A service key pair from a fixed seed, with the key id minisign would have given it.
class ServiceKey {
 public:
  ServiceKey(std::uint8_t seed_fill, const service::minisign::KeyId& key_id) : key_id_(key_id) {
    if (sodium_init() < 0) throw std::runtime_error("libsodium cannot start");
    std::array<unsigned char, crypto_sign_SEEDBYTES> seed;
    seed.fill(seed_fill);
    crypto_sign_seed_keypair(public_key_.data(), secret_key_.data(), seed.data());
  }

  // The second line of the key's minisign .pub: "Ed", the key id, the key.
  std::string PublicKeyLine() const {
    std::vector<std::uint8_t> blob = {'E', 'd'};
    blob.insert(blob.end(), key_id_.begin(), key_id_.end());
    blob.insert(blob.end(), public_key_.begin(), public_key_.end());
    return service::minisign::EncodeBase64(blob.data(), blob.size());
  }

  // The header value the service sends with body in answer to target.
  std::string HeaderValue(const std::string& target, const std::string& body) const {
    const std::string message = service::ServiceSignedMessage(target, body);
    std::array<std::uint8_t, crypto_sign_BYTES> signature;
    crypto_sign_detached(signature.data(), nullptr, reinterpret_cast<const unsigned char*>(message.data()),
                         message.size(), secret_key_.data());
    return service::minisign::KeyIdFullText(key_id_) + ":" +
           service::minisign::EncodeBase64(signature.data(), signature.size());
  }

 private:
  service::minisign::KeyId key_id_;
  std::array<unsigned char, crypto_sign_PUBLICKEYBYTES> public_key_{};
  std::array<unsigned char, crypto_sign_SECRETKEYBYTES> secret_key_{};
};

constexpr service::minisign::KeyId kServiceKeyId = {0x11, 0x22, 0x33, 0x44, 0x55, 0x66, 0x77, 0x88};
constexpr service::minisign::KeyId kOtherKeyId = {0x88, 0x77, 0x66, 0x55, 0x44, 0x33, 0x22, 0x11};
const ServiceKey& TheServiceKey() {
  static const ServiceKey key(0x5A, kServiceKeyId);
  return key;
}

// A target as the launcher sends it, for a nonce of its own: what a reply recorded earlier was
// signed over.
std::string EarlierTarget(const std::string& path) {
  service::ServiceNonce nonce;
  nonce.fill(0x42);
  return service::ServiceRequestTarget(path, nonce);
}

std::string PathOf(const std::string& target) { return target.substr(0, target.rfind("n=") - 1); }
std::string NonceTextOf(const std::string& target) { return target.substr(target.rfind("n=") + 2); }

// What the path between the service and the launcher does to one reply: given the target the
// launcher sent and the service's honest reply to it, what reaches the launcher.
using Tamper = std::function<service::ServiceReply(const std::string& target, service::ServiceReply honest)>;

service::ServiceReply Untouched(const std::string&, service::ServiceReply honest) { return honest; }

struct TamperRow {
  const char* name;
  Tamper update = Untouched;
  Tamper clock = Untouched;
  // The update reply's SHA-256 items, as the service writes them (the files' own by default).
  std::function<std::string(const service::UpdateReply&, const service::UpdateFileDigests&)> update_body =
      [](const service::UpdateReply& reply, const service::UpdateFileDigests& digests) {
        return service::UpdateReplyText(reply, digests);
      };
  bool update_refused = false;  // the message shown, nothing installed
  bool library_installed = true;
  bool product_installed = true;
  bool clock_set = true;
};

void PrintTo(const TamperRow& row, std::ostream* out) { *out << row.name; }

service::ServiceReply FlipBodyBit(const std::string&, service::ServiceReply reply) {
  reply.body[3] = static_cast<char>(reply.body[3] ^ 0x01);
  return reply;
}
service::ServiceReply StripHeader(const std::string&, service::ServiceReply reply) {
  reply.headers.clear();
  return reply;
}
service::ServiceReply RepeatHeader(const std::string&, service::ServiceReply reply) {
  reply.headers.push_back(reply.headers.front());
  return reply;
}
service::ServiceReply TruncateHeader(const std::string&, service::ServiceReply reply) {
  std::string& value = reply.headers.front().second;
  value.resize(value.size() - 4);
  return reply;
}
service::ServiceReply OversizeHeader(const std::string&, service::ServiceReply reply) {
  reply.headers.front().second += std::string(service::kServiceSignatureValueLimit, '=');
  return reply;
}
// The same proof under another key id.
service::ServiceReply OtherKeyId(const std::string&, service::ServiceReply reply) {
  std::string& value = reply.headers.front().second;
  value = service::minisign::KeyIdFullText(kOtherKeyId) + value.substr(value.find(':'));
  return reply;
}
// Signed over the same body by another key of the same id.
service::ServiceReply OtherKey(const std::string& target, service::ServiceReply reply) {
  static const ServiceKey other(0xA5, kServiceKeyId);
  reply.headers = {{"X-Corvane-Signature", other.HeaderValue(target, reply.body)}};
  return reply;
}
// A reply the service gave to the same request sent earlier, with another nonce.
service::ServiceReply Replayed(const std::string& target, service::ServiceReply reply) {
  reply.headers = {{"X-Corvane-Signature", TheServiceKey().HeaderValue(EarlierTarget(PathOf(target)), reply.body)}};
  return reply;
}
// The clock's reply, signed over the clock request with the update request's nonce, served
// to the update request.
service::ServiceReply ClockReplyForTheUpdate(const std::string& target, service::ServiceReply) {
  const std::string signed_target = std::string(kClockRequestTarget) + "?n=" + NonceTextOf(target);
  return {kClockBody, {{"X-Corvane-Signature", TheServiceKey().HeaderValue(signed_target, kClockBody)}}};
}
// The update's own body, signed over the clock request with the same nonce.
service::ServiceReply SignedForTheClockRequest(const std::string& target, service::ServiceReply reply) {
  const std::string signed_target = std::string(kClockRequestTarget) + "?n=" + NonceTextOf(target);
  reply.headers = {{"X-Corvane-Signature", TheServiceKey().HeaderValue(signed_target, reply.body)}};
  return reply;
}
// An update reply, signed over the update request with the clock request's nonce, served to
// the clock request.
service::ServiceReply UpdateReplyForTheClock(const std::string& target, service::ServiceReply) {
  const std::string signed_target = std::string(kUpdateRequestTarget) + "&n=" + NonceTextOf(target);
  const std::string body = "#,26/03/2024,12:00:00,1\r\n";
  return {body, {{"X-Corvane-Signature", TheServiceKey().HeaderValue(signed_target, body)}}};
}
// A clock reply rewritten to another day, the service's header kept.
service::ServiceReply OtherDay(const std::string&, service::ServiceReply reply) {
  reply.body = "#,01/01/2031,00:00:00\r\n";
  return reply;
}

std::string WrongDigest(service::Sha256Digest digest) {
  digest[31] = static_cast<std::uint8_t>(digest[31] ^ 0x80);
  return service::Sha256Text(digest);
}

std::vector<TamperRow> Rows() {
  const TamperRow refused = {.name = "", .update_refused = true, .library_installed = false, .product_installed = false};
  auto update_refused = [&](const char* name, Tamper tamper) {
    TamperRow row = refused;
    row.name = name;
    row.update = std::move(tamper);
    return row;
  };
  auto clock_ignored = [](const char* name, Tamper tamper) {
    return TamperRow{.name = name, .clock = std::move(tamper), .clock_set = false};
  };
  return {
      {.name = "signed replies: installed and the clock set"},
      update_refused("update: a body bit flipped", FlipBodyBit),
      update_refused("update: signature header missing", StripHeader),
      update_refused("update: signature header twice", RepeatHeader),
      update_refused("update: another key id", OtherKeyId),
      update_refused("update: another key of the same id", OtherKey),
      update_refused("update: recorded for an earlier nonce", Replayed),
      update_refused("update: the clock reply with its signature", ClockReplyForTheUpdate),
      update_refused("update: signed over the clock request", SignedForTheClockRequest),
      update_refused("update: header value truncated", TruncateHeader),
      update_refused("update: header value oversized", OversizeHeader),
      {.name = "update: signed without the files' SHA-256",
       .update_body = [](const service::UpdateReply& reply,
                         const service::UpdateFileDigests&) { return service::UpdateReplyText(reply); },
       .update_refused = true, .library_installed = false, .product_installed = false},
      // A file that does not match its SHA-256 is left out as one whose checksum does not match.
      {.name = "update: the product's SHA-256 wrong",
       .update_body =
           [](const service::UpdateReply& reply, const service::UpdateFileDigests& digests) {
             return "#," + reply.version + "," + reply.checksum + "," + WrongDigest(digests.product) + "," +
                    service::Sha256Text(digests.library) + "\r\n";
           },
       .product_installed = false},
      {.name = "update: the library's SHA-256 wrong",
       .update_body =
           [](const service::UpdateReply& reply, const service::UpdateFileDigests& digests) {
             return "#," + reply.version + "," + reply.checksum + "," + service::Sha256Text(digests.product) + "," +
                    WrongDigest(digests.library) + "\r\n";
           },
       .library_installed = false},
      clock_ignored("clock: rewritten to another day", OtherDay),
      clock_ignored("clock: a body bit flipped", FlipBodyBit),
      clock_ignored("clock: signature header missing", StripHeader),
      clock_ignored("clock: recorded for an earlier nonce", Replayed),
      clock_ignored("clock: the update reply with its signature", UpdateReplyForTheClock),
  };
}

// One run of a launcher with the service key, its product installed, against the service.
struct SignedRun {
  SignedRun() : deployment(TestDeployment(root / "corvane")) {
    deployment.library_crc32 = Crc32Of(kLibrary);
    deployment.service_public_key = TheServiceKey().PublicKeyLine();
    std::filesystem::create_directories(deployment.StagingDir());
    WriteWhole(deployment.InstalledFile(kProductFileName), kOldProduct);
    services->remote_files["libmySQL.dll"] = kLibrary;
    services->remote_files["corvane.exe"] = kProduct;
    services->installed_version = "1.0.0.0";
  }

  // The service answers each request with its body, signed over the target sent; the row's
  // tampering says what reaches the launcher.
  void Serve(const TamperRow& row) {
    const service::UpdateReply update{"1.0.1.0", SignedDecimal(Crc32Of(kProduct))};
    const std::string update_body = row.update_body(update, {Sha256Of(kProduct), Sha256Of(kLibrary)});
    services->serve_reply = [=](const std::string& target) {
      const bool is_update = target.rfind(kUpdateRequestTarget, 0) == 0;
      const std::string& body = is_update ? update_body : kClockBody;
      service::ServiceReply honest{body, {{"X-Corvane-Signature", TheServiceKey().HeaderValue(target, body)}}};
      return (is_update ? row.update : row.clock)(target, honest);
    };
  }

  RunEnd Run() {
    auto native = std::make_unique<HeadlessApplication>();
    HeadlessApplication* ui = native.get();
    application.Initialize(RecordingToolkit(std::move(native), effects), TestEnvironment(deployment, effects, services));
    TForm1* form = nullptr;
    application.CreateForm(form);
    application.Run();
    const RunEnd end = ui->Ended();
    application.Shutdown();
    return end;
  }

  std::vector<std::string> Targets() const {
    std::vector<std::string> targets;
    for (const std::string& call : services->calls) {
      if (call.rfind("reply ", 0) == 0) targets.push_back(call.substr(6));
    }
    return targets;
  }

  TempFolder root;
  Deployment deployment;
  std::shared_ptr<FakeServices> services = std::make_shared<FakeServices>();
  std::shared_ptr<RecordingEffects> effects = std::make_shared<RecordingEffects>();
  TApplication application;
};

class AuthenticatedServiceTest : public ::testing::TestWithParam<TamperRow> {};

TEST_P(AuthenticatedServiceTest, OnlyRepliesSignedForTheirRequestCount) {
  const TamperRow& row = GetParam();
  SignedRun run;
  const Deployment& deployment = run.deployment;
  run.Serve(row);
  EXPECT_EQ(run.Run(), RunEnd::kTerminated);

  std::vector<std::string> expected_journal;
  if (row.update_refused) expected_journal.push_back(kFailureLine);
  if (row.clock_set) expected_journal.push_back(kClockSetLine);
  expected_journal.push_back("exec\t" + EscapeJournalText(deployment.InstalledFile(kProductFileName)) + "\t3");
  expected_journal.push_back("exit\t0");
  EXPECT_EQ(run.effects->journal, expected_journal) << "the product still starts";

  EXPECT_EQ(ReadWhole(deployment.InstalledFile(kProductFileName)), row.product_installed ? kProduct : kOldProduct);
  EXPECT_EQ(platform::FileExists(deployment.InstalledFile(kLibraryFileName)), row.library_installed);
  if (row.update_refused) {
    EXPECT_EQ(run.services->Fetches(), std::vector<std::string>{}) << "nothing is fetched on a refused reply";
  }
}

INSTANTIATE_TEST_SUITE_P(Rows, AuthenticatedServiceTest, ::testing::ValuesIn(Rows()), RowTestName<TamperRow>);

// Each request carries a nonce of 32 random bytes as its last parameter, a fresh one each time.
TEST(AuthenticatedServiceRequests, EachCarriesAFreshNonce) {
  const std::regex update_form(R"(/external/update\.php\?sistema=M&n=[A-Za-z0-9_-]{43})");
  const std::regex clock_form(R"(/external/relogio\.php\?n=[A-Za-z0-9_-]{43})");
  std::set<std::string> nonces;
  for (int start = 0; start < 2; ++start) {
    SignedRun run;
    run.Serve(TamperRow{.name = "honest"});
    run.Run();
    const std::vector<std::string> targets = run.Targets();
    ASSERT_EQ(targets.size(), 2u);
    EXPECT_TRUE(std::regex_match(targets[0], update_form)) << targets[0];
    EXPECT_TRUE(std::regex_match(targets[1], clock_form)) << targets[1];
    for (const std::string& target : targets) nonces.insert(NonceTextOf(target));
  }
  EXPECT_EQ(nonces.size(), 4u) << "no nonce is sent twice";
}

// Without a service key, the requests are the plain ones and a signature header is ignored.
TEST(AuthenticatedServiceRequests, WithoutAKeyTheExchangeIsThePlainOne) {
  TempFolder root;
  Deployment deployment = TestDeployment(root / "corvane");
  deployment.library_crc32 = Crc32Of(kLibrary);
  std::filesystem::create_directories(deployment.StagingDir());
  auto services = std::make_shared<FakeServices>();
  services->remote_files["libmySQL.dll"] = kLibrary;
  services->remote_files["corvane.exe"] = kProduct;
  services->serve_reply = [](const std::string& target) {
    const std::string body = target == kUpdateRequestTarget ? "#,1.0.1.0," + SignedDecimal(Crc32Of(kProduct)) + ",x"
                                                            : kClockBody;
    return service::ServiceReply{body, {{"X-Corvane-Signature", "not:a signature"}}};
  };
  auto effects = std::make_shared<RecordingEffects>();
  TApplication application;
  application.Initialize(RecordingToolkit(std::make_unique<HeadlessApplication>(), effects),
                         TestEnvironment(deployment, effects, services));
  TForm1* form = nullptr;
  application.CreateForm(form);
  application.Run();
  application.Shutdown();

  EXPECT_EQ(services->calls.front(), std::string("reply ") + kUpdateRequestTarget);
  EXPECT_EQ(services->calls.back(), std::string("reply ") + kClockRequestTarget);
  EXPECT_EQ(ReadWhole(deployment.InstalledFile(kProductFileName)), kProduct) << "items past the third are ignored";
  EXPECT_EQ(effects->Lines("setclock"), std::vector<std::string>{kClockSetLine});
}

}  // namespace
}  // namespace corvane::app::testing
