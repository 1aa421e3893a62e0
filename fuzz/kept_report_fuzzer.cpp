// Reads arbitrary bytes as a kept report's slot file; whatever is taken for a report reads back
// the same once written again, and carries only printable fields.
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <optional>
#include <string_view>

#include "service/fleet/kept_reports.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  using namespace corvane::service::fleet;
  const std::string_view bytes(reinterpret_cast<const char*>(data), size);
  const std::optional<KeptReport> report = ParseKeptReport(bytes);
  if (!report) return 0;
  if (report->at < 0 || report->fields.empty() || ParseKeptReport(FormatKeptReport(*report)) != report) std::abort();
  for (const char c : report->fields) {
    if (c <= ' ' || c > '~') std::abort();
  }
  return 0;
}
