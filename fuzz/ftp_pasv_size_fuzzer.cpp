// Reads arbitrary reply lines as answers to SIZE and PASV.
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <string>
#include <string_view>

#include "platform/errors.h"
#include "service/ftp/ftp_reply.h"

namespace {

void Require(bool condition) {
  if (!condition) std::abort();
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  using namespace corvane::service::ftp;
  const std::string_view text(reinterpret_cast<const char*>(data), size);
  Reply reply;
  std::size_t start = 0;
  while (start <= text.size()) {
    const std::size_t end = text.find('\n', start);
    // Without a further newline, end is npos and the oversized count makes substr take the rest.
    // As start may equal text.size(), "a\n" gives "a" and "", and empty input gives one empty
    // line.
    reply.lines.emplace_back(text.substr(start, end - start));
    if (end == std::string_view::npos) break;
    start = end + 1;
  }

  reply.code = 213;
  const std::int32_t size_answer = SizeFromReply(reply);
  reply.code = 550;
  // The lines are unchanged, so the code alone must rule out a size, whatever digits they hold.
  Require(SizeFromReply(reply) == -1);
  (void)size_answer;

  reply.code = 227;
  // Only EConvertError counts as a refusal; another exception would escape and end the run.
  try {
    const PassiveAnswer answer = ParsePassiveReply(reply);
    Require(answer.port >= 1);
    Require(answer.address.size() <= text.size() + 3);
  } catch (const corvane::EConvertError&) {
  }
  return 0;
}
