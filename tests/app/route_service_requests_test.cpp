// A launcher that fetches its files over HTTP sends the service's requests through the same
// proxy, and never around it (POSIX calls: the environment's proxy).
#include <gtest/gtest.h>

#include <cstdlib>
#include <string>

#include "app/file_transport.h"
#include "app_fixture.h"
#include "linked_features.h"
#include "tests/common/client_limits.h"
#include "tests/common/scripted_server.h"

namespace corvane::app::testing {
namespace {

using namespace corvane::testing;

static_assert(kLinksFileTransport, "the files over HTTP linked");

// A system proxy setting that does not read sends no service request around the proxy: each one
// fails before it connects, as the files' fetches do. (Each test runs in a process of its own,
// which reads the system's settings once.)
TEST(RouteServiceRequests, AnUnreadableSystemProxyFailsTheServiceRequestsToo) {
  ::setenv("http_proxy", "socks5://127.0.0.1:1080", 1);
  Deployment deployment;
  deployment.file_base_url = "http://files.example.com.br/corvane/";
  deployment.http_proxy = "system";
  service::TIdHTTP http(LoopbackHttpLimits());
  http.Host = "127.0.0.1";
  http.Port = ClosedLoopbackPort();  // a request that went directly would be refused there
  RouteServiceRequests(deployment, http);
  try {
    http.Get("/external/relogio.php");
    FAIL() << "the request went out";
  } catch (const Exception& failure) {
    EXPECT_EQ(std::string(failure.what()), "The system's proxy setting http_proxy does not read");
  }
  ::unsetenv("http_proxy");
}

}  // namespace
}  // namespace corvane::app::testing
