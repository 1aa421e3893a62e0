// Reading FTP control replies from the bytes that arrive, and the two replies whose text the
// fetch reads further: SIZE (213) and PASV (227). Does no I/O.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

namespace corvane::service::ftp {

inline constexpr std::size_t kMaxLineLength = 16384;
// The most lines one reply may have, its first and last included; greetings and help texts
// of real servers stay far below it.
inline constexpr std::size_t kMaxReplyLines = 256;

struct Reply {
  std::int32_t code = 0;           // 0 when the first four characters are not a number
  std::vector<std::string> lines;  // the reply's lines, trimmed, empty ones left out

  // The reply text: each line without its first four characters.
  std::vector<std::string> Text() const;
  // The text as a failure message: each line followed by CR LF.
  std::string Message() const;
};

enum class ReplyState { kNeedMore, kComplete, kLineTooLong, kTooManyLines };

class ReplyReader {
 public:
  // Reads whole lines from the front of buffered, which starts where the last call stopped.
  // consumed receives the bytes used, never more than the end of one reply. On kComplete,
  // reply receives that reply and the reader is ready for the next.
  ReplyState Take(std::string_view buffered, std::size_t& consumed, Reply& reply);
  void Reset() { lines_.clear(); }

 private:
  std::vector<std::string> lines_;
};

// Size from a reply to SIZE: for 213 the number after the first blank of the trimmed text,
// -1 for any other code or a text that is not a signed 32-bit integer.
std::int32_t SizeFromReply(const Reply& reply);

struct PassiveAnswer {
  std::string address;  // the four address fields joined with "."
  std::uint16_t port = 0;
};

// The data address and port named by a 227 reply. Raises EConvertError when a port field is
// not an integer or the port is not a TCP port.
PassiveAnswer ParsePassiveReply(const Reply& reply);

}  // namespace corvane::service::ftp
