// The deployment's settings file (CORVANE_SETTINGS_FILE): lines "key=value" holding secrets,
// the FTP password and the proxy's credentials. Every secret is read through ReadSettingsFile,
// so that each comes from a file checked the same way.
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

// The settings file's text, or why there is none.
struct SettingsFile {
  enum class Failure {
    kNone,
    // Missing; a link, a folder, a pipe or any other entry that is no regular file; larger
    // than kSettingsFileLimit; or a read that failed.
    kUnreadable,
    // A regular file that others may read: see platform::File::IsPrivateToOwner (a second
    // name for its bytes; on POSIX also another user's file, or read permission for group or
    // others).
    kNotPrivate,
  };
  Failure failure = Failure::kNone;
  std::string text;  // the whole file when failure is kNone, else empty
};

// Opens the file at path once, never through a link at its name and without waiting on a pipe,
// and checks the open file itself before reading any of it.
SettingsFile ReadSettingsFile(const std::string& path);

// The whole text of the settings file at path when ReadSettingsFile gives it; nothing for any
// failure, which callers that need to tell them apart take from ReadSettingsFile.
std::optional<std::string> ReadPrivateSettings(const std::string& path);

}  // namespace corvane::service
