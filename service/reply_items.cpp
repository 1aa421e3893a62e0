#include "service/reply_items.h"

namespace corvane::service {

namespace {

constexpr char kDelimiter = ',';
constexpr char kQuote = '"';

bool IsBlank(char c) {
  const auto byte = static_cast<unsigned char>(c);
  return byte >= 1 && byte <= 32;
}

class ItemScanner {
 public:
  explicit ItemScanner(std::string_view text) : text_(text.substr(0, text.find('\0'))) {}

  bool AtEnd() const { return pos_ >= text_.size(); }
  char Peek() const { return text_[pos_]; }

  void SkipBlanks() {
    while (!AtEnd() && IsBlank(Peek())) ++pos_;
  }

  // After the opening quote: up to the next quote that is not doubled, or to the end.
  std::string ReadQuotedItem() {
    std::string item;
    ++pos_;
    while (!AtEnd()) {
      const char c = text_[pos_++];
      if (c != kQuote) {
        item += c;
      } else if (!AtEnd() && Peek() == kQuote) {
        item += kQuote;
        ++pos_;
      } else {
        break;
      }
    }
    return item;
  }

  std::string ReadPlainItem() {
    const std::size_t start = pos_;
    while (!AtEnd() && !IsBlank(Peek()) && Peek() != kDelimiter) ++pos_;
    return std::string(text_.substr(start, pos_ - start));
  }

  void Advance() { ++pos_; }

 private:
  std::string_view text_;
  std::size_t pos_ = 0;
};

}  // namespace

std::vector<std::string> SplitItems(std::string_view text) {
  std::vector<std::string> items;
  ItemScanner scanner(text);
  scanner.SkipBlanks();
  while (!scanner.AtEnd()) {
    items.push_back(scanner.Peek() == kQuote ? scanner.ReadQuotedItem()
                                             : scanner.ReadPlainItem());
    scanner.SkipBlanks();
    if (!scanner.AtEnd() && scanner.Peek() == kDelimiter) {
      scanner.Advance();
      scanner.SkipBlanks();
    }
  }
  return items;
}

void SplitReply(std::string_view reply, components::TMemo& items) {
  items.Clear();
  for (const std::string& item : SplitItems(reply)) items.Add(item);
}

std::string ReplyItem(const components::TMemo& items, std::size_t index) { return items.Line(index); }

}  // namespace corvane::service
