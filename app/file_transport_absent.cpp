// A launcher built with CORVANE_FILE_TRANSPORT=ftp (the default): every update file comes from
// the update FTP server, and the service's requests go directly.
#include "app/file_transport.h"

#include "platform/errors.h"

namespace corvane::app {

UpdateFileFetch MakeHttpFileFetch(const Deployment& deployment, const service::TIdFTP&, components::TProgressBar&) {
  // Its deployment names no base URL; one that did, linked with this, would ask another server
  // than the one it was built for: every fetch fails instead.
  if (!deployment.file_base_url.empty()) {
    return [](const std::string&, const std::string&, const service::FileFetch&) -> bool {
      throw Exception("this launcher fetches no files over HTTP");
    };
  }
  return {};
}

void RouteServiceRequests(const Deployment&, service::TIdHTTP&) {}

}  // namespace corvane::app
