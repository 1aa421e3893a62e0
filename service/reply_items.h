// A service reply: its items, split from the reply text into the lines of the hidden memo,
// and the two reply formats read from them. The publisher writes the same format with
// QuoteReplyItem, under the same blank rule and item length.
#pragma once

#include <cstddef>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "components/memo.h"
#include "service/signature/sha256.h"

namespace corvane::service {

// The only text with which a service reply is valid as item 0.
inline constexpr const char* kReplyMarker = "#";

// The most of an item that is read back: longer items lose their end.
inline constexpr std::size_t kReplyItemLimit = components::TMemo::kLineReadLimit;

// The comma-text splitting of a reply: the text ends at its first NUL; blanks (bytes 1-32)
// and commas separate items; a double quote opens a quoted item only as an item's first byte.
std::vector<std::string> SplitItems(std::string_view text);

// Replaces the memo's lines by the reply's items (an item holding CR LF becomes two lines).
void SplitReply(std::string_view reply, components::TMemo& items);

// Item i: empty past the end, at most its first kReplyItemLimit bytes.
std::string ReplyItem(const components::TMemo& items, std::size_t index);

// The update reply "#,<version>,<checksum>". The texts are as the items read, unconverted;
// a missing item reads as empty text.
struct UpdateReply {
  std::string version;
  std::string checksum;
};

// The clock reply "#,<date>,<time>", in the server's short date and long time formats.
struct ClockReply {
  std::string date;
  std::string time;
};

// The reply's items when item 0 is the marker; nothing otherwise.
std::optional<UpdateReply> ReadUpdateReply(const components::TMemo& items);
std::optional<ClockReply> ReadClockReply(const components::TMemo& items);

// An authenticated update reply also carries the files' SHA-256, 64 hexadecimal digits each
// (either case): "#,<version>,<checksum>,<SHA-256 of corvane.exe>,<SHA-256 of libmySQL.dll>".
struct UpdateFileDigests {
  Sha256Digest product;
  Sha256Digest library;
};

// Items 3 and 4 when item 0 is the marker and both are digests; nothing otherwise.
std::optional<UpdateFileDigests> ReadUpdateFileDigests(const components::TMemo& items);

// An item as the reply carries it: the text as it is, or between double quotes (inner quotes
// doubled) when it holds a blank or a comma or begins with a double quote.
std::string QuoteReplyItem(std::string_view text);

// The update reply body: the marker, the version quoted as it must be, the checksum text,
// and CR LF.
std::string UpdateReplyText(const UpdateReply& reply);
// The same with the files' SHA-256 as items 3 and 4, in lower case.
std::string UpdateReplyText(const UpdateReply& reply, const UpdateFileDigests& digests);

// Why a version text cannot travel in a reply so that the launcher reads it back unchanged;
// nothing when it can.
std::optional<std::string> VersionTextProblem(std::string_view version);

}  // namespace corvane::service
