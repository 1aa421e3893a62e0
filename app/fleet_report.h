// Fleet reports (CORVANE_FLEET), chosen when a launcher is linked: fleet_report_present.cpp
// names the PC in the update request by the install id kept in the install folder
// (service/fleet/install_id.h) and tells the update web service what each start's update phase
// did (service/fleet/start_report.h), keeping a report the service did not take for a later
// start (service/fleet/kept_reports.h); fleet_report_absent.cpp asks as the plain exchange does,
// runs the phase as it stands and carries nothing of it. Each launcher links the one its setting
// names (corvane_add_launcher).
#pragma once

#include <chrono>
#include <cstdint>
#include <exception>
#include <functional>
#include <optional>
#include <string>

#include "app/deployment.h"
#include "app/phase_context.h"
#include "components/memo.h"
#include "platform/deadline.h"
#include "service/fleet/start_report.h"
#include "service/reply_items.h"

namespace corvane::app {

// The install id's file in the install folder.
inline constexpr const char* kInstallIdFileName = "corvane.id";

// The update request and its reply, within budget: the request sent (kUpdateRequestTarget,
// followed in a launcher with fleet reports by "&i=<install id>", none when no id can be kept),
// its reply split into context.reply_items, and the update reply read from them. With fleet
// reports the reply may name a release folder (service/fleet/release_folder.h), whose files the
// phase's fetches then take, and a reply whose folder item names no folder is none at all.
std::optional<service::UpdateReply> FetchUpdateReply(PhaseContext& context, platform::Deadline& budget);

// The update phase as the run sequence runs it inside its update guard, raising what the phase
// raised. With fleet reports the phase is watched, and once it has ended, whatever its outcome,
// its report goes to the service (ObserveUpdatePhase, SendReports) before the failure is raised;
// without them it is UpdatePhase as it stands.
void ReportedUpdatePhase(PhaseContext& context);

// The rest is linked only into a launcher with fleet reports.

// The update request's path and query, the install id kept in the deployment's install folder
// (made there at the first start) after kUpdateRequestTarget.
std::string UpdateRequestTarget(const Deployment& deployment);

// The update reply the items hold, as FetchUpdateReply reads it.
std::optional<service::UpdateReply> OfferedUpdateReply(const components::TMemo& items);

// The report's target on the update web service.
inline constexpr const char* kReportRequestTarget = "/external/report.php";
// The time every report of one start gets, all together: connecting, sending, the reply.
inline constexpr std::chrono::seconds kReportTime{3};
// The most reports kept from earlier starts that go out in one start, after its own.
inline constexpr std::size_t kMostLateReports = 4;

// What a watched update phase did: its report (without the install id) and what it raised.
struct ObservedStart {
  service::fleet::StartReport report;
  std::exception_ptr failure;
};

// Runs UpdatePhase on context, watching its service calls, each update file fetched from the
// release folder the reply names; raises nothing.
ObservedStart ObserveUpdatePhase(PhaseContext& context);

// The short, stable reason a failed phase gives in its report (deploying.md, "Fleet reports");
// budget_spent: the phase's budget had run out when it failed.
std::string FailureCode(const std::exception_ptr& failure, bool budget_spent);

// One POST of a report's body; the reply's status, or a raise when none came.
using ReportPost = std::function<int(const std::string& body)>;

// Sends the start's report (age 0), then, while each is taken (204), up to kMostLateReports of
// the reports kept from earlier starts, oldest first, with their age; a report not taken is kept
// in the staging folder for a later start. now: seconds since 1970 (UTC).
void SendReports(const Deployment& deployment, const service::fleet::StartReport& report, std::int64_t now,
                 const ReportPost& post);

}  // namespace corvane::app
