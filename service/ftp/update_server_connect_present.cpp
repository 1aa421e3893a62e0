/*
 * Picks, for each connection, between a single attempt and the busy-server retry loop, depending
 * on whether the deployment carries a retry setting.
 */
#include "service/ftp/update_server_connect.h"

namespace corvane::service {

std::optional<BusyServerRetry> RandomBusyServerRetry(int tries) {
  BusyServerRetry retry = BusyServerRetry::Random();
  retry.tries = tries;
  return retry;
}

void ConnectToUpdateServer(TIdFTP& ftp, const std::optional<BusyServerRetry>& retry, const FetchTime& time) {
  if (retry) {
    ConnectRidingOutBusyServer(ftp, *retry, time);
  } else {
    ftp.Connect(time);
  }
}

}  // namespace corvane::service
