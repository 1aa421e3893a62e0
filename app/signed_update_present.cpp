#include "app/signed_update.h"

#include <string>

#include "app/update_phase.h"
#include "app/update_steps.h"
#include "platform/errors.h"
#include "platform/filesystem.h"
#include "service/signature/update_signature.h"

namespace corvane::app {
namespace {

std::string SignatureName(const std::string& name) { return name + kSignatureSuffix; }

// A resuming build may keep its partial file, but the signature goes in either case, since it is
// always fetched whole.
void DeleteStagedWithSignature(const Deployment& deployment, const std::string& name) {
  DeleteStagedUnlessResuming(deployment, name);
  platform::DeleteIfExists(deployment.StagedFile(SignatureName(name)));
}

// The last argument is the signature kept beside the installed copy, whose timestamp is the floor
// for the new one.
service::SignatureCheck CheckSignature(const PhaseContext& context, const std::string& name) {
  const Deployment& deployment = context.deployment;
  return service::CheckUpdateSignature(deployment.StagedFile(name), deployment.StagedFile(SignatureName(name)),
                                       deployment.update_public_key, name,
                                       deployment.InstalledFile(SignatureName(name)));
}

// A verdict without an exception: during fetching a bad signature only means another try, while
// RequireSignature later turns it into a failure.
bool SignatureHolds(const PhaseContext& context, const std::string& name) {
  return CheckSignature(context, name) == service::SignatureCheck::kValid;
}

// The file, then its signature from the same folder, each in a session of its own; the
// signature is always fetched whole, and once. A resumed or patched file is fetched whole once
// more unless both its signature and its checksum hold.
void FetchSigned(PhaseContext& context, platform::Deadline& budget, const std::string& name,
                 const std::string& release, const ExpectedFile& expected) {
  const Deployment& deployment = context.deployment;
  const std::string signature_staged = deployment.StagedFile(SignatureName(name));
  FileFetches fetches(context, budget);
  // The check handed to StageFile may run more than once or not at all; this flag keeps the
  // signature to one fetch in each case.
  bool signature_fetched = false;
  const auto fetch_signature = [&] {
    if (signature_fetched) return;
    fetches.Beside(SignatureName(name), signature_staged);
    signature_fetched = true;
  };
  StageFile(context, fetches, name, release, [&] {
    fetch_signature();
    // The signature is tested first, so the checksum is not computed when it fails.
    return SignatureHolds(context, name) && ChecksumMatches(deployment.StagedFile(name), expected);
  });
  // Covers a file that StageFile accepted without calling the check; otherwise this does nothing.
  fetch_signature();
}

void RequireSignature(const PhaseContext& context, const std::string& name) {
  const service::SignatureCheck check = CheckSignature(context, name);
  if (check != service::SignatureCheck::kValid) {
    throw ESignatureError(SignatureName(name) + ": " + service::SignatureCheckText(check));
  }
}

// The signature goes beside the installed copy only once the copy is in place: its timestamp
// is the floor for the next update of the file. The copy reads the file opened when its
// checksums were taken.
void InstallSigned(PhaseContext& context, const std::string& name, platform::File& verified) {
  const Deployment& deployment = context.deployment;
  context.process_messages();
  if (platform::InstallFileCopy(verified, deployment.InstalledFile(name))) {
    platform::InstallFileCopy(deployment.StagedFile(SignatureName(name)), deployment.InstalledFile(SignatureName(name)));
  }
}

}  // namespace

bool UpdateSigned(PhaseContext& context, platform::Deadline& budget, const service::UpdateReply& reply,
                  const std::optional<service::UpdateFileDigests>& digests) {
  const Deployment& deployment = context.deployment;
  if (!deployment.SignedUpdates()) return false;
  const ExpectedFile library = ExpectedLibrary(deployment, digests);
  DeleteStagedWithSignature(deployment, kLibraryFileName);
  FetchSigned(context, budget, kLibraryFileName, LibraryRelease(deployment), library);
  DeleteStagedWithSignature(deployment, kProductFileName);
  const ExpectedFile product = ExpectedProduct(reply, digests);
  FetchSigned(context, budget, kProductFileName, ProductRelease(reply), product);
  RequireSignature(context, kLibraryFileName);
  RequireSignature(context, kProductFileName);
  platform::File library_verified = OpenMatching(deployment.StagedFile(kLibraryFileName), library);
  platform::File product_verified = OpenMatching(deployment.StagedFile(kProductFileName), product);
  if (library_verified.IsOpen()) InstallSigned(context, kLibraryFileName, library_verified);
  if (product_verified.IsOpen()) InstallSigned(context, kProductFileName, product_verified);
  return true;
}

}  // namespace corvane::app
