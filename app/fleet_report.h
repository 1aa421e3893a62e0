// Fleet reports (CORVANE_FLEET), chosen when a launcher is linked: fleet_report_present.cpp
// names the PC in the update request by the install id kept in the install folder
// (service/fleet/install_id.h); fleet_report_absent.cpp asks as the plain exchange does and
// carries nothing of it. Each launcher links the one its setting names (corvane_add_launcher).
#pragma once

#include <string>

#include "app/deployment.h"

namespace corvane::app {

// The install id's file in the install folder.
inline constexpr const char* kInstallIdFileName = "corvane.id";

// The update request's path and query: kUpdateRequestTarget, followed in a launcher with fleet
// reports by "&i=<install id>" (none when no id can be kept).
std::string UpdateRequestTarget(const Deployment& deployment);

}  // namespace corvane::app
