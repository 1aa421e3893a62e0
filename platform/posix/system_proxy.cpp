#include "platform/system_proxy.h"

#include <cstdlib>

#include "platform/process.h"

namespace corvane::platform {

namespace {

std::optional<std::string> EnvironmentValue(const char* name) {
  const char* value = std::getenv(name);
  if (value == nullptr) return std::nullopt;
  return std::string(value);
}

}  // namespace

// Linux keeps no proxy setting but the environment's. A launcher that runs above its caller
// has the caller's environment, and a proxy named there would see, and could answer, the
// service's requests (the clock reply among them): it reads as none set, and such a launcher
// goes direct. Not as unusable: that would fail every fetch of every user of a binary given a
// capability, whatever each named; a deployment that needs a proxy there builds it in
// (CORVANE_HTTP_PROXY=host:port).
SystemProxySettings ReadSystemProxySettings() {
  if (RunsAboveItsCaller()) return {};
  return {.http_proxy = EnvironmentValue("http_proxy"), .no_proxy = EnvironmentValue("no_proxy")};
}

}  // namespace corvane::platform
