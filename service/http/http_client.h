// The HTTP client of the launcher window (HTTP_Atualiza): GET requests to the update web
// service, a new connection per request, cookies kept for the run.
#pragma once

#include <chrono>
#include <cstdint>
#include <memory>
#include <string>

namespace corvane::service {

inline constexpr std::chrono::milliseconds kHttpConnectTimeout{15000};
inline constexpr std::chrono::milliseconds kHttpReadTimeout{30000};
inline constexpr std::chrono::milliseconds kHttpFailingBodyTimeout{2000};

class TIdHTTP {
 public:
  TIdHTTP();
  ~TIdHTTP();
  TIdHTTP(const TIdHTTP&) = delete;
  TIdHTTP& operator=(const TIdHTTP&) = delete;

  std::string Host;
  std::uint16_t Port = 80;
  std::chrono::milliseconds ConnectTimeout = kHttpConnectTimeout;
  std::chrono::milliseconds ReadTimeout = kHttpReadTimeout;

  // GET target; gives the body, raises on every failing outcome.
  std::string Get(const std::string& target);

 private:
  struct State;
  std::unique_ptr<State> state_;
};

// Issues one service request ("/external/update.php?sistema=M", "/external/relogio.php").
std::string FetchServiceReply(TIdHTTP& http, const std::string& target);

}  // namespace corvane::service
