#include "components/memo.h"

#include <algorithm>

namespace corvane::components {

namespace {

// Appends the pieces of text between its CR LF pairs, at least one (possibly empty) piece.
void AppendCutAtLineBreaks(std::string_view text, std::vector<std::string>& lines) {
  for (;;) {
    const std::size_t pair = text.find("\r\n");
    if (pair == std::string_view::npos) {
      lines.emplace_back(text);
      return;
    }
    lines.emplace_back(text.substr(0, pair));
    text.remove_prefix(pair + 2);
  }
}

}  // namespace

TMemo::TMemo() { lines_.emplace_back("Memo1"); }

void TMemo::SetText(std::string_view text) {
  lines_.clear();
  if (!text.empty()) AppendCutAtLineBreaks(text, lines_);
}

void TMemo::Add(std::string_view line) { AppendCutAtLineBreaks(line, lines_); }

std::string TMemo::Line(std::size_t index) const {
  if (index >= lines_.size()) return {};
  const std::string& line = lines_[index];
  return line.substr(0, std::min(line.size(), kLineReadLimit));
}

}  // namespace corvane::components
