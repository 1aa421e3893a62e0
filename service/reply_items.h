// A service reply split into items, held as the lines of the hidden memo.
#pragma once

#include <cstddef>
#include <string>
#include <string_view>
#include <vector>

#include "components/memo.h"

namespace corvane::service {

// The comma-text splitting of a reply: the text ends at its first NUL; blanks (bytes 1-32)
// and commas separate items; a double quote opens a quoted item only as an item's first byte.
std::vector<std::string> SplitItems(std::string_view text);

// Replaces the memo's lines by the reply's items (an item holding CR LF becomes two lines).
void SplitReply(std::string_view reply, components::TMemo& items);

// Item i: empty past the end, at most its first 4096 bytes.
std::string ReplyItem(const components::TMemo& items, std::size_t index);

}  // namespace corvane::service
