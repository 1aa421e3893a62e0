// The update and clock phases' service calls as the launcher makes them: the window's HTTP
// and FTP clients, the CRC-32 of a file and the version text of an executable.
#pragma once

#include <string>

#include "app/environment.h"
#include "platform/components/progress_bar.h"
#include "service/ftp/update_fetch.h"
#include "service/http/http_client.h"

namespace corvane::app {

class ComponentUpdateServices : public UpdateServices {
 public:
  ComponentUpdateServices(service::TIdHTTP& http, service::TIdFTP& ftp, TProgressBar& progress,
                          service::FtpDeployment ftp_deployment)
      : http_(http), ftp_(ftp), progress_(progress), ftp_deployment_(std::move(ftp_deployment)) {}

  std::string FetchServiceReply(const std::string& target) override;
  void FetchUpdateFile(const std::string& remote_name, const std::string& staged_path) override;
  bool FileCRC32(const std::string& path, std::uint32_t& checksum) override;
  std::string GetFileVersionText(const std::string& path) override;

 private:
  service::TIdHTTP& http_;
  service::TIdFTP& ftp_;
  TProgressBar& progress_;
  service::FtpDeployment ftp_deployment_;
};

}  // namespace corvane::app
