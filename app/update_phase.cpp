#include "app/update_phase.h"

#include <cstdint>
#include <functional>
#include <optional>
#include <string>

#include "platform/deadline.h"
#include "platform/errors.h"
#include "platform/filesystem.h"
#include "service/conversions.h"
#include "service/delta/zstd_patch.h"
#include "service/ftp/resume_record.h"
#include "service/reply_items.h"
#include "service/signature/update_signature.h"
#include "support/CRC.h"

namespace corvane::app {
namespace {

// A link at a staged name is removed itself; what it names is left alone.
void DeleteIfExists(const std::string& path) {
  if (platform::FileExists(path) || platform::IsLink(path)) platform::DeleteFile(path);
}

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

bool ChecksumMatches(const std::string& staged, std::uint32_t expected) {
  std::uint32_t checksum = 0;
  return support::FileCRC32(staged, checksum) && checksum == expected;
}

std::string SignatureName(const std::string& name) { return name + kSignatureSuffix; }

// What a staged file belongs to, for a build that resumes transfers: the library's built-in
// checksum, or the release the reply names (its version text and checksum).
std::string LibraryRelease(const Deployment& deployment) {
  return "library " + std::to_string(deployment.library_crc32);
}
std::string ProductRelease(const service::UpdateReply& reply) {
  return "product " + std::to_string(reply.version.size()) + " " + reply.version + " " + reply.checksum;
}

// Deletes what stands at path unless it is a file of the launcher's own: a link, a pipe, a
// file with another name for its bytes or (POSIX) another owner is removed itself, and what it
// names or shares is left alone.
void DeleteUnlessOwn(const std::string& path) {
  if ((platform::FileExists(path) || platform::IsLink(path)) &&
      !platform::File::OpenForReading(path, platform::FileOwner::kLauncher).IsOpen()) {
    platform::DeleteFile(path);
  }
}

// A build that resumes transfers keeps the staged file and its record while they are the
// launcher's own (the fetch decides whether to go on from them); anything else, and the staged
// file of any other build, is deleted before its fetch.
void DeleteStagedUnlessResuming(const Deployment& deployment, const std::string& name) {
  const std::string staged = deployment.StagedFile(name);
  if (!deployment.resume_transfers) {
    DeleteIfExists(staged);
    return;
  }
  DeleteUnlessOwn(staged);
  DeleteUnlessOwn(staged + service::kResumeRecordSuffix);
}

// The fetches of one update file, each given the update phase's budget. The file's own
// fetches (its patch, a copy gone on from staged bytes, the whole file fetched again) share one
// transfer limit, so that however many it takes the file's data costs the worst case one
// transfer limit; its signature is a file of its own, with a limit of its own.
class FileFetches {
 public:
  FileFetches(PhaseContext& context, platform::Deadline& budget)
      : services_(context.services), budget_(budget), transfer_time_(context.deployment.limits.ftp_transfer) {}

  // The file, or its patch. With resume_release, goes on from what an earlier start staged for
  // that release; true when it did.
  bool OfTheFile(const std::string& remote_name, const std::string& staged_path,
                 const std::optional<std::string>& resume_release = std::nullopt) {
    return services_.FetchUpdateFile(remote_name, staged_path, {{&budget_, &transfer_time_}, resume_release});
  }

  // A file of its own beside it, such as its signature.
  void Beside(const std::string& remote_name, const std::string& staged_path) {
    services_.FetchUpdateFile(remote_name, staged_path, {{&budget_, nullptr}});
  }

