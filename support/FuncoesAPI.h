// Version text of an executable.
#pragma once

#include <string>

namespace corvane::support {

// The "FileVersion" value of the file's version resource, from the string table of Portuguese
// (Brazil) with code page 1252 only, up to its first NUL. Empty text when the file, its
// version resource, that string table or that value is missing. Raises only std::bad_alloc.
std::string GetFileVersionText(const std::string& path);

}  // namespace corvane::support
