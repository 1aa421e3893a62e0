// A launcher built without CORVANE_RESUME_TRANSFERS: every file is fetched whole.
#include "service/ftp/resumed_transfer.h"

#include "platform/filesystem.h"

namespace corvane::service {

// Leftover bytes are deleted whatever the flag says, since nothing in this build can go on from
// them.
void ClearStagedBeforeFetch(const std::string& staged_path, bool) { platform::DeleteIfExists(staged_path); }

bool GetGoingOnFromStaged(TIdFTP& ftp, components::TProgressBar&, const std::string& remote_name,
                          const std::string& staged_path, const std::string&, std::int32_t) {
  // No offset is passed, so the file is written from its start and the result is always false.
  ftp.Get(remote_name, staged_path);
  return false;
}

StagedPart ResumableOverHttp(const std::string&, const std::string&) { return {}; }

void RecordForHttp(const std::string&, const std::string&, const std::string&, std::uint64_t) {}

}  // namespace corvane::service
