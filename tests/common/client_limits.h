// Bounds for the HTTP and FTP clients in tests and benchmarks on loopback: far above what an
// exchange there needs, so that only a test that sets a bound of its own sees one run out.
// They are no stand-in for the deployment's, which the launcher window gives its clients.
#pragma once

#include <chrono>

#include "service/ftp/ftp_client.h"
#include "service/http/http_client.h"

namespace corvane::testing {

inline service::HttpLimits LoopbackHttpLimits() {
  using namespace std::chrono_literals;
  return {.connect = 10s, .request = 20s};
}

inline service::FtpLimits LoopbackFtpLimits() {
  using namespace std::chrono_literals;
  return {.connect = 10s,
          .reply = 20s,
          .data_stall = 20s,
          .data_floor_bytes_per_second = 1024,
          .data_floor_window = 30s,
          .transfer = 10min};
}

}  // namespace corvane::testing
