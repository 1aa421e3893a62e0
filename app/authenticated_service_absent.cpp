// A launcher built without CORVANE_SERVICE_PUBLIC_KEY: the service requests and replies are the
// plain exchange's, and the update reply's items past the third are never read.
#include "app/authenticated_service.h"

#include "platform/errors.h"

namespace corvane::app {
namespace {

// Its deployment holds no service key; one that did, linked with this, would trust unsigned
// replies: it fails the request instead.
void RequireNoServiceKey(const PhaseContext& context) {
  if (!context.deployment.service_public_key.empty()) {
    throw Exception("this launcher checks no service replies");
  }
}

}  // namespace

std::string FetchServiceReply(PhaseContext& context, const std::string& path_and_query, platform::Deadline* budget) {
  RequireNoServiceKey(context);
  return context.services.FetchServiceReply(path_and_query, budget).body;
}

std::optional<service::UpdateFileDigests> RequiredFileDigests(const PhaseContext& context) {
  RequireNoServiceKey(context);
  return std::nullopt;
}

bool FileDigestMatches(platform::File&, const service::Sha256Digest&) { return false; }

}  // namespace corvane::app
