#include "service/reply_items.h"

#include <string>
#include <utility>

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

bool HasMarker(const components::TMemo& items) { return ReplyItem(items, 0) == kReplyMarker; }

// Hands each item to take as it is read, so that no list of all items is ever held.
template <typename Take>
void ForEachItem(std::string_view text, Take take) {
  ItemScanner scanner(text);
  scanner.SkipBlanks();
  while (!scanner.AtEnd()) {
    take(scanner.Peek() == kQuote ? scanner.ReadQuotedItem() : scanner.ReadPlainItem());
    scanner.SkipBlanks();
    if (!scanner.AtEnd() && scanner.Peek() == kDelimiter) {
      scanner.Advance();
      scanner.SkipBlanks();
    }
  }
}

}  // namespace

std::vector<std::string> SplitItems(std::string_view text) {
  std::vector<std::string> items;
  ForEachItem(text, [&](std::string item) { items.push_back(std::move(item)); });
  return items;
}

void SplitReply(std::string_view reply, components::TMemo& items) {
  items.Clear();
  ForEachItem(reply, [&](const std::string& item) { items.Add(item); });
}

std::string ReplyItem(const components::TMemo& items, std::size_t index) { return items.Line(index); }

std::optional<UpdateReply> ReadUpdateReply(const components::TMemo& items) {
  if (!HasMarker(items)) return std::nullopt;
  return UpdateReply{ReplyItem(items, 1), ReplyItem(items, 2)};
}

std::optional<UpdateFileDigests> ReadUpdateFileDigests(const components::TMemo& items) {
  if (!HasMarker(items)) return std::nullopt;
  const std::optional<Sha256Digest> product = ParseSha256Text(ReplyItem(items, 3));
  const std::optional<Sha256Digest> library = ParseSha256Text(ReplyItem(items, 4));
  if (!product || !library) return std::nullopt;
  return UpdateFileDigests{*product, *library};
}

std::optional<ClockReply> ReadClockReply(const components::TMemo& items) {
  if (!HasMarker(items)) return std::nullopt;
  return ClockReply{ReplyItem(items, 1), ReplyItem(items, 2)};
}

std::string QuoteReplyItem(std::string_view text) {
  bool quote = !text.empty() && text.front() == kQuote;
  for (char c : text) quote = quote || c == kDelimiter || IsBlank(c);
  if (!quote) return std::string(text);
  std::string quoted(1, kQuote);
  for (char c : text) {
    quoted += c;
    if (c == kQuote) quoted += kQuote;
  }
  quoted += kQuote;
  return quoted;
}

std::string UpdateReplyText(const UpdateReply& reply) {
  return std::string(kReplyMarker) + kDelimiter + QuoteReplyItem(reply.version) + kDelimiter +
         QuoteReplyItem(reply.checksum) + "\r\n";
}

std::string UpdateReplyText(const UpdateReply& reply, const UpdateFileDigests& digests) {
  return std::string(kReplyMarker) + kDelimiter + QuoteReplyItem(reply.version) + kDelimiter +
         QuoteReplyItem(reply.checksum) + kDelimiter + Sha256Text(digests.product) + kDelimiter +
         Sha256Text(digests.library) + "\r\n";
}

std::optional<std::string> VersionTextProblem(std::string_view version) {
  if (version.empty()) return "is empty";
  if (version.find('\0') != std::string_view::npos) return "holds a NUL byte, where the launcher stops reading";
  if (version.find_first_of("\r\n") != std::string_view::npos) {
    return "holds a line break, which the launcher's reply items would split";
  }
  if (version.size() > kReplyItemLimit) {
    return "is longer than the " + std::to_string(kReplyItemLimit) + " bytes the launcher reads of a reply item";
  }
  return std::nullopt;
}

}  // namespace corvane::service
