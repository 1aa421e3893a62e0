// A launcher built with CORVANE_FILE_TRANSPORT=ftp (the default): every update file comes from
// the update FTP server, and the service's requests go directly. (A deployment with a base URL
// always links the present form: corvane_present_features reads the same value.)
#include "app/file_transport.h"

namespace corvane::app {

UpdateFileFetch MakeHttpFileFetch(const Deployment&, const service::TIdFTP&, components::TProgressBar&) { return {}; }

void RouteServiceRequests(const Deployment&, service::TIdHTTP&) {}

}  // namespace corvane::app
