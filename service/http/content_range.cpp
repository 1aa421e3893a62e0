#include "service/http/content_range.h"

#include <cstddef>
#include <limits>
#include <string>

#include "platform/ascii.h"

namespace corvane::service::http {

namespace {

constexpr std::string_view kBytesUnit = "bytes";
constexpr std::int32_t kPartialContent = 206;
constexpr std::int32_t kOk = 200;
constexpr std::int32_t kRangeNotSatisfiable = 416;

// One or more decimal digits from the front of text, taken off it; nothing when there are none
// or they do not fit 64 bits.
std::optional<std::uint64_t> TakeNumber(std::string_view& text) {
  constexpr std::uint64_t kMax = std::numeric_limits<std::uint64_t>::max();
  std::size_t digits = 0;
  std::uint64_t value = 0;
  while (digits < text.size() && text[digits] >= '0' && text[digits] <= '9') {
    const auto digit = static_cast<std::uint64_t>(text[digits] - '0');
    // Tested before multiplying, so value never wraps. With value 1844674407370955161 a next digit
    // of 5 gives exactly the 64-bit maximum and is taken, while a 6 is refused.
    if (value > (kMax - digit) / 10) return std::nullopt;
    value = value * 10 + digit;
    ++digits;
  }
  if (digits == 0) return std::nullopt;
  text.remove_prefix(digits);
  return value;
}

bool TakeByte(std::string_view& text, char expected) {
  if (text.empty() || text.front() != expected) return false;
  text.remove_prefix(1);
  return true;
}

}  // namespace

std::optional<ContentRange> ParseContentRange(std::string_view value) {
  value = platform::TrimBlanks(value);
  // A bare "bytes" is refused here too, as a range must follow the unit.
  if (value.size() <= kBytesUnit.size() ||
      !platform::EqualsIgnoringCase(value.substr(0, kBytesUnit.size()), kBytesUnit)) {
    return std::nullopt;
  }
  value.remove_prefix(kBytesUnit.size());
  if (!TakeByte(value, ' ')) return std::nullopt;

  ContentRange range;
  if (TakeByte(value, '*')) {
    if (!TakeByte(value, '/')) return std::nullopt;
    range.complete = TakeNumber(value);
    if (!range.complete || !value.empty()) return std::nullopt;
    return range;
  }
  const std::optional<std::uint64_t> first = TakeNumber(value);
  if (!first || !TakeByte(value, '-')) return std::nullopt;
  const std::optional<std::uint64_t> last = TakeNumber(value);
  if (!last || *last < *first || !TakeByte(value, '/')) return std::nullopt;
  // A "*" leaves complete empty, meaning the length is unknown. Otherwise, since last is counted
  // from 0, "0-499/500" is accepted and "0-499/499" is refused.
  if (!TakeByte(value, '*')) {
    range.complete = TakeNumber(value);
    if (!range.complete || *range.complete <= *last) return std::nullopt;
  }
  if (!value.empty()) return std::nullopt;
  range.satisfied = true;
  range.first = *first;
  range.last = *last;
  return range;
}

ResumeAnswer DecideResumeAnswer(std::uint64_t staged_length, const ResponseHead& head) {
  if (head.status_code == kOk) return ResumeAnswer::kStartAgain;
  if (head.status_code != kPartialContent && head.status_code != kRangeNotSatisfiable) return ResumeAnswer::kByStatus;

  // The one Content-Range of the head: two, even alike, make the answer unreadable.
  std::optional<ContentRange> range;
  std::size_t count = 0;
  for (const auto& [name, value] : head.headers) {
    if (!platform::EqualsIgnoringCase(name, "content-range")) continue;
    if (++count == 1) range = ParseContentRange(value);
  }
  // No header and repeated headers end up like an unreadable one, so the checks below need only
  // one test.
  if (count != 1) range.reset();

  if (head.status_code == kPartialContent) {
    // With 500 bytes staged, "bytes 500-999/1000" is appended; "bytes 0-999/1000" is not, as its
    // bytes would land at the wrong offset.
    return range && range->satisfied && range->first == staged_length ? ResumeAnswer::kAppend
                                                                      : ResumeAnswer::kFailAsCut;
  }
  return range && !range->satisfied && range->complete == staged_length ? ResumeAnswer::kStagedWhole
                                                                        : ResumeAnswer::kDropStagedFetchWhole;
}

namespace {

// etagc of RFC 9110: any visible byte but the quote, and every byte from 0x80.
bool IsEntityTagByte(char c) {
  const auto byte = static_cast<unsigned char>(c);
  return byte == 0x21 || (byte >= 0x23 && byte != 0x7F);
}

bool IsStrongEntityTag(std::string_view text) {
  if (text.size() < 2 || text.front() != '"' || text.back() != '"') return false;
  for (char c : text.substr(1, text.size() - 2)) {
    if (!IsEntityTagByte(c)) return false;
  }
  return true;
}

// Printable ASCII and spaces, neither beginning nor ending with a space, without quotes and
// not beginning as a weak entity tag does.
bool IsDateValidator(std::string_view text) {
  if (text.empty() || text.front() == ' ' || text.back() == ' ' || text.starts_with("W/")) return false;
  for (char c : text) {
    if (c < 0x20 || c > 0x7E || c == '"') return false;
  }
  return true;
}

}  // namespace

bool IsIfRangeValidator(std::string_view validator) {
  return IsStrongEntityTag(validator) || IsDateValidator(validator);
}

bool ResumesFrom(std::uint64_t staged_length, std::string_view validator) {
  return staged_length > 0 && IsIfRangeValidator(validator);
}

std::optional<std::string> ValidatorToRecord(const ResponseHead& head) {
  if (const std::string* tag = head.Find("ETag"); tag != nullptr && IsStrongEntityTag(*tag)) return *tag;
  if (const std::string* date = head.Find("Last-Modified"); date != nullptr && IsDateValidator(*date)) return *date;
  return std::nullopt;
}

}  // namespace corvane::service::http
