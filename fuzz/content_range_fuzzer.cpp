// Reads arbitrary bytes as a Content-Range value, and as the answer to a resumed request: the
// first eight bytes the staged length, the next two the status, each line after them a
// Content-Range header.
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <optional>
#include <string>
#include <string_view>

#include "service/http/content_range.h"

namespace {

void Require(bool condition) {
  if (!condition) std::abort();
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  using namespace corvane::service::http;
  const std::string_view bytes(reinterpret_cast<const char*>(data), size);

  if (const std::optional<ContentRange> range = ParseContentRange(bytes)) {
    if (range->satisfied) {
      // Both ends are inclusive, so with a known total of 100 the last byte can be at most 99.
      Require(range->first <= range->last && (!range->complete || range->last < *range->complete));
      const std::string canonical = "bytes " + std::to_string(range->first) + "-" + std::to_string(range->last) + "/" +
                                    (range->complete ? std::to_string(*range->complete) : "*");
      // Writing the values out plainly and parsing them again must give the same range; an unknown
      // total is written as "*".
      Require(ParseContentRange(canonical) == range);
    } else {
      Require(range->complete.has_value());
      Require(ParseContentRange("bytes */" + std::to_string(*range->complete)) == range);
    }
  }

  // Eight length bytes, one for the status and one for the header name's spelling.
  if (size < 10) return 0;
  std::uint64_t staged_length = 0;
  std::memcpy(&staged_length, data, sizeof staged_length);
  constexpr std::int32_t kStatuses[] = {200, 206, 416, 404};
  ResponseHead head;
  // A byte of 6, for example, gives 6 % 4 = 2 and so status 416.
  head.status_code = kStatuses[data[8] % 4];
  std::string_view rest = bytes.substr(10);
  // An empty line between two others becomes a header with an empty value, but a final line break
  // adds none: "a\n\nb" gives three headers, "a\n" one.
  while (!rest.empty()) {
    const std::size_t end = rest.find('\n');
    head.headers.emplace_back(data[9] % 2 == 0 ? "Content-Range" : "content-range", std::string(rest.substr(0, end)));
    rest = end == std::string_view::npos ? std::string_view() : rest.substr(end + 1);
  }
  const ResumeAnswer answer = DecideResumeAnswer(staged_length, head);
  // With no header or several, this stays empty, so the first two cases below fail if either
  // answer is given.
  const std::optional<ContentRange> only =
      head.headers.size() == 1 ? ParseContentRange(head.headers.front().second) : std::nullopt;
  // A staged length of 500 and a 206 with "bytes 500-999/1000" satisfy the kAppend case.
  switch (answer) {
    case ResumeAnswer::kAppend:
      Require(head.status_code == 206 && only && only->satisfied && only->first == staged_length);
      break;
    case ResumeAnswer::kStagedWhole:
      Require(head.status_code == 416 && only && !only->satisfied && only->complete == staged_length);
      break;
    case ResumeAnswer::kStartAgain:
      Require(head.status_code == 200);
      break;
    case ResumeAnswer::kDropStagedFetchWhole:
      Require(head.status_code == 416);
      break;
    case ResumeAnswer::kFailAsCut:
      Require(head.status_code == 206);
      break;
    case ResumeAnswer::kByStatus:
      Require(head.status_code == 404);
      break;
  }
  return 0;
}
