// Riding out a busy update FTP server (CORVANE_BUSY_SERVER_RETRIES), chosen when a launcher is
// linked: update_server_connect_present.cpp tries again after a refusal (busy_server.h),
// update_server_connect_absent.cpp connects once and carries no retry. Each launcher links the
// one its setting names (corvane_add_launcher); the tests of the fetch and of the app link the
// present one.
#pragma once

#include <optional>

#include "service/ftp/busy_server.h"
#include "service/ftp/ftp_client.h"

namespace corvane::service {

// The retries of a launcher that rides out a busy server: random pauses, tries connection
// attempts a file in all. Nothing where the launcher carries no retries.
std::optional<BusyServerRetry> RandomBusyServerRetry(int tries);

// TIdFTP::Connect(time); with retry, ConnectRidingOutBusyServer.
void ConnectToUpdateServer(TIdFTP& ftp, const std::optional<BusyServerRetry>& retry, const FetchTime& time);

}  // namespace corvane::service
