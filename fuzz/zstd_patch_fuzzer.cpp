// Reads arbitrary bytes as a delta patch against a fixed installed copy, with small caps, and
// checks what every outcome must keep: an applied patch gives a result within the content cap
// and the same result a second time; any other outcome leaves the caller's result untouched.
// The seed corpus holds patches the stock zstd made against the same copy
// (zstd --patch-from=reference.bin NEW, default level, -19 --long, --no-content-size), the
// copy being the bytes (i * 7 + i / 251) mod 256 for i below 16384.
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <string>
#include <string_view>

#include "service/delta/zstd_patch.h"

namespace {

namespace service = corvane::service;

void Require(bool condition) {
  if (!condition) std::abort();
}

const std::string& Reference() {
  static const std::string reference = [] {
    std::string bytes(16384, '\0');
    for (std::size_t i = 0; i < bytes.size(); ++i) bytes[i] = static_cast<char>((i * 7 + i / 251) % 256);
    return bytes;
  }();
  return reference;
}

constexpr service::PatchLimits kLimits{64 * 1024, 64 * 1024};
constexpr const char* kUntouched = "untouched";

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  const std::string_view patch(reinterpret_cast<const char*>(data), size);
  std::string out = kUntouched;
  const service::PatchResult result = service::ApplyPatch(Reference(), patch, kLimits, out);
  Require(service::PatchResultText(result) != nullptr);
  if (result != service::PatchResult::kApplied) {
    Require(out == kUntouched);
    return 0;
  }
  Require(out.size() <= kLimits.max_content_bytes);
  std::string again;
  Require(service::ApplyPatch(Reference(), patch, kLimits, again) == service::PatchResult::kApplied && again == out);
  return 0;
}
