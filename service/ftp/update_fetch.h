// The update FTP server as a file source: the folder "updates", in a session of its own for
// each file; and the fetch of one update file from it into the staging folder, with the
// progress bar following the transfer.
#pragma once

#include <cstdint>
#include <optional>
#include <string>

#include "components/progress_bar.h"
#include "service/fetch/file_fetch.h"
#include "service/fetch/file_source.h"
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

// The folder "updates" of the update FTP server, through ftp. Ask logs in anew (password_setting.h
// reads the password each time), changes to "updates" and asks SIZE: a size below 0 is a file
// the server holds not. With staged bytes offered whose recorded size is the server's SIZE and
// which are shorter, it sends REST with their length, and goes on from them on 350; any other
// answer fetches whole, and with nothing offered no REST is sent. StartBody sends PASV, opens
// the data connection and sends RETR; the body runs until the server closes the data
// connection; EndBody closes it, reads the final reply and closes the control connection (no
// QUIT). A failure after the login leaves the control connection open until the next Ask.
class FtpFileSource : public FileSource {
 public:
  FtpFileSource(TIdFTP& ftp, const FtpDeployment& deployment) : ftp_(ftp), deployment_(deployment) {}

  FileAnswer Ask(const std::string& remote_name, const StagedPart& staged, const FetchTime& time) override;
  void StartBody(const FetchTime& time) override;
  BodyPiece Receive(char* room, std::size_t capacity, std::chrono::milliseconds wait) override;
  bool WholeAtClose() const override { return true; }
  void EndBody() override;
  void DropBody() override { data_.Close(); }

 private:
  TIdFTP& ftp_;
  FtpDeployment deployment_;
  std::string remote_name_;
  platform::TcpStream data_;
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
