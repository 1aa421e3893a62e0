// A launcher built with CORVANE_FLEET: the update request names the PC by its install id, made
// at the first start and kept in the install folder.
#include "app/fleet_report.h"

#include <optional>

#include "app/update_phase.h"
#include "service/fleet/install_id.h"

namespace corvane::app {

std::string UpdateRequestTarget(const Deployment& deployment) {
  const std::optional<std::string> id = service::fleet::KeptInstallId(deployment.InstalledFile(kInstallIdFileName));
  // The id's alphabet needs no percent-encoding in a query.
  return id ? std::string(kUpdateRequestTarget) + "&i=" + *id : std::string(kUpdateRequestTarget);
}

}  // namespace corvane::app
