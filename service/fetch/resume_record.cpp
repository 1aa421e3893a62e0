/*
 * Turns a ResumeRecord into text and back, working on bytes alone. Both directions share the key
 * constants and one line order, so what the formatter writes the parser takes off the front of its
 * view, line by line. Values are decoded only after the whole layout has matched. Release and
 * validator travel as hexadecimal because they may hold any byte, and a raw line feed would end
 * their line early.
 */
#include "service/fetch/resume_record.h"

#include <limits>

namespace corvane::service {

namespace {

constexpr std::string_view kHeaderLine = "corvane-resume 1\n";
constexpr std::string_view kReleaseKey = "release ";
constexpr std::string_view kSizeKey = "size ";
constexpr std::string_view kValidatorKey = "validator ";
constexpr char kHexDigits[] = "0123456789abcdef";

// Upper-case digits give -1 too, so each byte has a single accepted spelling.
int HexValue(char digit) {
  if (digit >= '0' && digit <= '9') return digit - '0';
  if (digit >= 'a' && digit <= 'f') return digit - 'a' + 10;
  return -1;
}

// Takes "<key><value>\n" off the front of bytes; the value, or nothing.
std::optional<std::string_view> TakeLine(std::string_view& bytes, std::string_view key) {
  // On failure bytes is left as it was; the prefix goes only once the line feed is found. A value
  // may be empty.
  if (bytes.substr(0, key.size()) != key) return std::nullopt;
  const std::size_t end = bytes.find('\n', key.size());
  if (end == std::string_view::npos) return std::nullopt;
  const std::string_view value = bytes.substr(key.size(), end - key.size());
  bytes.remove_prefix(end + 1);
  return value;
}

// "0a7f" gives the two bytes 0x0a and 0x7f; empty text gives an empty string, not a failure, so an
// empty release reads back.
std::optional<std::string> FromHex(std::string_view hex) {
  if (hex.size() % 2 != 0) return std::nullopt;
  std::string bytes;
  for (std::size_t i = 0; i < hex.size(); i += 2) {
    const int high = HexValue(hex[i]);
    const int low = HexValue(hex[i + 1]);
    if (high < 0 || low < 0) return std::nullopt;
    bytes.push_back(static_cast<char>(high * 16 + low));
  }
  return bytes;
}

// Decimal without a sign or a leading zero, at most the largest 64-bit integer.
std::optional<std::int64_t> FromDecimal(std::string_view text) {
  if (text.empty() || text.size() > 19 || (text.size() > 1 && text[0] == '0')) return std::nullopt;
  std::uint64_t value = 0;
  for (char digit : text) {
    if (digit < '0' || digit > '9') return std::nullopt;
    value = value * 10 + static_cast<std::uint64_t>(digit - '0');  // 19 digits hold no overflow
  }
  // Nineteen nines fit the unsigned value but not the signed result, so 9223372036854775808 is
  // refused here, before the cast.
  if (value > static_cast<std::uint64_t>(std::numeric_limits<std::int64_t>::max())) return std::nullopt;
  return static_cast<std::int64_t>(value);
}

void AppendHex(std::string& text, std::string_view bytes) {
  // Unsigned, so that 0xe9 indexes the digits at 14 and 9; a negative char would index before the
  // table.
  for (unsigned char byte : bytes) {
    text.push_back(kHexDigits[byte >> 4]);
    text.push_back(kHexDigits[byte & 0x0f]);
  }
}

}  // namespace

std::string FormatResumeRecord(const ResumeRecord& record) {
  std::string text(kHeaderLine);
  text += kReleaseKey;
  AppendHex(text, record.release);
  text += "\n";
  text += kSizeKey;
  text += std::to_string(record.size);
  text += "\n";
  if (!record.validator.empty()) {
    text += kValidatorKey;
    AppendHex(text, record.validator);
    text += "\n";
  }
  return text;
}

std::optional<ResumeRecord> ParseResumeRecord(std::string_view bytes) {
  if (bytes.size() > kMaxResumeRecordBytes || bytes.substr(0, kHeaderLine.size()) != kHeaderLine) {
    return std::nullopt;
  }
  bytes.remove_prefix(kHeaderLine.size());
  const std::optional<std::string_view> release_hex = TakeLine(bytes, kReleaseKey);
  if (!release_hex) return std::nullopt;
  const std::optional<std::string_view> size_text = TakeLine(bytes, kSizeKey);
  if (!size_text) return std::nullopt;
  std::optional<std::string> validator;
  if (!bytes.empty()) {
    const std::optional<std::string_view> validator_hex = TakeLine(bytes, kValidatorKey);
    // An empty validator is written as no line at all.
    if (!validator_hex || validator_hex->empty() || !bytes.empty()) return std::nullopt;
    validator = FromHex(*validator_hex);
    if (!validator) return std::nullopt;
  }
  std::optional<std::string> release = FromHex(*release_hex);
  const std::optional<std::int64_t> size = FromDecimal(*size_text);
  if (!release || !size) return std::nullopt;
  // A missing validator line becomes an empty validator, matching what the formatter leaves out.
  return ResumeRecord{std::move(*release), *size, validator.value_or("")};
}

}  // namespace corvane::service
