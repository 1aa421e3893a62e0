/*
 * Loads the settings file, turns each way it can fail into an exception, and returns the password
 * value found in its text.
 */
#include "service/ftp/password_setting.h"

#include <optional>
#include <string_view>

#include "platform/errors.h"

namespace corvane::service {

namespace {

constexpr std::string_view kPasswordKey = "password=";

}  // namespace

std::string ReadFtpPassword(const std::string& settings_file) {
  const SettingsFile settings = ReadSettingsFile(settings_file);
  // Failures are settled before the text is searched, so a file open to other users is refused
  // even if it holds a password.
  switch (settings.failure) {
    case SettingsFile::Failure::kNone:
      break;
    case SettingsFile::Failure::kUnreadable:
      throw Exception("The FTP password setting file \"" + settings_file + "\" cannot be read");
    case SettingsFile::Failure::kNotPrivate:
      throw Exception("The FTP password setting file \"" + settings_file +
                      "\" may be read by other users; it must be readable by its owner only");
  }
  if (const std::optional<std::string_view> password = SettingValue(settings.text, kPasswordKey)) {
    // Copied into a string, since a view would not keep the local settings text alive.
    return std::string(*password);
  }
  throw Exception("The FTP password setting file \"" + settings_file +
                  "\" has no \"password=\" line with a value");
}

}  // namespace corvane::service
