// Where the update files come from (CORVANE_FILE_TRANSPORT), chosen when a launcher is linked:
// file_transport_present.cpp fetches them over HTTP from the deployment's base URL, directly or
// through its proxy (service/http/http_file_fetch.h), when the deployment names one, and from
// the update FTP server otherwise; file_transport_absent.cpp knows the FTP server alone and
// carries nothing of HTTP files. Each launcher links the one its setting names
// (corvane_add_launcher); the unit tests link the present one.
#pragma once

#include <functional>
#include <string>

#include "app/deployment.h"
#include "components/progress_bar.h"
#include "service/ftp/ftp_client.h"
#include "service/ftp/update_fetch.h"
#include "service/http/http_client.h"

namespace corvane::app {

// One fetch of an update file as UpdateServices::FetchUpdateFile makes it.
using UpdateFileFetch = std::function<bool(const std::string& remote_name, const std::string& staged_path,
                                           const service::FileFetch& fetch)>;

// The window's fetch: the progress bar follows each transfer; the FTP fetch goes through ftp,
// the window's own FTP client, whose limits the HTTP fetch keeps to as well.
UpdateFileFetch MakeUpdateFileFetch(const Deployment& deployment, service::TIdFTP& ftp,
                                    components::TProgressBar& progress);

// In a launcher that fetches its files over HTTP, the service's requests go through the same
// proxy as the files (http's ProxyParams); otherwise they go directly, as they are.
void RouteServiceRequests(const Deployment& deployment, service::TIdHTTP& http);

// The fetch from the update FTP server (service/ftp/update_fetch.h), with the deployment's
// server, password file and busy-server retries.
UpdateFileFetch FtpUpdateFileFetch(const Deployment& deployment, service::TIdFTP& ftp,
                                   components::TProgressBar& progress);

}  // namespace corvane::app
