#include "platform/system_proxy.h"

#include <cstdlib>

namespace corvane::platform {

std::optional<std::string> SystemProxyValue(const char* name) {
  const char* value = std::getenv(name);
  if (value == nullptr) return std::nullopt;
  return std::string(value);
}

}  // namespace corvane::platform
