#include "components/memo.h"

#include <algorithm>

namespace corvane::components {

namespace {

constexpr std::string_view kLineBreak = "\r\n";

}  // namespace

TMemo::TMemo() { Add("Memo1"); }

void TMemo::SetText(std::string_view text) {
  text_.clear();
  if (!text.empty()) Add(text);
}

// A line holding CR LF pairs becomes as many lines more, with nothing to do: the pairs stand
// where line ends stand.
void TMemo::Add(std::string_view line) {
  text_.append(line);
  text_.append(kLineBreak);
}

std::size_t TMemo::LineCount() const {
  std::size_t count = 0;
  for (std::size_t at = text_.find(kLineBreak); at != std::string::npos; at = text_.find(kLineBreak, at + 2)) {
    ++count;
  }
  return count;
}

std::string TMemo::Line(std::size_t index) const {
  std::size_t start = 0;
  for (std::size_t line = 0; line < index; ++line) {
    const std::size_t end = text_.find(kLineBreak, start);
    if (end == std::string::npos) return {};
    start = end + kLineBreak.size();
  }
  const std::size_t end = text_.find(kLineBreak, start);
  if (end == std::string::npos) return {};
  return text_.substr(start, std::min(end - start, kLineReadLimit));
}

}  // namespace corvane::components
