/*
 * Ties a web service's reply to the request that asked for it: a nonce goes into the request
 * target, and the reply's signature is checked over that target and the body. The caller must keep
 * the target it sent, since the signed bytes are rebuilt from it. Reading a proof and checking it
 * are separate steps: from the readers, kValid means only well formed, and CheckServiceReply alone
 * says that a signature verifies.
 */
#include "service/signature/service_reply_signature.h"

#include <sodium.h>

#include <algorithm>
#include <cstdlib>

#include "platform/ascii.h"

namespace corvane::service {
namespace {

constexpr char kKeyIdSeparator = ':';

ServiceProofReading Refused(ServiceReplyCheck refusal) { return {std::nullopt, refusal}; }

}  // namespace

ServiceNonce MakeServiceNonce() {
  // Without a random source no nonce can be made at all; libsodium's own answer to that is to
  // end the process, as randombytes_buf would do next.
  if (sodium_init() < 0) std::abort();
  ServiceNonce nonce;
  randombytes_buf(nonce.data(), nonce.size());
  return nonce;
}

std::string ServiceRequestTarget(std::string_view path_and_query, const ServiceNonce& nonce) {
  // A '?' anywhere means the query has begun, so the nonce joins it with '&'. Its 32 bytes become
  // 43 characters: 40 for ten groups of three and 3 for the last two bytes.
  const char joint = path_and_query.find('?') == std::string_view::npos ? '?' : '&';
  return std::string(path_and_query) + joint + std::string(kServiceNonceParameter) + '=' +
         minisign::EncodeBase64Url(nonce.data(), nonce.size());
}

const char* ServiceReplyCheckText(ServiceReplyCheck check) {
  switch (check) {
    case ServiceReplyCheck::kValid:
      return "the reply's signature is valid";
    case ServiceReplyCheck::kSignatureMissing:
      return "the reply carries no X-Corvane-Signature header";
    case ServiceReplyCheck::kSignatureRepeated:
      return "the reply carries the X-Corvane-Signature header more than once";
    case ServiceReplyCheck::kSignatureTooLong:
      return "the X-Corvane-Signature value is longer than 16384 bytes";
    case ServiceReplyCheck::kSignatureMalformed:
      return "the X-Corvane-Signature value is not <key id>:<signature>";
    case ServiceReplyCheck::kKeyIdMalformed:
      return "the key id is not 16 hexadecimal digits";
    case ServiceReplyCheck::kSignatureNotBase64:
      return "the signature is not standard base64";
    case ServiceReplyCheck::kSignatureWrongLength:
      return "the signature does not decode to 64 bytes";
    case ServiceReplyCheck::kKeyIdMismatch:
      return "the reply was signed with another key";
    case ServiceReplyCheck::kSignatureInvalid:
      return "the signature does not verify over this request target and reply body";
  }
  return "unknown result";
}

ServiceProofReading ReadServiceSignatureValue(std::string_view value) {
  // Measured before trimming, so blanks around the value count towards the limit.
  if (value.size() > kServiceSignatureValueLimit) return Refused(ServiceReplyCheck::kSignatureTooLong);
  value = platform::TrimBlanks(value);
  // The first colon splits the value. Base64 has none, so a second colon ends as
  // kSignatureNotBase64, and a value that starts with the colon as kKeyIdMalformed.
  const std::size_t separator = value.find(kKeyIdSeparator);
  if (separator == std::string_view::npos) return Refused(ServiceReplyCheck::kSignatureMalformed);
  const std::optional<minisign::KeyId> key_id = minisign::ParseKeyIdFullText(value.substr(0, separator));
  if (!key_id) return Refused(ServiceReplyCheck::kKeyIdMalformed);
  const std::optional<std::vector<std::uint8_t>> signature = minisign::DecodeBase64(value.substr(separator + 1));
  if (!signature) return Refused(ServiceReplyCheck::kSignatureNotBase64);
  // The copy into the fixed array below relies on this exact size.
  if (signature->size() != minisign::kSignatureBytes) return Refused(ServiceReplyCheck::kSignatureWrongLength);
  ServiceReplyProof proof;
  proof.key_id = *key_id;
  std::copy(signature->begin(), signature->end(), proof.signature.begin());
  return {proof, ServiceReplyCheck::kValid};
}

ServiceProofReading ReadServiceSignatureHeader(const std::vector<std::pair<std::string, std::string>>& headers) {
  const std::string* value = nullptr;
  for (const auto& [name, header_value] : headers) {
    if (!platform::EqualsIgnoringCase(name, kServiceSignatureHeader)) continue;
    // A second header is refused even when it repeats the same value, so the result never depends
    // on which one is picked.
    if (value != nullptr) return Refused(ServiceReplyCheck::kSignatureRepeated);
    value = &header_value;
  }
  if (value == nullptr) return Refused(ServiceReplyCheck::kSignatureMissing);
  return ReadServiceSignatureValue(*value);
}

std::string ServiceSignedMessage(std::string_view target, std::string_view body) {
  std::string message;
  message.reserve(kServiceSignatureContext.size() + 1 + target.size() + 1 + body.size());
  // The NULs mark where the target ends: without them "/a" with body "bc" and "/ab" with body "c"
  // would give the same signed bytes.
  message.append(kServiceSignatureContext).append(1, '\0').append(target).append(1, '\0').append(body);
  return message;
}

ServiceReplyCheck CheckServiceReply(const minisign::PublicKey& public_key, std::string_view target,
                                    std::string_view body, const ServiceReplyProof& proof) {
  // A matching id proves nothing by itself; the test only gives a reply signed with another key
  // its own result, before any cryptography.
  if (proof.key_id != public_key.key_id) return ServiceReplyCheck::kKeyIdMismatch;
  // A library that cannot start counts as a failed verification, so no path reaches kValid without
  // one.
  if (sodium_init() < 0) return ServiceReplyCheck::kSignatureInvalid;
  const std::string message = ServiceSignedMessage(target, body);
  const bool verified =
      crypto_sign_verify_detached(proof.signature.data(), reinterpret_cast<const unsigned char*>(message.data()),
                                  message.size(), public_key.key.data()) == 0;
  return verified ? ServiceReplyCheck::kValid : ServiceReplyCheck::kSignatureInvalid;
}

}  // namespace corvane::service