 private:
  UpdateServices& services_;
  platform::Deadline& budget_;
  platform::TimeAllowance transfer_time_;
};

// Fetches name into its staged path. A build that resumes transfers goes on from what an
// earlier start left for release; a copy made that way that does not hold is deleted and
// fetched whole once more.
void FetchStaged(PhaseContext& context, FileFetches& fetches, const std::string& name, const std::string& release,
                 const std::function<bool()>& holds) {
  const std::string staged = context.deployment.StagedFile(name);
  if (!context.deployment.resume_transfers) {
    fetches.OfTheFile(name, staged);
    return;
  }
  if (fetches.OfTheFile(name, staged, release) && !holds()) {
    DeleteIfExists(staged);
    fetches.OfTheFile(name, staged, release);
  }
}

// A build that updates by patches: fetches the patch published for the installed copy of name
// (named by that copy's CRC-32, from the same folder) into the staging folder and decodes it
// with the installed copy as reference into name's staged path. True when the staged file holds
// the patch's result. No installed copy, no patch on the server, a fetch that fails in any way
// and a patch that does not decode or passes the cap all give false, with nothing shown: the
// whole file is fetched next, and a failure that lasts shows there. The patch never stays staged.
// An installed copy that is a link is no reference (the patch reader reads none through a link):
// no patch is asked for, and the whole file takes the link's place.
bool StagePatched(PhaseContext& context, FileFetches& fetches, const std::string& name) {
  const Deployment& deployment = context.deployment;
  if (!deployment.delta_updates) return false;
  const std::string installed = deployment.InstalledFile(name);
  std::uint32_t installed_crc = 0;
  if (!platform::FileExists(installed) || platform::IsLink(installed) ||
      !support::FileCRC32(installed, installed_crc)) {
    return false;
  }
  const std::string patch_name = service::PatchName(name, installed_crc);
  const std::string staged_patch = deployment.StagedFile(patch_name);
  DeleteIfExists(staged_patch);
  try {
    fetches.OfTheFile(patch_name, staged_patch);
  } catch (const Exception&) {
    DeleteIfExists(staged_patch);
    return false;
  }
  // A resuming build's partial copy goes too: the patch's result takes its place or, when the
  // patch fails, the whole file is fetched from its start.
  const std::string staged = deployment.StagedFile(name);
  DeleteIfExists(staged);
  const service::PatchLimits limits{deployment.delta_max_bytes, deployment.delta_max_bytes};
  const service::PatchResult result = service::ApplyPatchFile(installed, staged_patch, staged, limits);
  DeleteIfExists(staged_patch);
  return result == service::PatchResult::kApplied;
}

// Stages name from its patch when that gives a copy that holds, otherwise fetches it as
// FetchStaged does; a patched copy that does not hold is deleted first.
void StageFile(PhaseContext& context, FileFetches& fetches, const std::string& name, const std::string& release,
               const std::function<bool()>& holds) {
  if (StagePatched(context, fetches, name)) {
    if (holds()) return;
    DeleteIfExists(context.deployment.StagedFile(name));
  }
  FetchStaged(context, fetches, name, release, holds);
}

// Without a public key: each file is fetched, checked by its CRC-32 and installed in turn; a
// file whose CRC-32 does not match is left out without a failure.
void UnsignedUpdate(PhaseContext& context, platform::Deadline& budget, const service::UpdateReply& reply) {
  const Deployment& deployment = context.deployment;
  const std::string staged_library = deployment.StagedFile(kLibraryFileName);
  DeleteStagedUnlessResuming(deployment, kLibraryFileName);
  FileFetches library_fetches(context, budget);
  StageFile(context, library_fetches, kLibraryFileName, LibraryRelease(deployment),
            [&] { return ChecksumMatches(staged_library, deployment.library_crc32); });
  if (ChecksumMatches(staged_library, deployment.library_crc32)) {
    InstallVerified(context, staged_library, deployment.InstalledFile(kLibraryFileName));
  }

  const std::string staged_product = deployment.StagedFile(kProductFileName);
  DeleteStagedUnlessResuming(deployment, kProductFileName);
  // Converted before the fetch: a reply whose checksum is no integer fails here, after the
  // library step, with the staged executable already gone; a build that resumes transfers
  // keeps it, as after any failure, for a later reply that names its release.
  const std::int32_t expected_product_crc = service::TextToInteger(reply.checksum);
  FileFetches product_fetches(context, budget);
  StageFile(context, product_fetches, kProductFileName, ProductRelease(reply), [&] {
    return ChecksumMatches(staged_product, static_cast<std::uint32_t>(expected_product_crc));
  });
  if (ChecksumMatches(staged_product, static_cast<std::uint32_t>(expected_product_crc))) {
    InstallVerified(context, staged_product, deployment.InstalledFile(kProductFileName));
  }
}

void DeleteStagedWithSignature(const Deployment& deployment, const std::string& name) {
  DeleteStagedUnlessResuming(deployment, name);
  DeleteIfExists(deployment.StagedFile(SignatureName(name)));
}

service::SignatureCheck CheckSignature(const PhaseContext& context, const std::string& name) {
  const Deployment& deployment = context.deployment;
  return service::CheckUpdateSignature(deployment.StagedFile(name), deployment.StagedFile(SignatureName(name)),
                                       deployment.update_public_key, name,
                                       deployment.InstalledFile(SignatureName(name)));
}

bool SignatureHolds(const PhaseContext& context, const std::string& name) {
  return CheckSignature(context, name) == service::SignatureCheck::kValid;
}

// The file, then its signature from the same folder, each in a session of its own; the
// signature is always fetched whole, and once. A resumed or patched file is fetched whole once
// more unless both its signature and its checksum hold.
void FetchSigned(PhaseContext& context, platform::Deadline& budget, const std::string& name,
                 const std::string& release, std::uint32_t expected_crc) {
  const Deployment& deployment = context.deployment;
  const std::string signature_staged = deployment.StagedFile(SignatureName(name));
  FileFetches fetches(context, budget);
  bool signature_fetched = false;
  const auto fetch_signature = [&] {
    if (signature_fetched) return;
    fetches.Beside(SignatureName(name), signature_staged);
    signature_fetched = true;
  };
  StageFile(context, fetches, name, release, [&] {
    fetch_signature();
    return SignatureHolds(context, name) && ChecksumMatches(deployment.StagedFile(name), expected_crc);
  });
  fetch_signature();
}

void RequireSignature(const PhaseContext& context, const std::string& name) {
  const service::SignatureCheck check = CheckSignature(context, name);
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
void SignedUpdate(PhaseContext& context, platform::Deadline& budget, const service::UpdateReply& reply) {
  const Deployment& deployment = context.deployment;
  DeleteStagedWithSignature(deployment, kLibraryFileName);
  FetchSigned(context, budget, kLibraryFileName, LibraryRelease(deployment), deployment.library_crc32);
  DeleteStagedWithSignature(deployment, kProductFileName);
  const std::int32_t expected_product_crc = service::TextToInteger(reply.checksum);
  FetchSigned(context, budget, kProductFileName, ProductRelease(reply),
              static_cast<std::uint32_t>(expected_product_crc));
  RequireSignature(context, kLibraryFileName);
  RequireSignature(context, kProductFileName);
  const bool library_matches = ChecksumMatches(deployment.StagedFile(kLibraryFileName), deployment.library_crc32);
  const bool product_matches = ChecksumMatches(deployment.StagedFile(kProductFileName),
                                               static_cast<std::uint32_t>(expected_product_crc));
  if (library_matches) InstallSigned(context, kLibraryFileName);
  if (product_matches) InstallSigned(context, kProductFileName);
}

}  // namespace

void UpdatePhase(PhaseContext& context) {
  const Deployment& deployment = context.deployment;
  platform::Deadline budget(deployment.limits.update_phase_budget);
  service::SplitReply(context.services.FetchServiceReply(kUpdateRequestTarget, &budget), context.reply_items);
  const std::optional<service::UpdateReply> reply = service::ReadUpdateReply(context.reply_items);
  if (!reply) return;

  const std::string installed_product = deployment.InstalledFile(kProductFileName);
  const std::string staged_product = deployment.StagedFile(kProductFileName);
  if (platform::FileExists(staged_product) &&
      context.services.GetFileVersionText(installed_product) == reply->version) {
    return;
  }
  RequireFoldersOfTheirOwn(deployment);
  if (deployment.SignedUpdates()) {
    SignedUpdate(context, budget, *reply);
  } else {
    UnsignedUpdate(context, budget, *reply);
  }
}

}  // namespace corvane::app
