#include "service/ftp/update_fetch.h"

#include "service/ftp/password_setting.h"
#include "service/ftp/resumed_transfer.h"
#include "service/ftp/update_server_connect.h"

namespace corvane::service {

namespace {

constexpr const char* kFtpUserName = "corvane";
constexpr const char* kUpdatesFolder = "updates";

// A session of its own, logged in and in "updates", with the bar's range set to the remote
// file's size; gives that size.
std::int32_t StartFetch(TIdFTP& ftp, components::TProgressBar& progress, const FtpDeployment& deployment,
                        const std::string& remote_name, const FetchTime& time) {
  if (ftp.Connected()) ftp.Disconnect();
  ftp.Username = kFtpUserName;
  ftp.Password = ReadFtpPassword(deployment.settings_file);
  ftp.Host = deployment.host;
  ftp.Port = deployment.port;
  ConnectToUpdateServer(ftp, deployment.busy_server_retry, time);
  ftp.ChangeDir(kUpdatesFolder);
  progress.SetMin(0);
  progress.SetPosition(0);
  const std::int32_t size = ftp.Size(remote_name);
  progress.SetMax(size);
  return size;
}

}  // namespace

bool FetchUpdateFile(TIdFTP& ftp, components::TProgressBar& progress, const FtpDeployment& deployment,
                     const std::string& remote_name, const std::string& staged_path, const FileFetch& fetch) {
  const std::int32_t size = StartFetch(ftp, progress, deployment, remote_name, fetch.time);
  bool resumed = false;
  if (fetch.resume_release) {
    resumed = GetGoingOnFromStaged(ftp, progress, remote_name, staged_path, *fetch.resume_release, size);
  } else {
    ftp.Get(remote_name, staged_path);
  }
  ftp.Disconnect();
  return resumed;
}

}  // namespace corvane::service
