// Reads arbitrary text as a date, a time and a date with time under a few fixed regional
// settings (chosen by the first byte) and checks every result lies in its range.
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <string>
#include <string_view>

#include "platform/errors.h"
#include "service/conversions.h"

namespace {

using corvane::platform::RegionalSettings;
using corvane::service::TDateTime;

void Require(bool condition) {
  if (!condition) std::abort();
}

const RegionalSettings kSettings[] = {
    RegionalSettings{"dd/MM/yyyy", '/', ':', '.', "am", "pm"},
    RegionalSettings{"M/d/yy", '/', ':', '.', "AM", "PM"},
    RegionalSettings{"yyyy-MM-dd", '-', ':', ',', "", ""},
    RegionalSettings{"dd.MM.yyyy", '.', '.', ',', "a.m.", "p.m."},
};
constexpr int kCurrentYears[] = {2024, 1, 9999, 2050};

constexpr TDateTime kFirstDay = -693593;  // 1 January 1
constexpr TDateTime kLastDay = 2958465;   // 31 December 9999

// Runs a conversion; on failure checks the message names the whole text.
template <typename Convert>
bool Try(Convert convert, std::string_view text, const char* what, TDateTime& out) {
  try {
    out = convert();
    return true;
  } catch (const corvane::EConvertError& error) {
    const std::string message = "'" + std::string(text) + "' is not a valid " + what;
    Require(std::string_view(error.what()) == message.c_str());
    return false;
  }
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  using namespace corvane::service;
  if (size == 0) return 0;
  const std::size_t choice = data[0] % 4;
  const RegionalSettings& settings = kSettings[choice];
  const int current_year = kCurrentYears[(data[0] / 4) % 4];
  const std::string_view text(reinterpret_cast<const char*>(data) + 1, size - 1);

  TDateTime date = 0, time = 0, date_time = 0;
  const bool date_read = Try([&] { return TextToDate(text, settings, current_year); }, text,
                             "date", date);
  if (date_read) {
    Require(date >= kFirstDay && date <= kLastDay && date == static_cast<std::int64_t>(date));
  }
  if (Try([&] { return TextToTime(text, settings); }, text, "time", time)) {
    Require(time >= 0 && time < 1);
  }
  if (Try([&] { return TextToDateTime(text, settings, current_year); }, text, "date and time",
          date_time)) {
    Require(date_time > kFirstDay - 1 && date_time < kLastDay + 1);
  }
  // A text that reads as a date reads as that date's midnight.
  if (date_read) Require(date_time == date);
  return 0;
}
