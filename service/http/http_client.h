// The HTTP client of the launcher window (HTTP_Atualiza): GET requests to the update web
// service, a new connection per request, cookies kept for the run.
#pragma once

#include <chrono>
#include <cstdint>
#include <memory>
#include <string>

#include "build_config.h"
#include "platform/deadline.h"

namespace corvane::service {

inline constexpr std::chrono::milliseconds kHttpConnectTimeout{build_config::kConnectTimeoutMs};
inline constexpr std::chrono::milliseconds kHttpRequestTimeout{build_config::kHttpRequestTimeoutMs};
inline constexpr std::chrono::milliseconds kHttpFailingBodyTimeout{2000};

class TIdHTTP {
 public:
  TIdHTTP();
  ~TIdHTTP();
  TIdHTTP(const TIdHTTP&) = delete;
  TIdHTTP& operator=(const TIdHTTP&) = delete;

  std::string Host;
  std::uint16_t Port = 80;
  // The connection attempt, within the request's own bound.
  std::chrono::milliseconds ConnectTimeout = kHttpConnectTimeout;
  // The whole request: connecting, sending, the reply's head and body. When it runs out the
  // request fails with "Read Timeout" (or, while connecting, the socket error 10060).
  std::chrono::milliseconds RequestTimeout = kHttpRequestTimeout;
  // The update phase's time: a request inside it ends with it as well. Null: only the limits
  // above.
  platform::Deadline* Budget = nullptr;

  // GET target (a service request: "/external/update.php?sistema=M", "/external/relogio.php");
  // gives the body, raises on every failing outcome.
  std::string Get(const std::string& target);

 private:
  struct State;
  std::unique_ptr<State> state_;
};

}  // namespace corvane::service
