// Reads arbitrary bytes as an HTTP reply, whole and in pieces, and checks that both agree and
// that nothing grows past its limits; and reads the head alone, as the file fetch does, which
// must take exactly the head's bytes and give the same head.
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <string_view>

#include "service/http/cookie_store.h"
#include "service/http/head_reader.h"
#include "service/http/http_response.h"

namespace {

void Require(bool condition) {
  if (!condition) std::abort();
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  using namespace corvane::service::http;
  if (size == 0) return 0;
  // The first byte picks the piece size, the rest is the reply.
  const std::size_t piece = 1 + data[0] % 64;
  const std::string_view reply(reinterpret_cast<const char*>(data) + 1, size - 1);

  ResponseReader whole;
  const std::size_t whole_consumed = whole.Feed(reply);
  Require(whole_consumed <= reply.size());

  ResponseReader pieces;
  std::size_t pieces_consumed = 0;
  for (std::size_t at = 0; at < reply.size() && pieces.State() == ReaderState::kNeedMore;
       at += piece) {
    const std::string_view part = reply.substr(at, piece);
    const std::size_t used = pieces.Feed(part);
    Require(used <= part.size());
    pieces_consumed += used;
  }
  Require(pieces.State() == whole.State());
  // Where a limit stops the reading, how much was taken depends on the pieces.
  if (whole.State() == ReaderState::kComplete || whole.State() == ReaderState::kNeedMore) {
    Require(pieces_consumed == whole_consumed);
  }
  Require(pieces.Body() == whole.Body());
  Require(pieces.Head().status_line == whole.Head().status_line);
  Require(pieces.Head().status_code == whole.Head().status_code);

  // The head alone: it stops at the head's end, taking no byte of the body, and reads the head
  // as the whole reader does.
  HeadReader head_only;
  const std::size_t head_consumed = head_only.Feed(reply);
  Require(head_consumed <= whole_consumed);
  Require(head_only.HeadComplete() == whole.HeadComplete());
  if (head_only.HeadComplete()) {
    Require(head_only.State() == ReaderState::kComplete);
    Require(head_only.Head().status_line == whole.Head().status_line);
    Require(head_only.Head().headers == whole.Head().headers);
    Require(head_consumed >= 2 && reply[head_consumed - 1] == '\n');
  }

  whole.FeedEnd();
  Require(whole.State() != ReaderState::kNeedMore);
  Require(whole.Body().size() <= kMaxBodyLength);
  Require(whole.Head().status_line.size() <= kMaxLineLength);
  if (whole.HeadComplete()) {
    const ResponseHead& head = whole.Head();
    Require(head.status_code != 100);
    (void)DecideOutcome(head);
    const Framing framing = FramingOf(head);
    if (framing.kind == BodyFraming::kContentLength) Require(framing.length > 0);
    Require(head.headers.size() <= kMaxHeaderLines);
    CookieStore cookies;
    for (const auto& [name, value] : head.headers) {
      Require(name.size() <= kMaxLineLength);
      Require(value.size() <= kMaxHeaderValueLength);
      cookies.Store(value, "updates.corvane.example", "/external/update.php");
    }
    Require(cookies.Cookies().size() <= CookieStore::kMaxCookies);
    const std::string header = cookies.HeaderFor("updates.corvane.example", "/external/x");
    Require(header.size() <= reply.size() * 2);
  }
  return 0;
}
