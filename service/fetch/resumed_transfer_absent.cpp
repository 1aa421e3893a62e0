// A launcher built without CORVANE_RESUME_TRANSFERS: every file is fetched whole.
#include "platform/filesystem.h"
#include "service/fetch/resumed_transfer.h"

namespace corvane::service {

void ClearStagedBeforeFetch(const std::string& staged_path) { platform::DeleteIfExists(staged_path); }

StagedPart ResumableStaged(const std::string&, const std::string&) { return {}; }

void RecordStaged(const std::string&, const ResumeRecord&) {}

void ClearRecord(const std::string&) {}

}  // namespace corvane::service
