#include "app/update_phase.h"

#include <optional>
#include <string>

#include "app/authenticated_service.h"
#include "app/signed_update.h"
#include "app/update_steps.h"
#include "platform/deadline.h"
#include "platform/errors.h"
#include "platform/filesystem.h"
#include "service/reply_items.h"

namespace corvane::app {
namespace {

// Files are deleted and written in these folders: one that is a link would take that into
// whatever folder it names.
void RequireFoldersOfTheirOwn(const Deployment& deployment) {
  for (const std::string& folder : {deployment.InstallDir(), deployment.StagingDir()}) {
    if (platform::IsLink(folder)) throw EFileError("Folder \"" + folder + "\" is a link");
  }
}

// Installs through a temporary file renamed over the installed one, so an interrupted copy
// never leaves a half-written product. The result is not examined: a file that cannot be
// installed (in use, disk full) stays staged and the installed one stays as it was.
void InstallVerified(PhaseContext& context, const std::string& staged, const std::string& installed) {
  context.process_messages();
  platform::InstallFileCopy(staged, installed);
}

// Without a public key: each file is fetched, checked by its CRC-32 (and SHA-256, when the
// signed reply names it) and installed in turn; a file that does not match is left out
// without a failure.
void UnsignedUpdate(PhaseContext& context, platform::Deadline& budget, const service::UpdateReply& reply,
                    const std::optional<service::UpdateFileDigests>& digests) {
  const Deployment& deployment = context.deployment;
  const std::string staged_library = deployment.StagedFile(kLibraryFileName);
  const ExpectedFile library = ExpectedLibrary(deployment, digests);
  DeleteStagedUnlessResuming(deployment, kLibraryFileName);
  FileFetches library_fetches(context, budget);
  StageFile(context, library_fetches, kLibraryFileName, LibraryRelease(deployment),
            [&] { return ChecksumMatches(staged_library, library); });
  if (ChecksumMatches(staged_library, library)) {
    InstallVerified(context, staged_library, deployment.InstalledFile(kLibraryFileName));
  }

  const std::string staged_product = deployment.StagedFile(kProductFileName);
  DeleteStagedUnlessResuming(deployment, kProductFileName);
  // Converted before the fetch: a reply whose checksum is no integer fails here, after the
  // library step, with the staged executable already gone; a build that resumes transfers
  // keeps it, as after any failure, for a later reply that names its release.
  const ExpectedFile product = ExpectedProduct(reply, digests);
  FileFetches product_fetches(context, budget);
  StageFile(context, product_fetches, kProductFileName, ProductRelease(reply),
            [&] { return ChecksumMatches(staged_product, product); });
  if (ChecksumMatches(staged_product, product)) {
    InstallVerified(context, staged_product, deployment.InstalledFile(kProductFileName));
  }
}

}  // namespace

void UpdatePhase(PhaseContext& context) {
  const Deployment& deployment = context.deployment;
  platform::Deadline budget(deployment.limits.update_phase_budget);
  service::SplitReply(FetchServiceReply(context, kUpdateRequestTarget, &budget), context.reply_items);
  const std::optional<service::UpdateReply> reply = service::ReadUpdateReply(context.reply_items);
  if (!reply) return;
  const std::optional<service::UpdateFileDigests> digests = RequiredFileDigests(context);

  const std::string installed_product = deployment.InstalledFile(kProductFileName);
  const std::string staged_product = deployment.StagedFile(kProductFileName);
  if (platform::FileExists(staged_product) &&
      context.services.GetFileVersionText(installed_product) == reply->version) {
    return;
  }
  RequireFoldersOfTheirOwn(deployment);
  if (!UpdateSigned(context, budget, *reply, digests)) UnsignedUpdate(context, budget, *reply, digests);
}

}  // namespace corvane::app
