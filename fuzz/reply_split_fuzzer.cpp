// Splits arbitrary reply bodies and checks what the items must satisfy.
#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <string>
#include <string_view>
#include <vector>

#include "service/reply_items.h"

namespace {

constexpr std::size_t kLinesChecked = 16;

void Require(bool condition) {
  if (!condition) std::abort();
}

// Writes every item between double quotes, doubling its quotes.
std::string QuoteAll(const std::vector<std::string>& items) {
  std::string text;
  for (const std::string& item : items) {
    if (!text.empty()) text += ',';
    text += '"';
    for (char c : item) {
      if (c == '"') text += '"';
      text += c;
    }
    text += '"';
  }
  return text;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  using namespace corvane;
  const std::string_view reply(reinterpret_cast<const char*>(data), size);
  const std::vector<std::string> items = service::SplitItems(reply);

  std::size_t pieces = 0;
  for (const std::string& item : items) {
    Require(item.find('\0') == std::string::npos);
    std::size_t pairs = 0;
    for (std::size_t at = item.find("\r\n"); at != std::string::npos;
         at = item.find("\r\n", at + 2)) {
      ++pairs;
    }
    pieces += 1 + pairs;
  }

  components::TMemo memo;
  service::SplitReply(reply, memo);
  const std::size_t count = memo.LineCount();
  Require(count == pieces);
  // Reading line i looks at the lines before it, so every line of a reply of thousands of items
  // would cost each input seconds: the first lines (the phases read three) and the one past the
  // end are checked.
  const std::size_t checked = std::min<std::size_t>(count, kLinesChecked);
  for (std::size_t i = 0; i < checked; ++i) {
    const std::string line = service::ReplyItem(memo, i);
    Require(line.size() <= service::kReplyItemLimit);
    if (pieces == items.size()) Require(line == items[i].substr(0, service::kReplyItemLimit));
  }
  Require(service::ReplyItem(memo, count).empty());

  // Quoted, every item survives as it is.
  Require(service::SplitItems(QuoteAll(items)) == items);
  return 0;
}
