// The report of one start that a launcher with fleet reports posts to the update web service,
// as the body of POST /external/report.php (application/x-www-form-urlencoded). Pure code.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

namespace corvane::service::fleet {

enum class StartResult { kCurrent, kUpdated, kPartial, kFailed };
enum class StartStage { kNone, kService, kLibrary, kProduct };
// How one file came: whole (no patch published, or none asked for), from its patch, whole after
// a patch that did not hold, or gone on from staged bytes.
enum class FileRoute { kWhole, kPatch, kPatchFallback, kResumed };

struct StartReport {
  std::string install_id;
  std::string from;  // the installed product's version text as the phase began; may be empty
  std::string to;    // the version text of the update reply; empty without a valid reply
  StartResult result = StartResult::kCurrent;
  StartStage stage = StartStage::kNone;
  std::string code;  // a short, stable reason: lowercase letters, digits and '-'; may be empty
  std::uint64_t bytes = 0;
  std::vector<FileRoute> routes;  // library first
  std::uint64_t ms = 0;
};

std::string_view ResultText(StartResult result);
std::string_view StageText(StartStage stage);
std::string_view RouteText(FileRoute route);

// Every byte but the unreserved ones (letters, digits, '-', '.', '_', '~') as %XX, upper case.
std::string PercentEncoded(std::string_view bytes);

// The body's fields in their order, each value percent-encoded, without the last field, age:
// i, from, to, result, stage, code, bytes, route, ms.
std::string ReportFields(const StartReport& report);

// The whole body: the fields, then age, the seconds since the start it reports (0 when sent at
// once).
std::string ReportBody(std::string_view fields, std::uint64_t age_seconds);

}  // namespace corvane::service::fleet
