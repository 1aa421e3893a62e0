#include "service/conversions.h"

#include <string>

#include "platform/ascii.h"
#include "platform/errors.h"

namespace corvane::service {

namespace {

[[noreturn]] void RaiseConvertError(std::string_view text, const char* what) {
  std::string message = "'";
  message.append(text);
  message += "' is not a valid ";
  message += what;
  throw EConvertError(message);
}

bool IsDigit(char c) { return c >= '0' && c <= '9'; }

int HexDigitValue(char c) {
  if (c >= '0' && c <= '9') return c - '0';
  if (c >= 'a' && c <= 'f') return c - 'a' + 10;
  if (c >= 'A' && c <= 'F') return c - 'A' + 10;
  return -1;
}

// Reads the numbers, separators and markers of date and time texts. Spaces (byte 32 only)
// may stand before each of them.
class FieldScanner {
 public:
  explicit FieldScanner(std::string_view text) : text_(text) {}

  bool AtEnd() const { return pos_ >= text_.size(); }

  void SkipSpaces() {
    while (!AtEnd() && text_[pos_] == ' ') ++pos_;
  }

  // Digits are taken while the value so far is below 1000, so a number never exceeds 9999;
  // length counts the digits taken, leading zeros included.
  bool ScanNumber(int& value, int& length) {
    SkipSpaces();
    const std::size_t start = pos_;
    int number = 0;
    while (!AtEnd() && number < 1000 && IsDigit(text_[pos_])) {
      number = number * 10 + (text_[pos_] - '0');
      ++pos_;
    }
    if (pos_ == start) return false;
    value = number;
    length = static_cast<int>(pos_ - start);
    return true;
  }

  bool ScanChar(char wanted) {
    SkipSpaces();
    if (AtEnd() || text_[pos_] != wanted) return false;
    ++pos_;
    return true;
  }

  // An empty marker never matches.
  bool ScanMarker(std::string_view marker) {
    SkipSpaces();
    if (marker.empty() || text_.size() - pos_ < marker.size()) return false;
    if (!platform::EqualsIgnoringCase(text_.substr(pos_, marker.size()), marker)) return false;
    pos_ += marker.size();
    return true;
  }

