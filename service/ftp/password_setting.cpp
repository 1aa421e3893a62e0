#include "service/ftp/password_setting.h"

#include <cstddef>
#include <optional>
#include <string_view>

#include "platform/errors.h"
#include "platform/filesystem.h"

namespace corvane::service {

namespace {

constexpr std::string_view kPasswordKey = "password=";

}  // namespace

std::optional<std::string_view> SettingValue(std::string_view settings_text, std::string_view key) {
  std::string_view rest = settings_text;
  while (!rest.empty()) {
    const std::size_t end = rest.find('\n');
    std::string_view line = rest.substr(0, end);
    rest = end == std::string_view::npos ? std::string_view() : rest.substr(end + 1);
    while (!line.empty() && line.back() == '\r') line.remove_suffix(1);
    if (!line.starts_with(key)) continue;
    if (line.size() == key.size()) break;
    return line.substr(key.size());
  }
  return std::nullopt;
}

std::string ReadFtpPassword(const std::string& settings_file) {
  // The file itself, never through a link at its name: the check below is then of the very
  // file the password comes from.
  const std::optional<std::string> content = platform::ReadWholeFile(settings_file, kSettingsFileLimit);
  if (!content) {
    throw Exception("The FTP password setting file \"" + settings_file + "\" cannot be read");
  }
  if (!platform::IsPrivateToOwner(settings_file)) {
    throw Exception("The FTP password setting file \"" + settings_file +
                    "\" may be read by other users; it must be readable by its owner only");
  }
  if (const std::optional<std::string_view> password = SettingValue(*content, kPasswordKey)) {
    return std::string(*password);
  }
  throw Exception("The FTP password setting file \"" + settings_file +
                  "\" has no \"password=\" line with a value");
}

}  // namespace corvane::service
