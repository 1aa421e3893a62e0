// The FTP client of the launcher window (FTP_Atualiza): the passive, binary exchange with the
// update FTP server, each step bounded in time. The fetch of an update file
// (service/ftp/update_fetch.h) drives it.
#pragma once

#include <chrono>
#include <cstddef>
#include <cstdint>
#include <functional>
#include <limits>
#include <memory>
#include <string>

#include "platform/deadline.h"
#include "service/transfer_watch.h"

namespace corvane::service {

// The data connection is read in blocks of this size; progress is reported per whole block.
inline constexpr std::size_t kFtpReceiveBlock = 32768;

// The largest file whose CRC-32 can be computed (its size a signed 32-bit count): no longer
// file can ever be installed, so data past it only fills the disk.
inline constexpr std::int64_t kFtpLargestFile = std::numeric_limits<std::int32_t>::max();

enum class TWorkMode { wmRead, wmWrite };

// The bounds on a client's waits. A client has none of its own: the launcher window gives it
// the deployment's, and every other user says its own.
struct FtpLimits {
  // Each connection attempt: the control connection and each data connection.
  std::chrono::milliseconds connect;
  // Each reply as a whole, its continuation lines included.
  std::chrono::milliseconds reply;
  // The data connection: the longest silence; the slowest rate, averaged over each window of
  // data_floor_window (a rate of at least 1); and the whole transfer.
  std::chrono::milliseconds data_stall;
  std::int32_t data_floor_bytes_per_second;
  std::chrono::milliseconds data_floor_window;
  std::chrono::milliseconds transfer;
};

// The FTP client of the launcher window (FTP_Atualiza). Reused by every fetch.
class TIdFTP {
 public:
  explicit TIdFTP(const FtpLimits& limits);
  ~TIdFTP();
  TIdFTP(const TIdFTP&) = delete;
  TIdFTP& operator=(const TIdFTP&) = delete;

  std::string Host;
  std::uint16_t Port = 21;
  std::string Username;
  std::string Password;  // never logged, shown or put into an error text
  // The bounds given to the constructor. The data connection's bounds each fail the transfer
  // with "Read Timeout".
  FtpLimits Limits;
  // The most data one transfer may bring; more fails the transfer.
  std::int64_t LargestFile = kFtpLargestFile;
  // OnWork(mode, bytes of this transfer so far), after each complete 32768-byte block.
  std::function<void(TWorkMode, std::int32_t)> OnWork;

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
  // Creates (or cuts) the staged file, then PASV, the data connection to the control
  // connection's peer at the port the reply names, RETR, the data in 32768-byte blocks, and the
  // final reply. The staged file is closed when this returns or raises. With resume_offset
  // (after Restart), the staged file is kept and the data is appended to it, and the progress
  // counts go on from resume_offset. Besides the above: EFileCreateError when the staged file
  // cannot be created, EFileError when it cannot be written or closed, EConvertError for a 227
  // reply whose port is no integer or no TCP port.
  void Get(const std::string& remote_name, const std::string& staged_path, std::int64_t resume_offset = 0);

  // The address that the last 227 reply named. It is never dialled: the data connection goes
  // to the address of the control connection's peer.
  std::string LastPassiveAddress() const;

 private:
  struct Session;  // the exchange in progress: the control connection and unread reply bytes
  std::unique_ptr<Session> session_;
};

}  // namespace corvane::service
