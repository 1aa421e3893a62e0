// Reads arbitrary bytes as the head of an answer to a file request, fed as the fetch feeds it
// (a byte at a time, stopping at the head's end), and its body framing: a length read is one
// every Content-Length header spells, and the framing does not depend on how the head arrived.
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <optional>
#include <string>
#include <string_view>

#include "platform/ascii.h"
#include "service/http/file_request.h"
#include "service/http/http_response.h"

namespace {

void Require(bool condition) {
  if (!condition) std::abort();
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  using namespace corvane::service::http;
  const std::string_view bytes(reinterpret_cast<const char*>(data), size);

  ResponseReader byte_by_byte;
  std::size_t fed = 0;
  while (fed < bytes.size() && !byte_by_byte.HeadComplete() && byte_by_byte.State() == ReaderState::kNeedMore) {
    byte_by_byte.Feed(bytes.substr(fed, 1));
    ++fed;
  }
  if (!byte_by_byte.HeadComplete()) return 0;
  ResponseReader whole;
  whole.Feed(bytes.substr(0, fed));
  Require(whole.HeadComplete());

  const std::optional<FileFraming> framing = FramingOfFile(byte_by_byte.Head());
  Require(framing == FramingOfFile(whole.Head()));
  if (framing && framing->kind == BodyFraming::kContentLength) {
    Require(framing->length > 0);
    Require(byte_by_byte.Head().Find("Transfer-Encoding") == nullptr);
    for (const auto& [name, value] : byte_by_byte.Head().headers) {
      if (!corvane::platform::EqualsIgnoringCase(name, "Content-Length")) continue;
      const std::string_view digits = corvane::platform::TrimBlanks(value);
      Require(!digits.empty() && std::stoull(std::string(digits)) == framing->length);
    }
  }
  return 0;
}
