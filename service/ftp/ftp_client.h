// The state of FTP_Atualiza's control connection between the steps of a session.
#pragma once

#include <string>

#include "platform/socket.h"
#include "service/ftp/ftp_reply.h"
#include "service/ftp/update_fetch.h"

namespace corvane::service {

inline constexpr std::size_t kFtpReceiveBlock = 32768;

struct TIdFTP::Session {
  platform::TcpStream control;
  std::string received;  // control bytes not yet read as part of a reply
  ftp::ReplyReader reader;
  std::string last_passive_address;
};

}  // namespace corvane::service
