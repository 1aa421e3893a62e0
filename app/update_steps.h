// The steps of the update phase that its unsigned update and the opt-in features linked into a
// launcher (signed_update.h, patch_staging.h) share: staging a file, checking it, installing it.
#pragma once

#include <cstdint>
#include <functional>
#include <optional>
#include <string>

#include "app/phase_context.h"
#include "platform/deadline.h"
#include "platform/filesystem.h"
#include "service/ftp/update_fetch.h"
#include "service/reply_items.h"

namespace corvane::app {

// What a staged file must be to be installed: its CRC-32 and, in a launcher whose service
// replies are signed, the SHA-256 the update reply names.
struct ExpectedFile {
  std::uint32_t crc32 = 0;
  std::optional<service::Sha256Digest> sha256 = std::nullopt;
};

// The library's: the built-in checksum. The product's: the reply's checksum, converted here (a
// checksum that is no integer raises EConvertError).
ExpectedFile ExpectedLibrary(const Deployment& deployment, const std::optional<service::UpdateFileDigests>& digests);
ExpectedFile ExpectedProduct(const service::UpdateReply& reply, const std::optional<service::UpdateFileDigests>& digests);

// The staged file, opened once as the launcher's own, when it is what is expected; a closed File
// otherwise (a SHA-256 that does not match counts as a checksum that does not). The installing
// copy reads this same open file, so what is installed is what was checked.
platform::File OpenMatching(const std::string& staged, const ExpectedFile& expected);
// Whether the staged file is what is expected (OpenMatching).
inline bool ChecksumMatches(const std::string& staged, const ExpectedFile& expected) {
  return OpenMatching(staged, expected).IsOpen();
}

// What a staged file belongs to, for a build that resumes transfers: the library's built-in
// checksum, or the release the reply names (its version text and checksum).
std::string LibraryRelease(const Deployment& deployment);
std::string ProductRelease(const service::UpdateReply& reply);

// A build that resumes transfers keeps the staged file and its record while they are the
// launcher's own (the fetch decides whether to go on from them); anything else, and the staged
// file of any other build, is deleted before its fetch.
void DeleteStagedUnlessResuming(const Deployment& deployment, const std::string& name);

// The update FTP server the deployment names, with its busy-server retries when it has them.
service::FtpDeployment FtpDeploymentOf(const Deployment& deployment);

// The fetches of one update file, each given the update phase's budget. The file's own
// fetches (its patch, a copy gone on from staged bytes, the whole file fetched again) share one
// transfer limit, so that however many it takes the file's data costs the worst case one
// transfer limit; its signature is a file of its own, with a limit of its own. Its patch takes
// at most half of what is left of that limit, and no more data than the delta cap and its own
// declared size, so that a patch that is broken in any way leaves the whole file the time to
// arrive in the same start.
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

  // The file's patch, at most cap bytes.
  void OfThePatch(const std::string& remote_name, const std::string& staged_path, std::int64_t cap);

  // A file of its own beside it, such as its signature.
  void Beside(const std::string& remote_name, const std::string& staged_path) {
    services_.FetchUpdateFile(remote_name, staged_path, {{&budget_, nullptr}});
  }

 private:
  UpdateServices& services_;
  platform::Deadline& budget_;
  platform::TimeAllowance transfer_time_;
};

// Stages name from its patch when the launcher updates by patches and that gives a copy that
// holds; otherwise fetches it, in a build that resumes transfers going on from what an earlier
// start left for release (a copy made that way that does not hold is deleted and fetched whole
// once more). A patched copy that does not hold is deleted first.
void StageFile(PhaseContext& context, FileFetches& fetches, const std::string& name, const std::string& release,
               const std::function<bool()>& holds);

}  // namespace corvane::app
