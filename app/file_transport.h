// Where the update files come from (CORVANE_FILE_TRANSPORT), chosen when a launcher is linked:
// file_transport_present.cpp fetches them over HTTP from the deployment's base URL, directly or
// through its proxy (service/http/http_file_fetch.h), when the deployment names one, and sends
// the service's requests through that proxy too; file_transport_absent.cpp carries nothing of
// it, and the window fetches from the update FTP server. Each launcher links the one its
// setting names (corvane_add_launcher); the unit tests link the present one.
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

// The window's fetch over HTTP, the progress bar following each transfer and ftp's limits (the
// window's FTP client's) kept to; empty when the files come from the update FTP server.
UpdateFileFetch MakeHttpFileFetch(const Deployment& deployment, const service::TIdFTP& ftp,
                                  components::TProgressBar& progress);

// In a launcher that fetches its files over HTTP, the service's requests go through the same
// proxy as the files (http's ProxyParams), with the settings file's proxy credentials;
// otherwise they go directly, as they are.
void RouteServiceRequests(const Deployment& deployment, service::TIdHTTP& http);

}  // namespace corvane::app
