// The FTP password, a setting supplied at deployment: a file with the line "password=...".
#pragma once

#include <string>

#include "service/settings_file.h"

namespace corvane::service {

// Reads the password from settings_file (ReadSettingsFile). Raises corvane::Exception
// (platform/errors.h) when the file cannot be read, has no non-empty "password=" line, or may be
// read by users other than its owner. The messages name the file, never the password.
std::string ReadFtpPassword(const std::string& settings_file);

}  // namespace corvane::service
