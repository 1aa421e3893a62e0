#include "service/ftp/update_fetch.h"

#include "service/ftp/password_setting.h"

namespace corvane::service {

namespace {

constexpr const char* kFtpUserName = "corvane";
constexpr const char* kUpdatesFolder = "updates";

}  // namespace

void FetchUpdateFile(TIdFTP& ftp, components::TProgressBar& progress, const FtpDeployment& deployment,
                     const std::string& remote_name, const std::string& staged_path) {
  if (ftp.Connected()) ftp.Disconnect();
  ftp.Username = kFtpUserName;
  ftp.Password = ReadFtpPassword(deployment.settings_file);
  ftp.Host = deployment.host;
  ftp.Port = deployment.port;
  if (deployment.busy_server_retry) {
    ConnectRidingOutBusyServer(ftp, *deployment.busy_server_retry);
  } else {
    ftp.Connect();
  }
  ftp.ChangeDir(kUpdatesFolder);
  progress.SetMin(0);
  progress.SetPosition(0);
  progress.SetMax(ftp.Size(remote_name));
  ftp.Get(remote_name, staged_path);
  ftp.Disconnect();
}

}  // namespace corvane::service
