/*
 * Turns raw control bytes into replies and picks numbers out of them. ReplyReader gathers lines
 * across calls until a reply is whole, and SizeFromReply and ParsePassiveReply then work on the
 * finished Reply, whose text leaves out the code and its separator.
 */
#include "service/ftp/ftp_reply.h"

#include "platform/ascii.h"
#include "platform/errors.h"
#include "service/conversions.h"
#include "service/line_scan.h"

namespace corvane::service::ftp {

namespace {

// Spaces and control characters.
bool IsTrimmed(char c) { return static_cast<unsigned char>(c) <= ' '; }

// Returns a view into the same characters, so the result lives no longer than the text passed in.
std::string_view Trim(std::string_view text) {
  while (!text.empty() && IsTrimmed(text.front())) text.remove_prefix(1);
  while (!text.empty() && IsTrimmed(text.back())) text.remove_suffix(1);
  return text;
}

bool OpensMultiLineReply(std::string_view first) { return first.size() > 3 && first[3] == '-'; }

// After "220-Hello", the line "220-More" continues the reply and "220 Ready" ends it. Lines arrive
// trimmed, so a closing "220 " has shrunk to three characters; any line that short ends the reply.
bool EndsMultiLineReply(std::string_view first, std::string_view line) {
  if (line.size() < 4) return true;
  return platform::EqualsIgnoringCase(line.substr(0, 3), first.substr(0, 3)) && line[3] == ' ';
}

// Takes up to four characters: "220-" loses its dash and gives 220, "220 " is trimmed to 220, and
// "abcd" gives 0.
std::int32_t CodeOf(std::string_view first) {
  std::string_view code = Trim(first.substr(0, 4));
  if (!code.empty() && code.back() == '-') code.remove_suffix(1);
  std::int32_t value = 0;
  if (!TryTextToInteger(code, value)) return 0;
  return value;
}

}  // namespace

std::vector<std::string> Reply::Text() const {
  std::vector<std::string> text;
  text.reserve(lines.size());
  for (const std::string& line : lines) text.push_back(line.size() > 4 ? line.substr(4) : "");
  return text;
}

std::string Reply::Message() const {
  std::string message;
  for (const std::string& line : Text()) {
    message += line;
    message += "\r\n";
  }
  return message;
}

// Only whole lines are consumed. After kNeedMore the caller must pass the unfinished line again
// with more bytes behind it, while the lines already taken wait in lines_.
ReplyState ReplyReader::Take(std::string_view buffered, std::size_t& consumed, Reply& reply) {
  consumed = 0;
  for (;;) {
    std::string_view line;
    std::size_t line_bytes = 0;
    switch (ScanLine(buffered.substr(consumed), kMaxLineLength, line, line_bytes)) {
      case LineScan::kIncomplete:
        return ReplyState::kNeedMore;
      case LineScan::kTooLong:
        lines_.clear();
        return ReplyState::kLineTooLong;
      case LineScan::kLine:
        break;
    }
    consumed += line_bytes;
    line = Trim(line);
    if (line.empty()) continue;
    lines_.emplace_back(line);
    const std::string& first = lines_.front();
    const bool complete =
        lines_.size() == 1 ? !OpensMultiLineReply(first) : EndsMultiLineReply(first, line);
    if (complete) {
      // The code is read before the move, because first refers to an element of lines_.
      reply.code = CodeOf(first);
      reply.lines = std::move(lines_);
      lines_.clear();
      return ReplyState::kComplete;
    }
    // Checked after completion, so a reply whose 256th line is its last is still accepted.
    if (lines_.size() == kMaxReplyLines) {
      lines_.clear();
      return ReplyState::kTooManyLines;
    }
  }
}

std::int32_t SizeFromReply(const Reply& reply) {
  if (reply.code != 213) return -1;
  std::string joined;
  for (const std::string& line : reply.Text()) {
    joined += line;
    joined += "\r\n";
  }
  std::string_view size = Trim(joined);
  // "213 1024" leaves "1024", with no blank to cut at; "213 file.bin 2048" leaves "file.bin 2048",
  // and cutting after the first blank gives 2048.
  const std::size_t blank = size.find(' ');
  if (blank != std::string_view::npos) size.remove_prefix(blank + 1);
  std::int32_t value = -1;
  if (!TryTextToInteger(size, value)) return -1;
  return value;
}

PassiveAnswer ParsePassiveReply(const Reply& reply) {
  const std::vector<std::string> text = reply.Text();
  std::string_view first = text.empty() ? std::string_view() : Trim(text.front());
  std::string_view fields;
  const std::size_t open = first.find('(');
  const std::size_t close = first.find(')');
  // Without both brackets the fields are taken after the last blank. A closing bracket ahead of
  // the opening one leaves no fields at all.
  if (open != std::string_view::npos && close != std::string_view::npos) {
    fields = close > open ? first.substr(open + 1, close - open - 1) : std::string_view();
  } else {
    const std::size_t blank = first.rfind(' ');
    fields = blank == std::string_view::npos ? first : first.substr(blank + 1);
  }

  std::string_view field[6];
  for (std::string_view& part : field) {
    const std::size_t comma = fields.find(',');
    // With no comma left the rest becomes this field and later ones stay empty; anything past the
    // sixth is ignored.
    part = fields.substr(0, comma);
    fields = comma == std::string_view::npos ? std::string_view() : fields.substr(comma + 1);
  }

  PassiveAnswer answer;
  answer.address = std::string(field[0]) + "." + std::string(field[1]) + "." +
                   std::string(field[2]) + "." + std::string(field[3]);
  // Port fields 19 and 137 give 19 * 256 + 137 = 5001. The 64-bit product keeps a large field from
  // overflowing before the range check.
  const std::int64_t port =
      static_cast<std::int64_t>(TextToInteger(field[4])) * 256 + TextToInteger(field[5]);
  if (port < 1 || port > 65535) {
    throw EConvertError("'" + std::to_string(port) + "' is not a valid data port");
  }
  answer.port = static_cast<std::uint16_t>(port);
  return answer;
}

}  // namespace corvane::service::ftp
