// A launcher built with CORVANE_FILE_TRANSPORT=ftp (the default): every update file comes from
// the update FTP server, and the service's requests go directly. (A deployment with a base URL
// always links the present form: corvane_present_features reads the same value.)
#include "app/file_transport.h"

#include "app/update_steps.h"
#include "service/ftp/update_fetch.h"

namespace corvane::app {

std::unique_ptr<service::FileSource> MakeUpdateFileSource(const Deployment& deployment, service::TIdFTP& ftp) {
  return std::make_unique<service::FtpFileSource>(ftp, FtpDeploymentOf(deployment));
}

void RouteServiceRequests(const Deployment&, service::TIdHTTP&) {}

}  // namespace corvane::app
