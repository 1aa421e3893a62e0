#include "app/update_phase.h"

#include <cstdint>
#include <optional>
#include <string>

#include "platform/errors.h"
#include "platform/filesystem.h"
#include "service/conversions.h"
#include "service/reply_items.h"
#include "service/signature/update_signature.h"
#include "support/CRC.h"

namespace corvane::app {
namespace {

void DeleteIfExists(const std::string& path) {
  if (platform::FileExists(path)) platform::DeleteFile(path);
}

// Installs through a temporary file renamed over the installed one, so an interrupted copy
// never leaves a half-written product. The result is not examined: a file that cannot be
// installed (in use, disk full) stays staged and the installed one stays as it was.
void InstallVerified(PhaseContext& context, const std::string& staged, const std::string& installed) {
  context.process_messages();
  platform::InstallFileCopy(staged, installed);
}

bool ChecksumMatches(PhaseContext& context, const std::string& staged, std::uint32_t expected) {
  std::uint32_t checksum = 0;
  return support::FileCRC32(staged, checksum) && checksum == expected;
}

std::string SignatureName(const std::string& name) { return name + kSignatureSuffix; }

void DeleteStagedWithSignature(const Deployment& deployment, const std::string& name) {
  DeleteIfExists(deployment.StagedFile(name));
  DeleteIfExists(deployment.StagedFile(SignatureName(name)));
}

// The file, then its signature from the same folder, each in a session of its own.
void FetchSigned(PhaseContext& context, const std::string& name) {
  const Deployment& deployment = context.deployment;
  context.services.FetchUpdateFile(name, deployment.StagedFile(name));
  context.services.FetchUpdateFile(SignatureName(name), deployment.StagedFile(SignatureName(name)));
}

void RequireSignature(const PhaseContext& context, const std::string& name) {
  const Deployment& deployment = context.deployment;
  const service::SignatureCheck check = service::CheckUpdateSignature(
      deployment.StagedFile(name), deployment.StagedFile(SignatureName(name)), deployment.update_public_key, name,
      deployment.InstalledFile(SignatureName(name)));
  if (check != service::SignatureCheck::kValid) {
    throw ESignatureError(SignatureName(name) + ": " + service::SignatureCheckText(check));
  }
}

// The signature goes beside the installed copy only once the copy is in place: its timestamp
// is the floor for the next update of the file.
void InstallSigned(PhaseContext& context, const std::string& name) {
  const Deployment& deployment = context.deployment;
  context.process_messages();
  if (platform::InstallFileCopy(deployment.StagedFile(name), deployment.InstalledFile(name))) {
    platform::InstallFileCopy(deployment.StagedFile(SignatureName(name)), deployment.InstalledFile(SignatureName(name)));
  }
}

// With a public key built in: both files and their signatures are fetched and every signature
// must hold before anything is installed, so a refused update leaves the installed product
// whole. A file whose CRC-32 does not match is still left out without a failure.
void SignedUpdate(PhaseContext& context, const service::UpdateReply& reply) {
  const Deployment& deployment = context.deployment;
  DeleteStagedWithSignature(deployment, kLibraryFileName);
  FetchSigned(context, kLibraryFileName);
  DeleteStagedWithSignature(deployment, kProductFileName);
  const std::int32_t expected_product_crc = service::TextToInteger(reply.checksum);
  FetchSigned(context, kProductFileName);
  RequireSignature(context, kLibraryFileName);
  RequireSignature(context, kProductFileName);
  const bool library_matches =
      ChecksumMatches(context, deployment.StagedFile(kLibraryFileName), deployment.library_crc32);
  const bool product_matches = ChecksumMatches(context, deployment.StagedFile(kProductFileName),
                                               static_cast<std::uint32_t>(expected_product_crc));
  if (library_matches) InstallSigned(context, kLibraryFileName);
  if (product_matches) InstallSigned(context, kProductFileName);
}

// Hands the phase's budget to the network calls for as long as the phase runs.
class UpdateBudgetScope {
 public:
  UpdateBudgetScope(UpdateServices& services, platform::Deadline& budget) : services_(services) {
    services_.SetUpdateBudget(&budget);
  }
  ~UpdateBudgetScope() { services_.SetUpdateBudget(nullptr); }
  UpdateBudgetScope(const UpdateBudgetScope&) = delete;
  UpdateBudgetScope& operator=(const UpdateBudgetScope&) = delete;

 private:
  UpdateServices& services_;
};

}  // namespace

void UpdatePhase(PhaseContext& context) {
  const Deployment& deployment = context.deployment;
  platform::Deadline budget(deployment.update_phase_budget);
  const UpdateBudgetScope budget_scope(context.services, budget);
  service::SplitReply(context.services.FetchServiceReply(kUpdateRequestTarget), context.reply_items);
  const std::optional<service::UpdateReply> reply = service::ReadUpdateReply(context.reply_items);
  if (!reply) return;

  const std::string installed_product = deployment.InstalledFile(kProductFileName);
  const std::string staged_product = deployment.StagedFile(kProductFileName);
  if (platform::FileExists(staged_product) &&
      context.services.GetFileVersionText(installed_product) == reply->version) {
    return;
  }
  if (deployment.SignedUpdates()) {
    SignedUpdate(context, *reply);
    return;
  }

  const std::string staged_library = deployment.StagedFile(kLibraryFileName);
  DeleteIfExists(staged_library);
  context.services.FetchUpdateFile(kLibraryFileName, staged_library);
  if (ChecksumMatches(context, staged_library, deployment.library_crc32)) {
    InstallVerified(context, staged_library, deployment.InstalledFile(kLibraryFileName));
  }

  DeleteIfExists(staged_product);
  // Converted before the fetch: a reply whose checksum is no integer fails here, after the
  // library step and with the staged executable already gone.
  const std::int32_t expected_product_crc = service::TextToInteger(reply->checksum);
  context.services.FetchUpdateFile(kProductFileName, staged_product);
  if (ChecksumMatches(context, staged_product, static_cast<std::uint32_t>(expected_product_crc))) {
    InstallVerified(context, staged_product, installed_product);
  }
}

}  // namespace corvane::app
