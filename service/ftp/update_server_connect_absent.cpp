// A launcher built without CORVANE_BUSY_SERVER_RETRIES: a busy server's refusal fails the
// fetch as any other failure does.
#include "service/ftp/update_server_connect.h"

namespace corvane::service {

std::optional<BusyServerRetry> RandomBusyServerRetry(int) { return std::nullopt; }

void ConnectToUpdateServer(TIdFTP& ftp, const std::optional<BusyServerRetry>&, const FetchTime& time) {
  ftp.Connect(time);
}

}  // namespace corvane::service
