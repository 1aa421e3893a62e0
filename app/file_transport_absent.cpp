// A launcher built with CORVANE_FILE_TRANSPORT=ftp (the default): every update file comes from
// the update FTP server.
#include "app/file_transport.h"

#include "platform/errors.h"

namespace corvane::app {

UpdateFileFetch MakeUpdateFileFetch(const Deployment& deployment, service::TIdFTP& ftp,
                                    components::TProgressBar& progress) {
  // Its deployment names no base URL; one that did, linked with this, would ask another server
  // than the one it was built for: every fetch fails instead.
  if (!deployment.file_base_url.empty()) {
    return [](const std::string&, const std::string&, const service::FileFetch&) -> bool {
      throw Exception("this launcher fetches no files over HTTP");
    };
  }
  return FtpUpdateFileFetch(deployment, ftp, progress);
}

void RouteServiceRequests(const Deployment&, service::TIdHTTP&) {}

}  // namespace corvane::app
