// Riding out a busy update FTP server: a server that turns a client away while it is full
// (a 421 reply before the login, a refused connection, or a reset before the login) is tried
// again a little later. Only with the build setting CORVANE_BUSY_SERVER_RETRIES.
#pragma once

#include <chrono>
#include <functional>

#include "service/ftp/ftp_client.h"

namespace corvane::service {

struct BusyServerRetry {
  // Connection attempts in all, the first included.
  int tries = 3;
  // The pause before the next attempt: a random 1 to 5 s, so that the clients a full server
  // turned away do not all come back at once. Tests give their own.
  std::function<std::chrono::milliseconds()> pause;
  std::function<void(std::chrono::milliseconds)> sleep;

  // Random pauses on the system's sleep.
  static BusyServerRetry Random();
};

// Whether a failure of TIdFTP::Connect is a busy server's turning away.
bool IsBusyServerRefusal(const std::exception& failure);

// TIdFTP::Connect(time), tried again after each busy server's refusal while tries and the
// budget (time.budget) allow; a pause that does not fit into what is left of the budget is not
// taken. Any other failure, or the last refusal, is raised as Connect raised it.
void ConnectRidingOutBusyServer(TIdFTP& ftp, const BusyServerRetry& retry, const FetchTime& time = {});

}  // namespace corvane::service
