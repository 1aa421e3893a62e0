#include "service/ftp/password_setting.h"

#include <fstream>
#include <string_view>

#include "platform/errors.h"
#include "platform/filesystem.h"

namespace corvane::service {

namespace {

constexpr std::string_view kPasswordKey = "password=";

}  // namespace

std::string ReadFtpPassword(const std::string& settings_file) {
  std::ifstream file(settings_file, std::ios::binary);
  if (!file) {
    throw Exception("The FTP password setting file \"" + settings_file + "\" cannot be read");
  }
  if (!platform::IsPrivateToOwner(settings_file)) {
    throw Exception("The FTP password setting file \"" + settings_file +
                    "\" may be read by other users; it must be readable by its owner only");
  }
  std::string line;
  while (std::getline(file, line)) {
    while (!line.empty() && (line.back() == '\r' || line.back() == '\n')) line.pop_back();
    if (line.compare(0, kPasswordKey.size(), kPasswordKey) != 0) continue;
    if (line.size() == kPasswordKey.size()) break;
    return line.substr(kPasswordKey.size());
  }
  throw Exception("The FTP password setting file \"" + settings_file +
                  "\" has no \"password=\" line with a value");
}

}  // namespace corvane::service
