// Splits arbitrary reply bodies and checks what the items must satisfy.
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <string>
#include <string_view>
#include <vector>

#include "service/reply_items.h"

namespace {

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
  Require(memo.LineCount() == pieces);
  for (std::size_t i = 0; i <= memo.LineCount(); ++i) {
    const std::string line = service::ReplyItem(memo, i);
    Require(line.size() <= service::kReplyItemLimit);
    if (i == memo.LineCount()) Require(line.empty());
  }
  if (pieces == items.size()) {
    for (std::size_t i = 0; i < items.size(); ++i) {
      Require(service::ReplyItem(memo, i) == items[i].substr(0, service::kReplyItemLimit));
    }
  }

  // Quoted, every item survives as it is.
  Require(service::SplitItems(QuoteAll(items)) == items);
  return 0;
}
