// A launcher built without CORVANE_FLEET: the update request is the plain exchange's, and the
// phase reports nothing.
#include "app/fleet_report.h"

#include "app/update_phase.h"

namespace corvane::app {

std::string UpdateRequestTarget(const Deployment&) { return kUpdateRequestTarget; }

void ReportedUpdatePhase(PhaseContext& context) { UpdatePhase(context); }

}  // namespace corvane::app
