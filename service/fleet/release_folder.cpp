#include "service/fleet/release_folder.h"

#include "service/reply_items.h"

namespace corvane::service::fleet {

bool IsReleaseFolder(std::string_view text) {
  if (text.empty() || text.size() > kLongestReleaseFolder || text == "." || text == "..") return false;
  for (const char c : text) {
    const bool allowed = (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z') || (c >= '0' && c <= '9') || c == '.' ||
                         c == '_' || c == '-';
    if (!allowed) return false;
  }
  return true;
}

ReleaseFolderItem ReadReleaseFolder(const components::TMemo& items) {
  if (items.LineCount() <= kReleaseFolderItem) return {};
  std::string folder = ReplyItem(items, kReleaseFolderItem);
  if (!IsReleaseFolder(folder)) return {.valid = false, .folder = {}};
  return {.valid = true, .folder = std::move(folder)};
}

}  // namespace corvane::service::fleet
