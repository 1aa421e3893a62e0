// Fetching one update file from the folder "updates" of the update FTP server into the
// staging folder, with the progress bar following the transfer.
#pragma once

#include <cstdint>
#include <optional>
#include <string>

#include "components/progress_bar.h"
#include "service/ftp/busy_server.h"
#include "service/ftp/ftp_client.h"

namespace corvane::service {

// Where the fetch gets its server and password from.
struct FtpDeployment {
  std::string host;
  std::uint16_t port = 21;
  std::string settings_file;  // one line "password=..."; read at each fetch
  // Set with CORVANE_BUSY_SERVER_RETRIES: a busy server's refusal is tried again.
  std::optional<BusyServerRetry> busy_server_retry = std::nullopt;
};

// Fetches updates/<remote_name> into staged_path in a session of its own. ftp.OnWork is the
// window's handler; it moves progress as blocks arrive.
void FetchUpdateFile(TIdFTP& ftp, components::TProgressBar& progress, const FtpDeployment& deployment,
                     const std::string& remote_name, const std::string& staged_path);

}  // namespace corvane::service
