// The system's default locale as Debian keeps it: /etc/default/locale, the lines a login
// takes into its environment (LANG=pt_BR.UTF-8, LC_TIME="pt_BR.UTF-8", comments after #).
// A launcher that runs above its caller reads dates by it rather than by the caller's
// LC_ALL, LC_TIME or LANG.
#pragma once

#include <cstddef>
#include <optional>
#include <string>
#include <string_view>

namespace corvane::platform {

inline constexpr const char* kDefaultLocaleFile = "/etc/default/locale";
// A real file holds a few lines; a larger one is not read at all.
inline constexpr std::size_t kDefaultLocaleFileMaxBytes = 16 * 1024;

// The locale that the file's bytes name for one category ("LC_TIME", "LC_NUMERIC"), by the
// precedence of the environment values they stand for: LC_ALL, else the category's own line,
// else LANG; of a name given twice the last line counts. A line reads as NAME=VALUE, after
// blanks and an optional "export "; the value whole in double or single quotes, or up to the
// first blank. A value empty, unquoted badly, or holding a byte outside letters, digits and
// "_.-@" names nothing, as does a line of any other form. Pure, so that every row of it is
// tested.
std::optional<std::string> DefaultLocaleOf(std::string_view file, std::string_view category);

// The file's bytes; nothing when it cannot be opened or read, or holds more than
// kDefaultLocaleFileMaxBytes.
std::optional<std::string> ReadDefaultLocaleFile(const char* path);

}  // namespace corvane::platform
