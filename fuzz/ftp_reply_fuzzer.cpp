// Reads arbitrary bytes as FTP control replies, whole and byte by byte, and checks that both
// agree and that every line keeps the reader's rules.
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <string>
#include <string_view>
#include <vector>

#include "service/ftp/ftp_reply.h"

namespace {

void Require(bool condition) {
  if (!condition) std::abort();
}

struct Read {
  std::vector<corvane::service::ftp::Reply> replies;
  // Empty input never enters the reading loop, so this value is what both reads then report.
  corvane::service::ftp::ReplyState last = corvane::service::ftp::ReplyState::kNeedMore;
};

// The piece must not be zero, or the position would never advance.
Read ReadAll(std::string_view bytes, std::size_t piece) {
  using namespace corvane::service::ftp;
  Read read;
  ReplyReader reader;
  std::string buffered;
  for (std::size_t at = 0; at < bytes.size(); at += piece) {
    buffered.append(bytes.substr(at, piece));
    // One piece can complete several replies, so Take runs until it reports something other than
    // kComplete. Bytes it leaves unconsumed stay in front of the next piece.
    for (;;) {
      Reply reply;
      std::size_t consumed = 0;
      read.last = reader.Take(buffered, consumed, reply);
      Require(consumed <= buffered.size());
      buffered.erase(0, consumed);
      if (read.last != ReplyState::kComplete) break;
      read.replies.push_back(std::move(reply));
    }
    // A broken limit ends the whole read, leaving later pieces unfed.
    if (read.last == ReplyState::kLineTooLong || read.last == ReplyState::kTooManyLines) break;
  }
  return read;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  using namespace corvane::service::ftp;
  const std::string_view bytes(reinterpret_cast<const char*>(data), size);
  // The added 1 keeps the piece nonzero for empty input and still covers everything in one step.
  const Read whole = ReadAll(bytes, bytes.size() + 1);
  const Read single = ReadAll(bytes, 1);
  Require(whole.last == single.last);
  // Equal counts make indexing single.replies below valid.
  Require(whole.replies.size() == single.replies.size());
  for (std::size_t i = 0; i < whole.replies.size(); ++i) {
    const Reply& reply = whole.replies[i];
    Require(reply.code == single.replies[i].code);
    Require(reply.lines == single.replies[i].lines);
    Require(!reply.lines.empty());
    for (const std::string& line : reply.lines) {
      Require(!line.empty() && line.size() <= kMaxLineLength);
      // Where char is signed, byte 0xE9 would compare as -23 and fail; as unsigned it is 233 and
      // passes.
      Require(static_cast<unsigned char>(line.front()) > ' ');
      Require(static_cast<unsigned char>(line.back()) > ' ');
    }
    Require(reply.lines.size() <= kMaxReplyLines);
    Require(reply.Text().size() == reply.lines.size());
  }
  return 0;
}
