// Stand-in for the hidden multi-line text box: its lines, one per item of the latest reply.
#pragma once

#include <cstddef>
#include <string>
#include <string_view>

namespace corvane::components {

// The lines are kept as the box keeps them, in one text with CR LF after each line, so that a
// reply of a million empty items costs two bytes an item and reading line i looks at the
// lines before it only.
class TMemo {
 public:
  static constexpr std::size_t kLineReadLimit = 4096;

  TMemo();  // initial text "Memo1"

  // Replaces every line. The text is cut into lines at each CR LF pair (the pair belongs to
  // neither line); an empty text leaves no lines. A CR or LF that is not part of a pair stays
  // inside its line as an ordinary byte.
  void SetText(std::string_view text);
  void Clear() { text_.clear(); }
  // Appends one line, cut like SetText: a text holding a CR LF pair adds more than one line.
  void Add(std::string_view line);
  // Counts the lines: takes time in proportion to the text.
  std::size_t LineCount() const;
  // Line i read back: empty text past the end, at most its first kLineReadLimit bytes.
  std::string Line(std::size_t index) const;

 private:
  std::string text_;  // every line followed by CR LF; no line holds a CR LF pair
};

}  // namespace corvane::components
