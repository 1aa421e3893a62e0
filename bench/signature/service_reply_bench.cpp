// What checking a signed service reply costs the launcher: reading the X-Corvane-Signature
// header from the reply's header lines and verifying the Ed25519 signature over the request
// target and the body. A signed update reply is a couple of hundred bytes; the largest body a
// reply may have (1 MiB) is measured beside it. One check should take well under a millisecond.
// The key pair comes from a fixed seed.

#include <sodium.h>

#include <array>
#include <cstdint>
#include <cstdlib>
#include <string>
#include <utility>
#include <vector>

#include <benchmark/benchmark.h>

#include "service/http/http_response.h"
#include "service/signature/service_reply_signature.h"

namespace {

namespace minisign = corvane::service::minisign;
using corvane::service::CheckServiceReply;
using corvane::service::ReadServiceSignatureHeader;
using corvane::service::ServiceNonce;
using corvane::service::ServiceProofReading;
using corvane::service::ServiceReplyCheck;
using corvane::service::ServiceRequestTarget;

struct SignedReply {
  minisign::PublicKey key;
  std::string target;
  std::string body;
  std::vector<std::pair<std::string, std::string>> headers;
};

SignedReply MakeReply(std::string body) {
  if (sodium_init() < 0) std::abort();
  SignedReply reply;
  std::array<unsigned char, crypto_sign_SEEDBYTES> seed;
  seed.fill(0x5A);
  std::array<unsigned char, crypto_sign_SECRETKEYBYTES> secret;
  reply.key.key_id = {0x7B, 0xDE, 0x92, 0x58, 0x7B, 0x36, 0xCD, 0xAF};
  crypto_sign_seed_keypair(reply.key.key.data(), secret.data(), seed.data());
  ServiceNonce nonce;
  nonce.fill(0xC3);
  reply.target = ServiceRequestTarget("/external/update.php?sistema=M", nonce);
  reply.body = std::move(body);
  const std::string message = corvane::service::ServiceSignedMessage(reply.target, reply.body);
  minisign::SignatureBytes signature;
  crypto_sign_detached(signature.data(), nullptr, reinterpret_cast<const unsigned char*>(message.data()),
                       message.size(), secret.data());
  reply.headers = {{"Date", "Mon, 25 Mar 2024 14:07:33 GMT"},
                   {"Content-Type", "text/plain; charset=windows-1252"},
                   {"Content-Length", std::to_string(reply.body.size())},
                   {"X-Corvane-Signature", minisign::KeyIdFullText(reply.key.key_id) + ":" +
                                               minisign::EncodeBase64(signature.data(), signature.size())}};
  return reply;
}

void CheckReply(benchmark::State& state, const SignedReply& reply) {
  for (auto _ : state) {
    const ServiceProofReading reading = ReadServiceSignatureHeader(reply.headers);
    const ServiceReplyCheck check = CheckServiceReply(reply.key, reply.target, reply.body, *reading.proof);
    if (check != ServiceReplyCheck::kValid) state.SkipWithError("the reply did not verify");
    benchmark::DoNotOptimize(check);
  }
  state.SetBytesProcessed(static_cast<std::int64_t>(state.iterations() * reply.body.size()));
}

void BM_CheckSignedUpdateReply(benchmark::State& state) {
  static const SignedReply reply = MakeReply("#,2.4.1.7,$0BADF00D," + std::string(64, 'a') + "," +
                                             std::string(64, 'b') + "\r\n");
  CheckReply(state, reply);
}

void BM_CheckLargestReplyBody(benchmark::State& state) {
  static const SignedReply reply = MakeReply(std::string(corvane::service::http::kMaxBodyLength, '#'));
  CheckReply(state, reply);
}

BENCHMARK(BM_CheckSignedUpdateReply)->Unit(benchmark::kMicrosecond);
BENCHMARK(BM_CheckLargestReplyBody)->Unit(benchmark::kMicrosecond);

}  // namespace

BENCHMARK_MAIN();
