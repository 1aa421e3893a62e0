// A launcher built without CORVANE_FLEET: the update request and reply are the plain
// exchange's, and the phase reports nothing.
#include "app/fleet_report.h"

#include "app/authenticated_service.h"
#include "app/update_phase.h"

namespace corvane::app {

std::optional<service::UpdateReply> FetchUpdateReply(PhaseContext& context, platform::Deadline& budget) {
  service::SplitReply(FetchServiceReply(context, kUpdateRequestTarget, &budget), context.reply_items);
  return service::ReadUpdateReply(context.reply_items);
}

void ReportedUpdatePhase(PhaseContext& context) { UpdatePhase(context); }

}  // namespace corvane::app
