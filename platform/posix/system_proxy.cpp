/*
 * Reads the proxy settings from the environment, keeping an unset variable (no value) apart from
 * one set to an empty string.
 */
#include "platform/system_proxy.h"

#include <cstdlib>

namespace corvane::platform {

namespace {

std::optional<std::string> EnvironmentValue(const char* name) {
  const char* value = std::getenv(name);
  if (value == nullptr) return std::nullopt;
  return std::string(value);
}

}  // namespace

SystemProxySettings ReadSystemProxySettings() {
  return {.http_proxy = EnvironmentValue("http_proxy"), .no_proxy = EnvironmentValue("no_proxy")};
}

}  // namespace corvane::platform
