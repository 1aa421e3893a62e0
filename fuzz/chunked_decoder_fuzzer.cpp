// Decodes arbitrary bytes as a chunked body, whole and in pieces, and checks that both agree,
// that nothing grows past the caps, and that the reply reader gives the same body.
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <string>
#include <string_view>

#include "service/http/chunked_decoder.h"
#include "service/http/http_response.h"

namespace {

void Require(bool condition) {
  if (!condition) std::abort();
}

struct Decoded {
  corvane::service::http::ChunkedStatus status;
  std::string body;
  std::size_t used = 0;
};

Decoded DecodeInPieces(std::string_view bytes, std::size_t piece, std::size_t max_body_length) {
  using namespace corvane::service::http;
  ChunkedDecoder decoder(kMaxLineLength, max_body_length);
  Decoded decoded{ChunkedStatus::kNeedMore, {}, 0};
  for (std::size_t at = 0; at < bytes.size(); at += piece) {
    std::string_view part = bytes.substr(at, piece);
    const std::size_t given = part.size();
    decoded.status = decoder.Decode(part, decoded.body);
    Require(part.size() <= given);
    decoded.used += given - part.size();
  }
  Require(decoder.CompleteAtClose() == (decoded.status == ChunkedStatus::kDone) ||
          decoded.status == ChunkedStatus::kNeedMore);
  return decoded;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  using namespace corvane::service::http;
  if (size < 2) return 0;
  // The first byte picks the piece size, the second a small body cap, the rest is the body.
  const std::size_t piece = 1 + data[0] % 64;
  const std::size_t small_cap = data[1] % 64;
  const std::string_view chunked(reinterpret_cast<const char*>(data) + 2, size - 2);

  const Decoded whole = DecodeInPieces(chunked, chunked.size() + 1, kMaxBodyLength);
  const Decoded pieces = DecodeInPieces(chunked, piece, kMaxBodyLength);
  Require(pieces.status == whole.status);
  Require(pieces.body == whole.body);
  // Where a cap stops the decoding, how much was taken depends on the pieces.
  if (whole.status == ChunkedStatus::kDone || whole.status == ChunkedStatus::kNeedMore) {
    Require(pieces.used == whole.used);
  }
  Require(whole.used <= chunked.size());
  Require(whole.body.size() <= kMaxBodyLength);

  // A lower cap stops the same bytes no later, at the same data.
  const Decoded capped = DecodeInPieces(chunked, piece, small_cap);
  Require(capped.body.size() <= small_cap);
  Require(whole.body.compare(0, capped.body.size(), capped.body) == 0);
  if (capped.status != ChunkedStatus::kBodyTooLong) {
    Require(capped.status == whole.status);
    Require(capped.body == whole.body);
  }

  // The reply reader decodes a chunked body with the same decoder and caps.
  ResponseReader reader;
  const std::string reply = "HTTP/1.1 200 OK\r\nTransfer-Encoding: chunked\r\n\r\n" + std::string(chunked);
  reader.Feed(reply);
  Require(reader.Body() == whole.body);
  return 0;
}
