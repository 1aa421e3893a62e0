#include "service/ftp/password_setting.h"

#include <algorithm>
#include <cstdio>
#include <memory>
#include <string_view>

#include "platform/errors.h"
#include "platform/filesystem.h"

namespace corvane::service {

namespace {

constexpr std::string_view kPasswordKey = "password=";

struct CloseFile {
  void operator()(std::FILE* file) const { std::fclose(file); }
};

// What can be read of the open file, up to the first read error.
std::string ReadAll(std::FILE* file) {
  std::string bytes;
  char block[4096];
  std::size_t got = 0;
  while ((got = std::fread(block, 1, sizeof block, file)) > 0) bytes.append(block, got);
  return bytes;
}

}  // namespace

// C stdio, not a file stream: the streams would bring the C++ locales into the launcher, some
// hundreds of kilobytes for reading one line.
std::string ReadFtpPassword(const std::string& settings_file) {
  const std::unique_ptr<std::FILE, CloseFile> file(std::fopen(settings_file.c_str(), "rb"));
  if (!file) {
    throw Exception("The FTP password setting file \"" + settings_file + "\" cannot be read");
  }
  if (!platform::IsPrivateToOwner(settings_file)) {
    throw Exception("The FTP password setting file \"" + settings_file +
                    "\" may be read by other users; it must be readable by its owner only");
  }
  const std::string bytes = ReadAll(file.get());
  for (std::size_t start = 0; start < bytes.size();) {
    const std::size_t end = std::min(bytes.find('\n', start), bytes.size());
    std::string_view line(bytes.data() + start, end - start);
    start = end + 1;
    while (!line.empty() && line.back() == '\r') line.remove_suffix(1);
    if (!line.starts_with(kPasswordKey)) continue;
    if (line.size() == kPasswordKey.size()) break;
    return std::string(line.substr(kPasswordKey.size()));
  }
  throw Exception("The FTP password setting file \"" + settings_file +
                  "\" has no \"password=\" line with a value");
}

}  // namespace corvane::service
