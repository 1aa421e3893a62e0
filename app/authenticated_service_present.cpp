// A launcher built with CORVANE_SERVICE_PUBLIC_KEY: every service reply must carry the service
// key's signature over the request it answers, and the update reply the files' SHA-256.
#include "app/authenticated_service.h"

#include <optional>

#include "platform/errors.h"
#include "platform/filesystem.h"
#include "service/signature/file_sha256.h"
#include "service/signature/minisign_format.h"
#include "service/signature/service_reply_signature.h"

namespace corvane::app {

std::string FetchServiceReply(PhaseContext& context, const std::string& path_and_query, platform::Deadline* budget) {
  const std::string& key_text = context.deployment.service_public_key;
  if (key_text.empty()) return context.services.FetchServiceReply(path_and_query, budget).body;

  // The configure refuses a key that does not read; one that still does not is no key to
  // trust a reply by.
  const std::optional<service::minisign::PublicKey> key = service::minisign::ParsePublicKey(key_text);
  if (!key) throw EServiceReplyError("the built-in service key does not read");
  const std::string target = service::ServiceRequestTarget(path_and_query, service::MakeServiceNonce());
  const service::ServiceReply reply = context.services.FetchServiceReply(target, budget);
  const service::ServiceProofReading reading = service::ReadServiceSignatureHeader(reply.headers);
  const service::ServiceReplyCheck check =
      reading.proof ? service::CheckServiceReply(*key, target, reply.body, *reading.proof) : reading.refusal;
  if (check != service::ServiceReplyCheck::kValid) {
    throw EServiceReplyError(service::ServiceReplyCheckText(check));
  }
  return reply.body;
}

std::optional<service::UpdateFileDigests> RequiredFileDigests(const PhaseContext& context) {
  if (context.deployment.service_public_key.empty()) return std::nullopt;
  std::optional<service::UpdateFileDigests> digests = service::ReadUpdateFileDigests(context.reply_items);
  if (!digests) throw EServiceReplyError("the update reply names no SHA-256 of the files");
  return digests;
}

bool FileDigestMatches(platform::File& staged, const service::Sha256Digest& expected) {
  const std::optional<service::Sha256Digest> digest = service::FileSha256(staged);
  return digest && *digest == expected;
}

}  // namespace corvane::app
