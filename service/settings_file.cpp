/*
 * Reads a whole settings file into memory after checking the opened file, and finds single values
 * in such text by line prefix. ReadPrivateSettings reduces the result of ReadSettingsFile to text
 * or nothing. SettingValue works on text already read and returns a view into it, so that text
 * must outlive the value.
 */
#include "service/settings_file.h"

#include <utility>

#include "platform/filesystem.h"

namespace corvane::service {

std::optional<std::string_view> SettingValue(std::string_view settings_text, std::string_view key) {
  std::string_view rest = settings_text;
  while (!rest.empty()) {
    const std::size_t end = rest.find('\n');
    std::string_view line = rest.substr(0, end);
    rest = end == std::string_view::npos ? std::string_view() : rest.substr(end + 1);
    while (!line.empty() && line.back() == '\r') line.remove_suffix(1);
    if (!line.starts_with(key)) continue;
    // With the key "password=", a line holding just "password=" ends the search, so a later
    // "password=x" is not used.
    if (line.size() == key.size()) break;
    return line.substr(key.size());
  }
  return std::nullopt;
}

SettingsFile ReadSettingsFile(const std::string& path) {
  SettingsFile result;
  platform::File file = platform::File::OpenForReading(path);
  if (!file.IsOpen()) {
    result.failure = SettingsFile::Failure::kUnreadable;
  } else if (!file.IsPrivateToOwner()) {
    result.failure = SettingsFile::Failure::kNotPrivate;
  } else if (std::optional<std::string> text = platform::ReadWholeFile(file, kSettingsFileLimit)) {
    result.text = std::move(*text);
  } else {
    result.failure = SettingsFile::Failure::kUnreadable;
  }
  return result;
}

std::optional<std::string> ReadPrivateSettings(const std::string& path) {
  SettingsFile settings = ReadSettingsFile(path);
  if (settings.failure != SettingsFile::Failure::kNone) return std::nullopt;
  return std::move(settings.text);
}

}  // namespace corvane::service
