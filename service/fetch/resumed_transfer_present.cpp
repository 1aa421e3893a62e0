#include <optional>

#include "platform/errors.h"
#include "platform/filesystem.h"
#include "service/fetch/resumed_transfer.h"

namespace corvane::service {

namespace {

std::string RecordPath(const std::string& staged_path) { return staged_path + kResumeRecordSuffix; }

// Deletes what stands at path unless it is a file of the launcher's own: a link, a pipe, a
// file with another name for its bytes or (POSIX) another owner is removed itself, and what it
// names or shares is left alone.
void DeleteUnlessOwn(const std::string& path) {
  if ((platform::FileExists(path) || platform::IsLink(path)) &&
      !platform::File::OpenForReading(path, platform::FileOwner::kLauncher).IsOpen()) {
    platform::DeleteFile(path);
  }
}

}  // namespace

void ClearStagedBeforeFetch(const std::string& staged_path) {
  DeleteUnlessOwn(staged_path);
  DeleteUnlessOwn(RecordPath(staged_path));
}

StagedPart ResumableStaged(const std::string& staged_path, const std::string& release) {
  const std::optional<std::string> bytes =
      platform::ReadWholeFile(RecordPath(staged_path), kMaxResumeRecordBytes, platform::FileOwner::kLauncher);
  const std::optional<ResumeRecord> record = bytes ? ParseResumeRecord(*bytes) : std::nullopt;
  if (!record || record->release != release) return {};
  const std::int64_t length = platform::File::OpenForReading(staged_path, platform::FileOwner::kLauncher).Size();
  if (length <= 0 || length >= record->size) return {};
  return {static_cast<std::uint64_t>(length), record->size, record->validator};
}

void RecordStaged(const std::string& staged_path, const ResumeRecord& record) {
  const std::string path = RecordPath(staged_path);
  platform::File file = platform::File::CreateExclusive(path);
  const std::string bytes = FormatResumeRecord(record);
  file.WriteAll(bytes.data(), bytes.size());
  if (!file.Close()) throw EFileError("Cannot close file \"" + path + "\"");
}

void ClearRecord(const std::string& staged_path) { platform::DeleteIfExists(RecordPath(staged_path)); }

}  // namespace corvane::service
