/*
 * Builds a reusable call that fetches one update file over FTP, with the server's details fixed
 * when it is built.
 */
#include "app/file_transport.h"

#include <memory>

#include "service/ftp/update_server_connect.h"

namespace corvane::app {

UpdateFileFetch FtpUpdateFileFetch(const Deployment& deployment, service::TIdFTP& ftp,
                                   components::TProgressBar& progress) {
  auto ftp_deployment =
      std::make_shared<service::FtpDeployment>(deployment.ftp_host, deployment.ftp_port, deployment.settings_file);
  if (deployment.busy_server_retries) {
    ftp_deployment->busy_server_retry = service::RandomBusyServerRetry(deployment.busy_server_tries);
  }
  // The client and the bar are held by reference, so both must outlive the returned function;
  // copies of it share one ftp_deployment.
  return [&ftp, &progress, ftp_deployment](const std::string& remote_name, const std::string& staged_path,
                                           const service::FileFetch& fetch) {
    return service::FetchUpdateFile(ftp, progress, *ftp_deployment, remote_name, staged_path, fetch);
  };
}

}  // namespace corvane::app
