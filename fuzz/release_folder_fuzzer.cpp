// Reads arbitrary bytes as an update reply's items and takes its release folder: a folder named
// is always a plain name of the folder alphabet (never a path, "." or ".."), exactly the sixth
// item, and a reply refused for its folder item has one that is no folder.
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <string_view>

#include "components/memo.h"
#include "service/fleet/release_folder.h"
#include "service/reply_items.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  using namespace corvane;
  const std::string_view reply(reinterpret_cast<const char*>(data), size);
  components::TMemo items;
  service::SplitReply(reply, items);
  const service::fleet::ReleaseFolderItem item = service::fleet::ReadReleaseFolder(items);
  const bool has_item = items.LineCount() > service::fleet::kReleaseFolderItem;
  const std::string sixth = service::ReplyItem(items, service::fleet::kReleaseFolderItem);
  if (!item.valid && (!has_item || service::fleet::IsReleaseFolder(sixth))) std::abort();
  if (item.valid && has_item != !item.folder.empty()) std::abort();
  if (item.folder.empty()) return 0;
  if (item.folder != sixth || item.folder.size() > service::fleet::kLongestReleaseFolder ||
      item.folder == "." || item.folder == "..") {
    std::abort();
  }
  for (const char c : item.folder) {
    if (c == '/' || c == '\\' || c == '%' || c <= ' ' || c > '~') std::abort();
  }
  return 0;
}
