// The FTP password, a setting supplied at deployment: a file with the line "password=...".
#pragma once

#include <cstddef>
#include <optional>
#include <string>
#include <string_view>

namespace corvane::service {

// Far above any settings file a deployment writes; a larger one cannot be read.
inline constexpr std::size_t kSettingsFileLimit = 65536;

// The value of the first line of settings_text that begins with key (such as "password="),
// after the key: a line ends at LF, less the CRs before it; nothing else is trimmed. Nothing when
// no line begins with key, or when the first that does has an empty value.
std::optional<std::string_view> SettingValue(std::string_view settings_text, std::string_view key);

// Reads the password from settings_file. Raises corvane::Exception (platform/errors.h) when the
// file cannot be read, has no non-empty "password=" line, or may be read by users other than
// its owner. The messages name the file, never the password.
std::string ReadFtpPassword(const std::string& settings_file);

}  // namespace corvane::service
