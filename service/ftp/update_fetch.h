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
// window's handler; it moves progress as blocks arrive. Fails with Exception when the password
// cannot be read (password_setting.h), with the failures of TIdFTP (ftp_client.h), and, for a
// file missing on the server, with EInvalidOperation "TProgressBar property out of range":
// SIZE then answers -1, which the progress bar refuses as its maximum before RETR is sent.
void FetchUpdateFile(TIdFTP& ftp, components::TProgressBar& progress, const FtpDeployment& deployment,
                     const std::string& remote_name, const std::string& staged_path);

// With CORVANE_RESUME_TRANSFERS: the same fetch, going on from the bytes an earlier start left
// in staged_path when the record beside it (<staged_path>.resume) names release and the size
// the server gives now, and the staged file is shorter: REST with the staged length, then
// RETR appending from there on 350, the progress bar starting at the staged length. Any other
// answer to REST, or any mismatch, fetches whole; with nothing to go on from, no REST is sent
// and the exchange is FetchUpdateFile's. The record is written before the transfer and removed
// once it has ended well. True when the transfer went on from staged bytes.
bool FetchUpdateFileResuming(TIdFTP& ftp, components::TProgressBar& progress, const FtpDeployment& deployment,
                             const std::string& remote_name, const std::string& staged_path,
                             const std::string& release);

}  // namespace corvane::service
