// A launcher built without CORVANE_UPDATE_PUBLIC_KEY: updates are checked by their CRC-32 only.
#include "app/signed_update.h"

#include "platform/errors.h"

namespace corvane::app {

// Its deployment holds no key; one that did, linked with this, would install unchecked files:
// it fails the update instead.
bool UpdateSigned(PhaseContext& context, platform::Deadline&, const service::UpdateReply&,
                  const std::optional<service::UpdateFileDigests>&) {
  if (context.deployment.SignedUpdates()) throw ESignatureError("this launcher checks no signatures");
  return false;
}

}  // namespace corvane::app
