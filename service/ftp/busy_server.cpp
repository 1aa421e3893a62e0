/*
 * Repeats a failed FTP connection while the failure looks like a full server, pausing between
 * attempts. The failure's type and code decide whether to go on, then the attempt count and the
 * remaining budget do.
 */
#include "service/ftp/busy_server.h"

#include <memory>
#include <random>
#include <thread>

#include "platform/errors.h"
#include "platform/socket.h"

namespace corvane::service {

namespace {

constexpr std::int32_t kServiceNotAvailable = 421;

}  // namespace

BusyServerRetry BusyServerRetry::Random() {
  BusyServerRetry retry;
  auto random = std::make_shared<std::mt19937>(std::random_device{}());
  // The generator is shared by pointer, so copies of this function continue one random sequence
  // and do not repeat each other's pauses.
  retry.pause = [random] {
    return std::chrono::milliseconds(std::uniform_int_distribution<int>(1000, 5000)(*random));
  };
  retry.sleep = [](std::chrono::milliseconds pause) { std::this_thread::sleep_for(pause); };
  return retry;
}

bool IsBusyServerRefusal(const std::exception& failure) {
  if (const auto* protocol = dynamic_cast<const EProtocolError*>(&failure)) {
    return protocol->Code() == kServiceNotAvailable;
  }
  if (const auto* socket = dynamic_cast<const ESocketError*>(&failure)) {
    return socket->Code() == platform::kSocketConnectionRefused || socket->Code() == platform::kSocketConnectionReset;
  }
  return false;
}

void ConnectRidingOutBusyServer(TIdFTP& ftp, const BusyServerRetry& retry, const FetchTime& time) {
  for (int attempt = 1;; ++attempt) {
    try {
      ftp.Connect(time);
      return;
    } catch (const Exception& failure) {
      if (attempt >= retry.tries || !IsBusyServerRefusal(failure)) throw;
      const std::chrono::milliseconds pause = retry.pause();
      // A pause equal to the remaining budget is refused too, as it would leave no time to
      // connect. The bare throw keeps the failure's original type.
      if (time.budget != nullptr && time.budget->Left() <= pause) throw;
      retry.sleep(pause);
    }
  }
}

}  // namespace corvane::service
