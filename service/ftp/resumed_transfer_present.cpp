#include "service/ftp/resumed_transfer.h"

#include <algorithm>
#include <limits>
#include <optional>

#include "platform/errors.h"
#include "platform/filesystem.h"
#include "service/ftp/resume_record.h"

namespace corvane::service {

namespace {

// Deletes what stands at path unless it is a file of the launcher's own: a link, a pipe, a
// file with another name for its bytes or (POSIX) another owner is removed itself, and what it
// names or shares is left alone.
void DeleteUnlessOwn(const std::string& path) {
  if ((platform::FileExists(path) || platform::IsLink(path)) &&
      !platform::File::OpenForReading(path, platform::FileOwner::kLauncher).IsOpen()) {
    platform::DeleteFile(path);
  }
}

void WriteResumeRecord(const std::string& path, const ResumeRecord& record) {
  platform::File file = platform::File::CreateExclusive(path);
  const std::string bytes = FormatResumeRecord(record);
  file.WriteAll(bytes.data(), bytes.size());
  if (!file.Close()) throw EFileError("Cannot close file \"" + path + "\"");
}

// The length of the staged bytes that a transfer may go on from: they and their record are the
// launcher's own, they belong to release, the server still gives the recorded size, and some of
// the file is missing. 0 otherwise.
std::int64_t ResumableLength(const std::string& staged_path, const std::string& release, std::int32_t size) {
  const std::optional<std::string> record_bytes = platform::ReadWholeFile(
      staged_path + kResumeRecordSuffix, kMaxResumeRecordBytes, platform::FileOwner::kLauncher);
  const std::optional<ResumeRecord> record = record_bytes ? ParseResumeRecord(*record_bytes) : std::nullopt;
  if (!record || record->release != release || record->size != size) return 0;
  const std::int64_t length = platform::File::OpenForReading(staged_path, platform::FileOwner::kLauncher).Size();
  return length > 0 && length < size ? length : 0;
}

}  // namespace

void ClearStagedBeforeFetch(const std::string& staged_path, bool resuming) {
  if (!resuming) {
    platform::DeleteIfExists(staged_path);
    return;
  }
  DeleteUnlessOwn(staged_path);
  DeleteUnlessOwn(staged_path + kResumeRecordSuffix);
}

bool GetGoingOnFromStaged(TIdFTP& ftp, components::TProgressBar& progress, const std::string& remote_name,
                          const std::string& staged_path, const std::string& release, std::int32_t size) {
  const std::string record_path = staged_path + kResumeRecordSuffix;
  const std::int64_t staged_length = ResumableLength(staged_path, release, size);
  // Nothing to go on from: no REST, so the exchange is the same as a whole fetch's.
  const bool resumed = staged_length > 0 && ftp.Restart(staged_length);
  // Written before the transfer, so that what arrives of it can be taken up at a later start.
  WriteResumeRecord(record_path, {release, size});
  if (resumed) progress.SetPosition(static_cast<std::int32_t>(staged_length));
  ftp.Get(remote_name, staged_path, resumed ? staged_length : 0);
  platform::DeleteFile(record_path);
  return resumed;
}

StagedPart ResumableOverHttp(const std::string& staged_path, const std::string& release) {
  const std::optional<std::string> bytes = platform::ReadWholeFile(
      staged_path + kResumeRecordSuffix, kMaxResumeRecordBytes, platform::FileOwner::kLauncher);
  const std::optional<ResumeRecord> record = bytes ? ParseResumeRecord(*bytes) : std::nullopt;
  if (!record) return {};
  const std::size_t separator = record->release.find('\0');
  if (separator == std::string::npos || record->release.substr(0, separator) != release) return {};
  const std::int64_t length = platform::File::OpenForReading(staged_path, platform::FileOwner::kLauncher).Size();
  if (length <= 0 || length >= record->size) return {};
  return {static_cast<std::uint64_t>(length), record->release.substr(separator + 1)};
}

void RecordForHttp(const std::string& staged_path, const std::string& release, const std::string& validator,
                   std::uint64_t length) {
  const std::string record_path = staged_path + kResumeRecordSuffix;
  platform::DeleteIfExists(record_path);
  const auto size = static_cast<std::int32_t>(
      std::min<std::uint64_t>(length, static_cast<std::uint64_t>(std::numeric_limits<std::int32_t>::max())));
  WriteResumeRecord(record_path, {release + '\0' + validator, size});
}

}  // namespace corvane::service
