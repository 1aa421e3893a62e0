// The authenticated exchange with the update web service. Each request carries a fresh nonce
// (n=<32 random bytes in unpadded base64url>) in its target, and each reply a header
//   X-Corvane-Signature: <key id>:<signature>
// where the key id is the 16 hexadecimal digits of the minisign key id (the 8 bytes read as a
// little-endian number, either case) and the signature standard base64 of a pure Ed25519
// signature over
//   "corvane-service-v1" NUL <request target exactly as sent> NUL <reply body as received>
// (the body after any chunked decoding). The target binds a reply to its request and nonce, so
// neither a reply to the other request nor one recorded for an earlier nonce verifies.
//
// The key pair is made with `minisign -G -W`; the launcher holds the public key line (the base64
// second line of minisign.pub), the service the secret key file (server/service_config.php).
// Reading the header is pure code over bytes; checking it uses libsodium.
#pragma once

#include <array>
#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "service/http/http_response.h"
#include "service/signature/minisign_format.h"

namespace corvane::service {

inline constexpr std::string_view kServiceSignatureHeader = "X-Corvane-Signature";
inline constexpr std::string_view kServiceSignatureContext = "corvane-service-v1";
inline constexpr std::string_view kServiceNonceParameter = "n";
inline constexpr std::size_t kServiceNonceBytes = 32;
inline constexpr std::size_t kServiceNonceTextLength = 43;
// The longest header value read, as for every other header of a reply.
inline constexpr std::size_t kServiceSignatureValueLimit = http::kMaxHeaderValueLength;

using ServiceNonce = std::array<std::uint8_t, kServiceNonceBytes>;

// 32 bytes from the system's cryptographic random source (libsodium's randombytes_buf).
ServiceNonce MakeServiceNonce();

// The request target for path_and_query with the nonce added as its last parameter:
//   "/external/update.php?sistema=M" -> "/external/update.php?sistema=M&n=<nonce>"
//   "/external/relogio.php"          -> "/external/relogio.php?n=<nonce>"
std::string ServiceRequestTarget(std::string_view path_and_query, const ServiceNonce& nonce);

// The checks in the order they are made; the first that fails is the result.
enum class ServiceReplyCheck {
  kValid,
  kSignatureMissing,     // the reply has no X-Corvane-Signature header
  kSignatureRepeated,    // it has more than one
  kSignatureTooLong,     // the value passes kServiceSignatureValueLimit
  kSignatureMalformed,   // the value is not <key id>:<base64>
  kKeyIdMalformed,       // the key id is not 16 hexadecimal digits
  kSignatureNotBase64,   // the signature is not strict standard base64
  kSignatureWrongLength, // it does not decode to 64 bytes
  kKeyIdMismatch,        // the reply was signed with a key of another id
  kSignatureInvalid,     // the signature does not verify over this target and body
};

// One sentence saying what the result means, for people.
const char* ServiceReplyCheckText(ServiceReplyCheck check);

// What the header holds.
struct ServiceReplyProof {
  minisign::KeyId key_id{};
  minisign::SignatureBytes signature{};
};

// The proof, or why there is none (never kValid then).
struct ServiceProofReading {
  std::optional<ServiceReplyProof> proof;
  ServiceReplyCheck refusal = ServiceReplyCheck::kValid;
};

// Reads one header value; SP and HTAB around it are dropped.
ServiceProofReading ReadServiceSignatureValue(std::string_view value);

// Reads the proof from a reply's headers as http::ResponseHead keeps them (name, value), the
// name compared without regard to case; the header must appear exactly once.
ServiceProofReading ReadServiceSignatureHeader(const std::vector<std::pair<std::string, std::string>>& headers);

// The bytes the signature covers.
std::string ServiceSignedMessage(std::string_view target, std::string_view body);

// Checks that proof was made by public_key over target and body.
ServiceReplyCheck CheckServiceReply(const minisign::PublicKey& public_key, std::string_view target,
                                    std::string_view body, const ServiceReplyProof& proof);

}  // namespace corvane::service
