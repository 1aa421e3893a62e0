#include "service/ftp/update_fetch.h"

#include "platform/errors.h"
#include "platform/filesystem.h"
#include "service/ftp/password_setting.h"
#include "service/ftp/resume_record.h"

namespace corvane::service {

namespace {

constexpr const char* kFtpUserName = "corvane";
constexpr const char* kUpdatesFolder = "updates";

// A session of its own, logged in and in "updates", with the bar's range set to the remote
// file's size; gives that size.
std::int32_t StartFetch(TIdFTP& ftp, components::TProgressBar& progress, const FtpDeployment& deployment,
                        const std::string& remote_name, const FtpSessionTime& time) {
  if (ftp.Connected()) ftp.Disconnect();
  ftp.Username = kFtpUserName;
  ftp.Password = ReadFtpPassword(deployment.settings_file);
  ftp.Host = deployment.host;
  ftp.Port = deployment.port;
  if (deployment.busy_server_retry) {
    ConnectRidingOutBusyServer(ftp, *deployment.busy_server_retry, time);
  } else {
    ftp.Connect(time);
  }
  ftp.ChangeDir(kUpdatesFolder);
  progress.SetMin(0);
  progress.SetPosition(0);
  const std::int32_t size = ftp.Size(remote_name);
  progress.SetMax(size);
  return size;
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

bool FetchUpdateFile(TIdFTP& ftp, components::TProgressBar& progress, const FtpDeployment& deployment,
                     const std::string& remote_name, const std::string& staged_path, const FileFetch& fetch) {
  const std::int32_t size = StartFetch(ftp, progress, deployment, remote_name, fetch.time);
  if (!fetch.resume_release) {
    ftp.Get(remote_name, staged_path);
    ftp.Disconnect();
    return false;
  }
  const std::string record_path = staged_path + kResumeRecordSuffix;
  const std::int64_t staged_length = ResumableLength(staged_path, *fetch.resume_release, size);
  // Nothing to go on from: no REST, so the exchange is the same as a whole fetch's.
  const bool resumed = staged_length > 0 && ftp.Restart(staged_length);
  // Written before the transfer, so that what arrives of it can be taken up at a later start.
  WriteResumeRecord(record_path, {*fetch.resume_release, size});
  if (resumed) progress.SetPosition(static_cast<std::int32_t>(staged_length));
  ftp.Get(remote_name, staged_path, resumed ? staged_length : 0);
  platform::DeleteFile(record_path);
  ftp.Disconnect();
  return resumed;
}

}  // namespace corvane::service
