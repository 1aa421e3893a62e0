// Signed updates (CORVANE_UPDATE_PUBLIC_KEY), chosen when a launcher is linked:
// signed_update_present.cpp checks minisign signatures with libsodium (service/signature),
// signed_update_absent.cpp carries neither. Each launcher links the one its setting names
// (corvane_add_launcher); the unit tests link the present one.
#pragma once

#include <optional>

#include "app/phase_context.h"
#include "platform/deadline.h"
#include "service/reply_items.h"

namespace corvane::app {

// With a public key in the deployment: both files and their signatures are fetched and every
// signature must hold before anything is installed, so a refused update leaves the installed
// product whole (ESignatureError names the file and the check). A file whose CRC-32 does not
// match (nor its SHA-256, when digests names it) is still left out without a failure. True when
// it updated so; false, with nothing done, when the deployment holds no key.
bool UpdateSigned(PhaseContext& context, platform::Deadline& budget, const service::UpdateReply& reply,
                  const std::optional<service::UpdateFileDigests>& digests);

}  // namespace corvane::app
