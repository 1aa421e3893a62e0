// Fetching one update file from the folder "updates" of the update FTP server into the
// staging folder, with the progress bar following the transfer.
#pragma once

#include <chrono>
#include <cstdint>
#include <functional>
#include <memory>
#include <string>

#include "platform/components/progress_bar.h"

namespace corvane::service {

inline constexpr std::chrono::milliseconds kFtpConnectTimeout{15000};
inline constexpr std::chrono::milliseconds kFtpReadTimeout{30000};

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
  std::chrono::milliseconds ConnectTimeout = kFtpConnectTimeout;
  std::chrono::milliseconds ReadTimeout = kFtpReadTimeout;
  // OnWork(mode, bytes of this transfer so far), after each complete 32768-byte block.
  std::function<void(TWorkMode, std::int32_t)> OnWork;

  bool Connected() const;
  void Disconnect();

  struct Session;  // the exchange itself; see ftp_client.h

 private:
  friend class FtpExchange;
  std::unique_ptr<Session> session_;
};

// Where the fetch gets its server and password from.
struct FtpDeployment {
  std::string host;
  std::uint16_t port = 21;
  std::string settings_file;  // one line "password=..."; read at each fetch
};

void FetchUpdateFile(TIdFTP& ftp, TProgressBar& progress, const FtpDeployment& deployment,
                     const std::string& remote_name, const std::string& staged_path);

}  // namespace corvane::service
