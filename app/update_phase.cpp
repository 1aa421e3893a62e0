#include "app/update_phase.h"

#include <optional>
#include <string>

#include "app/authenticated_service.h"
#include "app/fleet_report.h"
#include "app/signed_update.h"
#include "app/update_steps.h"
#include "platform/deadline.h"
#include "platform/errors.h"
#include "platform/filesystem.h"
#include "service/reply_items.h"

namespace corvane::app {
namespace {

// Files are deleted and written in these folders: one that is a link would take that into
// whatever folder it names. Each is opened once here and held for the rest of the phase, so
// that every later operation goes through the folder checked, however its path is changed
// meanwhile.
class FoldersOfTheirOwn {
 public:
  explicit FoldersOfTheirOwn(const Deployment& deployment)
      : install_(deployment.InstallDir()), staging_(deployment.StagingDir()) {
    for (const platform::HeldFolder* held : {&install_, &staging_}) {
      if (held->status() == platform::HeldFolder::Status::kLink) {
        throw EFileError("Folder \"" + held->folder() + "\" is a link");
      }
    }
  }

 private:
  platform::HeldFolder install_;
  platform::HeldFolder staging_;
};

// Installs through a temporary file renamed over the installed one, so an interrupted copy
// never leaves a half-written product; the copy reads the staged file opened when its
// checksums were taken. The result is not examined: a file that cannot be installed (in use,
// disk full) stays staged and the installed one stays as it was.
void InstallVerified(PhaseContext& context, platform::File& staged, const std::string& installed) {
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
  if (platform::File verified = OpenMatching(staged_library, library); verified.IsOpen()) {
    InstallVerified(context, verified, deployment.InstalledFile(kLibraryFileName));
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
  if (platform::File verified = OpenMatching(staged_product, product); verified.IsOpen()) {
    InstallVerified(context, verified, deployment.InstalledFile(kProductFileName));
  }
}

}  // namespace

void UpdatePhase(PhaseContext& context) {
  const Deployment& deployment = context.deployment;
  platform::Deadline budget(deployment.limits.update_phase_budget);
  const std::optional<service::UpdateReply> reply = FetchUpdateReply(context, budget);
  if (!reply) return;
  const std::optional<service::UpdateFileDigests> digests = RequiredFileDigests(context);

  const std::string installed_product = deployment.InstalledFile(kProductFileName);
  const std::string staged_product = deployment.StagedFile(kProductFileName);
  if (platform::FileExists(staged_product) &&
      context.services.GetFileVersionText(installed_product) == reply->version) {
    return;
  }
  const FoldersOfTheirOwn folders(deployment);
  if (!UpdateSigned(context, budget, *reply, digests)) UnsignedUpdate(context, budget, *reply, digests);
}

}  // namespace corvane::app
