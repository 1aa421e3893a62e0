// The FTP client of the launcher window (FTP_Atualiza): the passive, binary exchange with the
// update FTP server, each step bounded in time. The FTP file source (service/ftp/update_fetch.h)
// drives it, and the one fetch (service/fetch/file_fetch.h) moves the data.
#pragma once

#include <chrono>
#include <cstddef>
#include <cstdint>
#include <functional>
#include <limits>
#include <memory>
#include <string>

#include "platform/deadline.h"
#include "platform/socket.h"
#include "service/fetch/file_fetch.h"
#include "service/fetch/transfer_watch.h"

namespace corvane::service {

// The bounds on the client's waits: connect for each connection, reply for each reply as a
// whole, and the data limits for the data connection.
using FtpLimits = FileLimits;

// The FTP client of the launcher window (FTP_Atualiza). Reused by every fetch.
class TIdFTP : public FileClient {
 public:
  explicit TIdFTP(const FtpLimits& limits);
  ~TIdFTP();
  TIdFTP(const TIdFTP&) = delete;
  TIdFTP& operator=(const TIdFTP&) = delete;

  std::string Host;
  std::uint16_t Port = 21;
  std::string Username;
  std::string Password;  // never logged, shown or put into an error text
  // Limits, LargestFile and OnWork (FileClient): the data connection's bounds each fail the
  // transfer with "Read Timeout"; OnWork gets the bytes of this transfer so far.

  bool Connected() const;
  // Closes the control connection; no command is sent for it.
  void Disconnect();

  // Every exchange below fails with one of these (platform/errors.h), the message text as the
  // launcher's guard sees it:
  //   ESocketError           connecting (11001 host not found, 10061 refused, 10060 not
  //                          within Limits.connect), sending or receiving
  //   EReadTimeout           a reply not complete within Limits.reply; the data connection
  //                          silent, below the floor, or past Limits.transfer
  //   EProtocolError         a reply code the step does not accept, with the reply's text
  //   EConnClosedGracefully  the server closed the control connection inside a reply
  //   EMaxLineLength         a reply line over the line limit
  //   Exception              a reply of more lines than the limit

  // Opens the control connection and logs in (greeting, USER, PASS when asked for, TYPE I,
  // SYST). A failure closes the connection again before it is raised. Every step of the session
  // that follows keeps to time as well as to the limits.
  void Connect(const FetchTime& time = {});
  // CWD; accepted with 200 or 250.
  void ChangeDir(const std::string& folder);
  // SIZE; the size from a 213 reply, -1 for any other answer (no failure of its own).
  std::int32_t Size(const std::string& remote_name);
  // REST offset: true when the server answers 350 (the next RETR starts at offset), false for
  // any other answer, which is no failure.
  bool Restart(std::int64_t offset);
  // PASV, then the data connection to the control connection's peer at the port the reply
  // names, within Limits.connect: EConvertError for a 227 reply whose port is no integer or no
  // TCP port.
  void OpenData(platform::TcpStream& data);
  // RETR; accepted with 125, 150 or 154. The data then comes on the data connection.
  void Retrieve(const std::string& remote_name);
  // After the data connection closed: the final reply, accepted with 225, 226 or 250, or 426 or
  // 450 followed by 226 or 225.
  void EndTransfer();

  // The address that the last 227 reply named. It is never dialled: the data connection goes
  // to the address of the control connection's peer.
  std::string LastPassiveAddress() const;

 private:
  struct Session;  // the exchange in progress: the control connection and unread reply bytes
  std::unique_ptr<Session> session_;
};

}  // namespace corvane::service
