/*
 * Gets one update file into the staging folder and decides whether it may be installed. StageFile
 * tries the patch first and falls back to FetchStaged, with the caller's holds predicate judging a
 * patched or resumed copy. A file fetched whole is not judged here, so callers must still pass the
 * staged path to OpenMatching and install only from an open result. The fetches of one file draw
 * on the transfer_time_ of a single FileFetches, so one object has to serve the whole staging of
 * that file.
 */
#include "app/update_steps.h"

#include "app/authenticated_service.h"
#include "app/patch_staging.h"
#include "platform/filesystem.h"
#include "service/conversions.h"
#include "service/fetch/resumed_transfer.h"
#include "service/ftp/update_server_connect.h"
#include "support/CRC.h"

namespace corvane::app {
namespace {

// Fetches name into its staged path. A build that resumes transfers goes on from what an
// earlier start left for release (no other build ever does); a copy made that way that does
// not hold is deleted and fetched whole once more.
void FetchStaged(PhaseContext& context, FileFetches& fetches, const std::string& name, const std::string& release,
                 const std::function<bool()>& holds) {
  const std::string staged = context.deployment.StagedFile(name);
  // True from OfTheFile means earlier bytes were reused; after a plain whole fetch holds is not
  // called.
  if (fetches.OfTheFile(name, staged, release) && !holds()) {
    platform::DeleteIfExists(staged);
    fetches.OfTheFile(name, staged, release);
  }
}

}  // namespace

service::FtpDeployment FtpDeploymentOf(const Deployment& deployment) {
  service::FtpDeployment ftp{deployment.ftp_host, deployment.ftp_port, deployment.settings_file};
  ftp.busy_server_retry = service::RandomBusyServerRetry(deployment.busy_server_tries);
  return ftp;
}

void FileFetches::OfThePatch(const std::string& remote_name, const std::string& staged_path, std::int64_t cap) {
  platform::TimeAllowance share(transfer_time_.Left() / 2);
  const std::chrono::milliseconds given = share.Left();
  // What the patch took comes off the file's time however its fetch ends.
  struct Charge {
    // References, so the destructor reads what is left when the fetch ends; charge is declared
    // after share and is therefore destroyed before it.
    platform::TimeAllowance& file;
    const platform::TimeAllowance& share;
    std::chrono::milliseconds given;
    // With 60 s left the patch is given 30 s; if it ends with 20 s of those unspent, 10 s are
    // charged and the file keeps 50 s.
    ~Charge() { file.Spend(given - share.Left()); }
  } charge{transfer_time_, share, given};
  services_.FetchUpdateFile(remote_name, staged_path,
                            {.time = {&budget_, &share}, .largest = cap, .held_to_declared_size = true});
}

ExpectedFile ExpectedLibrary(const Deployment& deployment, const std::optional<service::UpdateFileDigests>& digests) {
  ExpectedFile expected{deployment.library_crc32};
  if (digests) expected.sha256 = digests->library;
  return expected;
}

ExpectedFile ExpectedProduct(const service::UpdateReply& reply, const std::optional<service::UpdateFileDigests>& digests) {
  // The cast wraps a negative number: "-1" gives 4294967295, the same 32 bits.
  ExpectedFile expected{static_cast<std::uint32_t>(service::TextToInteger(reply.checksum))};
  if (digests) expected.sha256 = digests->product;
  return expected;
}

platform::File OpenMatching(const std::string& staged, const ExpectedFile& expected) {
  platform::File file = platform::File::OpenExistingShared(staged, platform::FileOwner::kLauncher);
  std::uint32_t checksum = 0;
  // The SHA-256 is computed only once the CRC-32 matches and a digest is expected.
  if (!support::FileCRC32(file, checksum) || checksum != expected.crc32 ||
      (expected.sha256 && !FileDigestMatches(file, *expected.sha256))) {
    return {};
  }
  return file;
}

std::string LibraryRelease(const Deployment& deployment) {
  return "library " + std::to_string(deployment.library_crc32);
}
std::string ProductRelease(const service::UpdateReply& reply) {
  // The length marks where the version ends: "1 2" with "3" gives "product 3 1 2 3", while "1"
  // with "2 3" gives "product 1 1 2 3".
  return "product " + std::to_string(reply.version.size()) + " " + reply.version + " " + reply.checksum;
}

void DeleteStagedUnlessResuming(const Deployment& deployment, const std::string& name) {
  service::ClearStagedBeforeFetch(deployment.StagedFile(name));
}

void StageFile(PhaseContext& context, FileFetches& fetches, const std::string& name, const std::string& release,
               const std::function<bool()>& holds) {
  if (StagePatched(context, fetches, name)) {
    // Call holds only with name already staged: the signed update's predicate also fetches the
    // signature on its first call.
    if (holds()) return;
    platform::DeleteIfExists(context.deployment.StagedFile(name));
  }
  FetchStaged(context, fetches, name, release, holds);
}

}  // namespace corvane::app