 private:
  std::string_view text_;
  std::size_t pos_ = 0;
};

enum class DateOrder { kDayMonthYear, kMonthDayYear, kYearMonthDay };

// The first of the letters d, m, y and e in the short date format decides.
DateOrder DateOrderOf(std::string_view short_date_format) {
  for (char c : short_date_format) {
    switch (platform::LowerAscii(c)) {
      case 'd':
        return DateOrder::kDayMonthYear;
      case 'm':
        return DateOrder::kMonthDayYear;
      case 'y':
      case 'e':
        return DateOrder::kYearMonthDay;
      default:
        break;
    }
  }
  return DateOrder::kMonthDayYear;
}

// Moves a year written with one or two digits into the hundred years that begin fifty years
// before the current year.
int ExpandShortYear(int year, int current_year) {
  const int base = current_year - 50;
  year += base - base % 100;
  if (year < base) year += 100;
  return year;
}

// A date up to and including its optional trailing separator and spaces.
bool ScanDate(FieldScanner& scanner, const platform::RegionalSettings& settings,
              int current_year, TDateTime& date) {
  const char separator = settings.date_separator;
  int n1 = 0, l1 = 0, n2 = 0, l2 = 0;
  if (!(scanner.ScanNumber(n1, l1) && scanner.ScanChar(separator) &&
        scanner.ScanNumber(n2, l2))) {
    return false;
  }
  const DateOrder order = DateOrderOf(settings.short_date_format);
  int year = 0, month = 0, day = 0;
  if (scanner.ScanChar(separator)) {
    int n3 = 0, l3 = 0;
    if (!scanner.ScanNumber(n3, l3)) return false;
    int year_length = l3;
    switch (order) {
      case DateOrder::kDayMonthYear:
        day = n1, month = n2, year = n3;
        break;
      case DateOrder::kMonthDayYear:
        month = n1, day = n2, year = n3;
        break;
      case DateOrder::kYearMonthDay:
        year = n1, month = n2, day = n3, year_length = l1;
        break;
    }
    if (year_length <= 2) year = ExpandShortYear(year, current_year);
  } else {
    year = current_year;
    if (order == DateOrder::kDayMonthYear) {
      day = n1, month = n2;
    } else {
      month = n1, day = n2;
    }
  }
  scanner.ScanChar(separator);
  scanner.SkipSpaces();
  return TryEncodeDate(year, month, day, date);
}

enum class Marker { kNone, kAm, kPm };

Marker ScanTimeMarker(FieldScanner& scanner, const platform::RegionalSettings& settings) {
  if (scanner.ScanMarker(settings.am_text) || scanner.ScanMarker("AM")) return Marker::kAm;
  if (scanner.ScanMarker(settings.pm_text) || scanner.ScanMarker("PM")) return Marker::kPm;
  return Marker::kNone;
}

// A time up to and including its trailing spaces; what follows is left to the caller.
bool ScanTime(FieldScanner& scanner, const platform::RegionalSettings& settings,
              TDateTime& time) {
  Marker marker = ScanTimeMarker(scanner, settings);
  int hour = 0, minute = 0, second = 0, millisecond = 0, length = 0;
  if (!scanner.ScanNumber(hour, length)) return false;
  if (scanner.ScanChar(settings.time_separator)) {
    if (!scanner.ScanNumber(minute, length)) return false;
    if (scanner.ScanChar(settings.time_separator)) {
      if (!scanner.ScanNumber(second, length)) return false;
      if (scanner.ScanChar(settings.decimal_separator) &&
          !scanner.ScanNumber(millisecond, length)) {
        return false;
      }
    }
  }
  if (marker == Marker::kNone) marker = ScanTimeMarker(scanner, settings);
  if (marker != Marker::kNone) {
    if (hour < 1 || hour > 12) return false;
    if (hour == 12) hour = 0;
    if (marker == Marker::kPm) hour += 12;
  }
  scanner.SkipSpaces();
  return TryEncodeTime(hour, minute, second, millisecond, time);
}

bool TryTextToTime(std::string_view text, const platform::RegionalSettings& settings,
                   TDateTime& time) {
  FieldScanner scanner(text);
  return ScanTime(scanner, settings, time) && scanner.AtEnd();
}

}  // namespace

bool TryTextToInteger(std::string_view text, std::int32_t& out) {
  std::size_t i = 0;
  const std::size_t n = text.size();
  while (i < n && text[i] == ' ') ++i;
  bool negative = false;
  if (i < n && (text[i] == '-' || text[i] == '+')) {
    negative = text[i] == '-';
    ++i;
  }
  bool hexadecimal = false;
  if (i < n && (text[i] == '$' || text[i] == 'x' || text[i] == 'X')) {
    hexadecimal = true;
    i += 1;
  } else if (i + 1 < n && text[i] == '0' && (text[i + 1] == 'x' || text[i + 1] == 'X')) {
    hexadecimal = true;
    i += 2;
  }
  if (i == n) return false;

  if (hexadecimal) {
    std::uint32_t pattern = 0;
    int significant_digits = 0;
    for (; i < n; ++i) {
      const int digit = HexDigitValue(text[i]);
      if (digit < 0) return false;
      if ((significant_digits > 0 || digit != 0) && ++significant_digits > 8) return false;
      pattern = pattern * 16 + static_cast<std::uint32_t>(digit);
    }
    // The sign applies to the 32-bit pattern and wraps like it: "-$80000000" stays
    // -2147483648 and "-$FFFFFFFF" is 1.
    if (negative) pattern = 0u - pattern;
    out = static_cast<std::int32_t>(pattern);
    return true;
  }

  std::int64_t magnitude = 0;
  for (; i < n; ++i) {
    if (!IsDigit(text[i])) return false;
    magnitude = magnitude * 10 + (text[i] - '0');
    if (magnitude > 2147483648LL) return false;
  }
  const std::int64_t value = negative ? -magnitude : magnitude;
  if (value > 2147483647LL) return false;
  out = static_cast<std::int32_t>(value);
  return true;
}

std::int32_t TextToInteger(std::string_view text) {
  std::int32_t value = 0;
  if (!TryTextToInteger(text, value)) RaiseConvertError(text, "integer value");
  return value;
}

TDateTime TextToDate(std::string_view text, const platform::RegionalSettings& settings,
                     int current_year) {
  FieldScanner scanner(text);
  TDateTime date = 0;
  if (!ScanDate(scanner, settings, current_year, date) || !scanner.AtEnd()) {
    RaiseConvertError(text, "date");
  }
  return date;
}

TDateTime TextToTime(std::string_view text, const platform::RegionalSettings& settings) {
  TDateTime time = 0;
  if (!TryTextToTime(text, settings, time)) RaiseConvertError(text, "time");
  return time;
}

TDateTime TextToDateTime(std::string_view text, const platform::RegionalSettings& settings,
                         int current_year) {
  FieldScanner scanner(text);
  TDateTime date = 0;
  TDateTime time = 0;
  bool read = ScanDate(scanner, settings, current_year, date);
  // Text after a valid time is not looked at.
  if (read && !scanner.AtEnd()) read = ScanTime(scanner, settings, time);
  // Before the origin the whole part is the (negative) day and the fraction still counts
  // forward from that day's midnight.
  if (read) return date >= 0 ? date + time : date - time;
  if (TryTextToTime(text, settings, time)) return time;
  RaiseConvertError(text, "date and time");
}

}  // namespace corvane::service
