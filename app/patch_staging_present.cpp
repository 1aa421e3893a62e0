#include "app/patch_staging.h"

#include <cstdint>

#include "platform/errors.h"
#include "platform/filesystem.h"
#include "service/delta/zstd_patch.h"
#include "support/CRC.h"

namespace corvane::app {

bool StagePatched(PhaseContext& context, FileFetches& fetches, const std::string& name) {
  const Deployment& deployment = context.deployment;
  const std::string installed = deployment.InstalledFile(name);
  std::uint32_t installed_crc = 0;
  // An installed copy that is a link is no reference (the patch reader reads none through a
  // link): no patch is asked for, and the whole file takes the link's place.
  // Nor is one that another name reaches: the reference is read as a file of one name.
  if (!platform::FileExists(installed) || platform::IsLink(installed) ||
      !support::FileCRC32(installed, installed_crc, platform::FileOwner::kOneName)) {
    return false;
  }
  const std::string patch_name = service::PatchName(name, installed_crc);
  const std::string staged_patch = deployment.StagedFile(patch_name);
  platform::DeleteIfExists(staged_patch);
  try {
    fetches.OfThePatch(patch_name, staged_patch, static_cast<std::int64_t>(deployment.delta_max_bytes));
  } catch (const Exception&) {
    platform::DeleteIfExists(staged_patch);
    return false;
  }
  // A resuming build's partial copy goes too: the patch's result takes its place or, when the
  // patch fails, the whole file is fetched from its start.
  const std::string staged = deployment.StagedFile(name);
  platform::DeleteIfExists(staged);
  const service::PatchLimits limits{deployment.delta_max_bytes, deployment.delta_max_bytes};
  const service::PatchResult result =
      service::ApplyPatchFile(installed, staged_patch, staged, limits, platform::FileOwner::kOneName);
  platform::DeleteIfExists(staged_patch);
  return result == service::PatchResult::kApplied;
}

}  // namespace corvane::app
