// The FTP client of the launcher window (FTP_Atualiza): the passive, binary exchange with the
// update FTP server, each step bounded in time. The fetch of an update file
// (service/ftp/update_fetch.h) drives it.
#pragma once

#include <chrono>
#include <cstddef>
#include <cstdint>
#include <functional>
#include <memory>
#include <string>

#include "build_config.h"
#include "platform/deadline.h"

namespace corvane::service {

// The data connection is read in blocks of this size; progress is reported per whole block.
inline constexpr std::size_t kFtpReceiveBlock = 32768;

inline constexpr std::chrono::milliseconds kFtpConnectTimeout{build_config::kConnectTimeoutMs};
inline constexpr std::chrono::milliseconds kFtpReadTimeout{build_config::kFtpReplyTimeoutMs};
inline constexpr std::chrono::milliseconds kFtpDataStallTimeout{build_config::kFtpDataStallTimeoutMs};
inline constexpr std::int32_t kFtpDataFloorBytesPerSecond = build_config::kFtpDataFloorBytesPerSecond;
inline constexpr std::chrono::milliseconds kFtpDataFloorWindow{build_config::kFtpDataFloorWindowMs};
inline constexpr std::chrono::milliseconds kFtpTransferTimeout{build_config::kFtpTransferTimeoutMs};

enum class TWorkMode { wmRead, wmWrite };

// The FTP client of the launcher window (FTP_Atualiza). Reused by every fetch.
class TIdFTP {
 public:
  TIdFTP();
  ~TIdFTP();
  TIdFTP(const TIdFTP&) = delete;
  TIdFTP& operator=(const TIdFTP&) = delete;

  std::string Host;
  std::uint16_t Port = 21;
  std::string Username;
  std::string Password;  // never logged, shown or put into an error text
  // Each connection attempt: the control connection and each data connection.
  std::chrono::milliseconds ConnectTimeout = kFtpConnectTimeout;
  // Each reply as a whole, its continuation lines included.
  std::chrono::milliseconds ReadTimeout = kFtpReadTimeout;
  // The data connection: the longest silence; the slowest rate, averaged over each window of
  // DataFloorWindow; and the whole transfer. Each fails the transfer with "Read Timeout".
  std::chrono::milliseconds DataStallTimeout = kFtpDataStallTimeout;
  std::int32_t DataFloorBytesPerSecond = kFtpDataFloorBytesPerSecond;
  std::chrono::milliseconds DataFloorWindow = kFtpDataFloorWindow;
  std::chrono::milliseconds TransferTimeout = kFtpTransferTimeout;
  // The update phase's time for everything but file data: each connection attempt and each
  // reply waits at most what is left of it, and a transfer is charged the time in which less
  // than the floor rate arrived. Null: only the limits above.
  platform::Deadline* Budget = nullptr;
  // OnWork(mode, bytes of this transfer so far), after each complete 32768-byte block.
  std::function<void(TWorkMode, std::int32_t)> OnWork;

  bool Connected() const;
  // Closes the control connection; no command is sent for it.
  void Disconnect();

  // Opens the control connection and logs in (greeting, USER, PASS when asked for, TYPE I,
  // SYST). A failure closes the connection again before it is raised.
  void Connect();
  // CWD; accepted with 200 or 250.
  void ChangeDir(const std::string& folder);
  // SIZE; the size from a 213 reply, -1 for any other answer.
  std::int32_t Size(const std::string& remote_name);
  // REST offset: true when the server answers 350 (the next RETR starts at offset), false for
  // any other answer, which is no failure.
  bool Restart(std::int64_t offset);
  // Creates (or cuts) the staged file, then PASV, the data connection to the control
  // connection's peer at the port the reply names, RETR, the data in 32768-byte blocks, and the
  // final reply. The staged file is closed when this returns or raises. With resume_offset
  // (after Restart), the staged file is kept and the data is appended to it, and the progress
  // counts go on from resume_offset.
  void Get(const std::string& remote_name, const std::string& staged_path, std::int64_t resume_offset = 0);

  // The address that the last 227 reply named. It is never dialled: the data connection goes
  // to the address of the control connection's peer.
  std::string LastPassiveAddress() const;

 private:
  struct Session;  // the exchange in progress: the control connection and unread reply bytes
  std::unique_ptr<Session> session_;
};

}  // namespace corvane::service
