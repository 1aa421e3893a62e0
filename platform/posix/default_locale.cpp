#include "platform/posix/default_locale.h"

#include <fcntl.h>
#include <unistd.h>

#include <cerrno>
#include <vector>

namespace corvane::platform {
namespace {

bool IsBlank(char c) { return c == ' ' || c == '\t' || c == '\r'; }

std::string_view TrimmedStart(std::string_view text) {
  while (!text.empty() && IsBlank(text.front())) text.remove_prefix(1);
  return text;
}

// Locale names are ASCII: language, territory, codeset and modifier ("pt_BR.UTF-8@euro"). A
// "/" would name a folder of locale files in place of an installed locale.
bool IsLocaleName(std::string_view value) {
  if (value.empty()) return false;
  for (const char c : value) {
    const bool letter_or_digit = (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9');
    if (!letter_or_digit && c != '_' && c != '.' && c != '-' && c != '@') return false;
  }
  return true;
}

// The locale a value names: whole in quotes, or one word; blanks and a comment may follow.
std::optional<std::string> LocaleOfValue(std::string_view value) {
  std::string_view text;
  if (!value.empty() && (value.front() == '"' || value.front() == '\'')) {
    const std::size_t close = value.find(value.front(), 1);
    if (close == std::string_view::npos) return std::nullopt;
    text = value.substr(1, close - 1);
    value.remove_prefix(close + 1);
  } else {
    std::size_t end = 0;
    while (end < value.size() && !IsBlank(value[end])) ++end;
    text = value.substr(0, end);
    value.remove_prefix(end);
  }
  value = TrimmedStart(value);
  if (!value.empty() && value.front() != '#') return std::nullopt;
  if (!IsLocaleName(text)) return std::nullopt;
  return std::string(text);
}

}  // namespace

std::optional<std::string> DefaultLocaleOf(std::string_view file, std::string_view category) {
  std::optional<std::string> all;
  std::optional<std::string> own;
  std::optional<std::string> lang;
  while (!file.empty()) {
    const std::size_t end = file.find('\n');
    const std::string_view line = file.substr(0, end);
    file = end == std::string_view::npos ? std::string_view() : file.substr(end + 1);
    std::string_view assignment = TrimmedStart(line);
    if (assignment.starts_with("export ") || assignment.starts_with("export\t")) {
      assignment = TrimmedStart(assignment.substr(7));
    }
    const std::size_t equals = assignment.find('=');
    if (assignment.starts_with("#") || equals == std::string_view::npos) continue;
    const std::string_view name = assignment.substr(0, equals);
    const std::optional<std::string> value = LocaleOfValue(assignment.substr(equals + 1));
    if (name == "LC_ALL") {
      all = value;
    } else if (name == category) {
      own = value;
    } else if (name == "LANG") {
      lang = value;
    }
  }
  if (all) return all;
  if (own) return own;
  return lang;
}

std::optional<std::string> ReadDefaultLocaleFile(const char* path) {
  // Not held up by a FIFO or a device in the file's place.
  const int fd = ::open(path, O_RDONLY | O_CLOEXEC | O_NOCTTY | O_NONBLOCK);
  if (fd < 0) return std::nullopt;
  // One byte more than the bound tells a file that holds more.
  std::vector<char> buffer(kDefaultLocaleFileMaxBytes + 1);
  std::size_t have = 0;
  bool failed = false;
  while (have < buffer.size()) {
    const ssize_t got = ::read(fd, buffer.data() + have, buffer.size() - have);
    if (got < 0 && errno == EINTR) continue;
    if (got < 0) failed = true;
    if (got <= 0) break;
    have += static_cast<std::size_t>(got);
  }
  ::close(fd);
  if (failed || have > kDefaultLocaleFileMaxBytes) return std::nullopt;
  return std::string(buffer.data(), have);
}

}  // namespace corvane::platform
