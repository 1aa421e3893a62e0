// A proxy's demand for credentials (407), answered the one way by both HTTP clients, the
// service's and the update files': once, with the credentials the deployment keeps, read only
// when first asked for, and only when the answer came from the configured proxy and asks for
// Basic credentials (Proxy-Authenticate); a second 407, one that asks for another scheme, or one
// when there are no credentials, is the answer.
#pragma once

#include <cstdint>
#include <functional>
#include <optional>
#include <string>
#include <utility>

#include "service/http/head_reader.h"

namespace corvane::service::http {

// Whether a 407's head asks for Basic credentials: a Proxy-Authenticate challenge, among any,
// whose scheme is "Basic" (compared without regard to case).
bool AsksForBasicCredentials(const ResponseHead& head);

class ProxyChallenge {
 public:
  // credentials gives the Proxy-Authorization value, or nothing when there is none.
  explicit ProxyChallenge(std::function<std::optional<std::string>()> credentials)
      : credentials_(std::move(credentials)) {}

  // After an answer with head to a request that went through the configured proxy
  // (through_proxy): true when the request is to be sent once more, with Authorization().
  bool AnswerAgain(const ResponseHead& head, bool through_proxy) {
    if (head.status_code != 407 || !through_proxy || answered_ || !AsksForBasicCredentials(head)) return false;
    answered_ = true;
    if (credentials_) authorization_ = credentials_().value_or("");
    return !authorization_.empty();
  }

  // The Proxy-Authorization value every request sends from then on: empty until a 407 was
  // answered. Never logged or shown.
  const std::string& Authorization() const { return authorization_; }

 private:
  std::function<std::optional<std::string>()> credentials_;
  bool answered_ = false;
  std::string authorization_;
};

}  // namespace corvane::service::http
