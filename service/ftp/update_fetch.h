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
  // Set with CORVANE_BUSY_SERVER_RETRIES: a busy server's refusal is tried again (in a launcher
  // that carries the retries, update_server_connect.h).
  std::optional<BusyServerRetry> busy_server_retry = std::nullopt;
};

// What one fetch of an update file is given besides the file's names.
struct FileFetch {
  // The session's time: the update phase's budget and the data time the file has left.
  FetchTime time = {};
  // Set in a build that resumes transfers (CORVANE_RESUME_TRANSFERS): what the staged bytes
  // must belong to for the fetch to go on from them.
  std::optional<std::string> resume_release = std::nullopt;
};

// Fetches updates/<remote_name> into staged_path in a session of its own. ftp.OnWork is the
// window's handler; it moves progress as blocks arrive. Fails with Exception when the password
// cannot be read (password_setting.h), with the failures of TIdFTP (ftp_client.h), and, for a
// file missing on the server, with EInvalidOperation "TProgressBar property out of range":
// SIZE then answers -1, which the progress bar refuses as its maximum before RETR is sent.
//
// With fetch.resume_release, in a launcher that carries resumed transfers (resumed_transfer.h;
// one that does not fetches whole), the fetch goes on from the bytes an earlier start left in
// staged_path when the record beside it (<staged_path>.resume) names that release and the size
// the server gives now, and the staged file is shorter: REST with the staged length, then RETR
// appending from there on 350, the progress bar starting at the staged length. Any other answer
// to REST, or any mismatch, fetches whole; with nothing to go on from, no REST is sent and the
// exchange is the same as without it. The record is written before the transfer and removed
// once it has ended well. The staged file and its record are used only when they are the
// launcher's own (platform::FileOwner::kLauncher): anything else at either name is never read
// or written through, and the fetch is whole.
//
// True when the transfer went on from staged bytes.
bool FetchUpdateFile(TIdFTP& ftp, components::TProgressBar& progress, const FtpDeployment& deployment,
                     const std::string& remote_name, const std::string& staged_path, const FileFetch& fetch = {});

}  // namespace corvane::service
