// Reads arbitrary bytes as a reply's header lines ("name:value", one a line) and as one
// X-Corvane-Signature value, and checks what every accepted input must keep: exactly one header
// of that name, a proof that reads back from its own text, and a verdict either way with a text.
#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "platform/ascii.h"
#include "service/signature/service_reply_signature.h"

namespace {

namespace service = corvane::service;
namespace minisign = corvane::service::minisign;

void Require(bool condition) {
  if (!condition) std::abort();
}

std::vector<std::pair<std::string, std::string>> HeaderLines(std::string_view input) {
  std::vector<std::pair<std::string, std::string>> headers;
  while (!input.empty()) {
    const std::size_t end = std::min(input.find('\n'), input.size());
    const std::string_view line = input.substr(0, end);
    input.remove_prefix(std::min(end + 1, input.size()));
    const std::size_t colon = line.find(':');
    if (colon == std::string_view::npos) continue;
    headers.emplace_back(line.substr(0, colon), line.substr(colon + 1));
  }
  return headers;
}

std::string ValueOf(const service::ServiceReplyProof& proof) {
  return minisign::KeyIdFullText(proof.key_id) + ":" +
         minisign::EncodeBase64(proof.signature.data(), proof.signature.size());
}

void CheckReading(const service::ServiceProofReading& reading) {
  Require(reading.proof.has_value() == (reading.refusal == service::ServiceReplyCheck::kValid));
  Require(service::ServiceReplyCheckText(reading.refusal)[0] != '\0');
  if (!reading.proof) return;
  const service::ServiceProofReading again = service::ReadServiceSignatureValue(ValueOf(*reading.proof));
  Require(again.proof && again.proof->key_id == reading.proof->key_id &&
          again.proof->signature == reading.proof->signature);
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  // Exact-size copy: any read past the end is a heap overflow the sanitizer sees.
  const std::string input(reinterpret_cast<const char*>(data), size);

  const service::ServiceProofReading value_reading = service::ReadServiceSignatureValue(input);
  CheckReading(value_reading);
  if (value_reading.proof) {
    // A value read is the proof's own text, but for the blanks around it and the key id's case.
    const std::string_view trimmed = corvane::platform::TrimBlanks(input);
    const std::string rebuilt = ValueOf(*value_reading.proof);
    Require(corvane::platform::EqualsIgnoringCase(trimmed.substr(0, 16), rebuilt.substr(0, 16)) &&
            trimmed.substr(16) == rebuilt.substr(16));
  }

  const std::vector<std::pair<std::string, std::string>> headers = HeaderLines(input);
  const service::ServiceProofReading header_reading = service::ReadServiceSignatureHeader(headers);
  CheckReading(header_reading);
  std::size_t named = 0;
  for (const auto& header : headers) {
    named += corvane::platform::EqualsIgnoringCase(header.first, service::kServiceSignatureHeader) ? 1 : 0;
  }
  Require((named == 0) == (header_reading.refusal == service::ServiceReplyCheck::kSignatureMissing));
  Require((named > 1) == (header_reading.refusal == service::ServiceReplyCheck::kSignatureRepeated));

  if (header_reading.proof) {
    // Whatever a proof holds, the check reaches a verdict over any target and body.
    minisign::PublicKey key;
    key.key_id = header_reading.proof->key_id;
    const service::ServiceReplyCheck check = service::CheckServiceReply(key, input, input, *header_reading.proof);
    Require(service::ServiceReplyCheckText(check)[0] != '\0');
  }
  return 0;
}
