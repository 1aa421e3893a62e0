// Where the update files come from (CORVANE_FILE_TRANSPORT), chosen when a launcher is linked:
// file_transport_present.cpp gives the web server, cache or CDN under the deployment's base URL
// as the files' source, directly or through its proxy (service/http/http_file_fetch.h), and
// sends the service's requests through that proxy too; file_transport_absent.cpp carries nothing
// of it and gives the update FTP server (service/ftp/update_fetch.h). Each launcher links the one
// its setting names (corvane_add_launcher), and so does each test program (corvane_add_app_test).
#pragma once

#include <memory>

#include "app/deployment.h"
#include "service/fetch/file_source.h"
#include "service/ftp/ftp_client.h"
#include "service/http/http_client.h"

namespace corvane::app {

// The window's source of the update files. ftp is the window's FTP client, whose limits,
// largest file and progress handler every source keeps to.
std::unique_ptr<service::FileSource> MakeUpdateFileSource(const Deployment& deployment, service::TIdFTP& ftp);

// In a launcher that fetches its files over HTTP, the service's requests go through the same
// proxy as the files (http's ProxyParams), with the settings file's proxy credentials, and fail
// when its setting does not read (http's RouteFailure); otherwise they go directly, as they are.
void RouteServiceRequests(const Deployment& deployment, service::TIdHTTP& http);

}  // namespace corvane::app
