// Authenticated service replies (CORVANE_SERVICE_PUBLIC_KEY), chosen when a launcher is linked:
// authenticated_service_present.cpp asks each request with a fresh nonce and checks each reply's
// signature with libsodium (service/signature/service_reply_signature.h), and checks the staged
// files against the SHA-256 the signed update reply names; authenticated_service_absent.cpp
// asks as the plain exchange does and carries none of it. Each launcher links the one its
// setting names (corvane_add_launcher); the unit tests link the present one.
#pragma once

#include <optional>
#include <string>

#include "app/phase_context.h"
#include "platform/deadline.h"
#include "platform/filesystem.h"
#include "service/reply_items.h"
#include "service/signature/sha256.h"

namespace corvane::app {

// The body of the service's reply to path_and_query (kUpdateRequestTarget, kClockRequestTarget),
// within budget (null: the client's limits alone). With a service key in the deployment the
// request carries a fresh nonce (n=...) and the reply counts only when its signature header
// appears once, names the built-in key and verifies over the target sent and the body; any
// other reply raises EServiceReplyError, as a failed request raises. Without a key the request
// is path_and_query as it stands and the reply is not examined.
std::string FetchServiceReply(PhaseContext& context, const std::string& path_and_query, platform::Deadline* budget);

// With a service key: the files' SHA-256 the update reply in context.reply_items names, which a
// signed update reply must name (EServiceReplyError otherwise). Without one: nothing, and items
// past the third are never read.
std::optional<service::UpdateFileDigests> RequiredFileDigests(const PhaseContext& context);

// Whether the open staged file has that SHA-256; false when it cannot be read. Only a launcher
// that reads digests (RequiredFileDigests) asks.
bool FileDigestMatches(platform::File& staged, const service::Sha256Digest& expected);

}  // namespace corvane::app
