// Reads arbitrary text as an integer; checks the raising and non-raising forms agree and that
// every value read prints back to text that reads the same.
#include <cinttypes>
#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <string_view>

#include "platform/errors.h"
#include "service/conversions.h"

namespace {

void Require(bool condition) {
  if (!condition) std::abort();
}

std::int32_t ReadBack(const std::string& text) {
  std::int32_t value = 0;
  Require(corvane::service::TryTextToInteger(text, value));
  return value;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  using namespace corvane;
  const std::string_view text(reinterpret_cast<const char*>(data), size);
  std::int32_t value = 0;
  const bool read = service::TryTextToInteger(text, value);
  try {
    const std::int32_t raised_form = service::TextToInteger(text);
    Require(read && raised_form == value);
  } catch (const EConvertError& error) {
    Require(!read);
    const std::string message = "'" + std::string(text) + "' is not a valid integer value";
    Require(std::string_view(error.what()) == message.c_str());
  }
  if (read) {
    Require(ReadBack(std::to_string(value)) == value);
    char hex[16];
    std::snprintf(hex, sizeof hex, "$%08" PRIX32, static_cast<std::uint32_t>(value));
    Require(ReadBack(hex) == value);
  }
  return 0;
}
