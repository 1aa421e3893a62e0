/*
 * Turns minisign's text formats into fixed-size arrays and back, refusing input rather than
 * repairing it. The key and signature parsers stand on the strict base64 decoder: they decode a
 * line, demand the exact blob length, then cut the blob at fixed offsets. The signature parser
 * walks its lines through one shrinking view. Key ids are stored in file order, low byte first,
 * and are reversed on the way to and from their printed form.
 */
#include "service/signature/minisign_format.h"

#include <algorithm>
#include <cstring>
#include <limits>

#include "service/line_scan.h"

namespace corvane::service::minisign {
namespace {

constexpr char kAlphabet[] = "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789+/";
constexpr char kUrlAlphabet[] = "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789-_";
constexpr char kUpperHexDigits[] = "0123456789ABCDEF";
constexpr char kLowerHexDigits[] = "0123456789abcdef";
constexpr std::string_view kPublicKeyAlgorithm = "Ed";
// Letter case alone tells the two signature forms apart, so the marks are compared exactly. The
// public key's mark has the same letters as the legacy form's.
constexpr std::string_view kPrehashedAlgorithm = "ED";
constexpr std::string_view kLegacyAlgorithm = "Ed";
constexpr std::size_t kAlgorithmBytes = 2;
constexpr std::size_t kPublicKeyBlobBytes = kAlgorithmBytes + kKeyIdBytes + kPublicKeyBytes;
// 2 + 8 + 64 = 74 bytes fill 25 groups of three, so the line limit below comes to 100 characters.
// The global signature's 64 bytes need 88 and fit under the same limit.
constexpr std::size_t kSignatureBlobBytes = kAlgorithmBytes + kKeyIdBytes + kSignatureBytes;
// Longest base64 line either blob may take.
constexpr std::size_t kBase64LineLimit = 4 * ((kSignatureBlobBytes + 2) / 3);

// strchr also finds the table's terminator, so without the test for NUL that character would get
// the value 64. '+' gives 62 and '=' gives -1.
int Base64Value(char c) {
  const char* at = std::strchr(kAlphabet, c);
  return (c != '\0' && at != nullptr) ? static_cast<int>(at - kAlphabet) : -1;
}

// Copies N bytes with no bound check: callers compare the blob's size with its exact length first.
template <std::size_t N>
std::array<std::uint8_t, N> Take(const std::uint8_t* from) {
  std::array<std::uint8_t, N> to;
  std::copy(from, from + N, to.begin());
  return to;
}

// Consumes one line of at most max_length bytes; the last line's end may be missing.
std::optional<std::string_view> NextLine(std::string_view& rest, std::size_t max_length, bool last) {
  std::string_view line;
  std::size_t consumed = 0;
  switch (ScanLine(rest, max_length, line, consumed)) {
    case LineScan::kLine:
      rest.remove_prefix(consumed);
      return line;
    case LineScan::kIncomplete:
      // An unfinished line is taken only as the last one, and the length limit holds for it too.
      // Emptying rest then lets the signature parser's test for trailing bytes pass.
      if (!last || rest.size() > max_length) return std::nullopt;
      line = rest;
      rest = {};
      return line;
    case LineScan::kTooLong:
      break;
  }
  return std::nullopt;
}

// minisign reads the trusted comment and the global signature up to the first CR or LF of
// their line: whatever follows a CR there is not part of what it verifies, so it is not part of
// what the launcher reads either.
std::string_view UpToCarriageReturn(std::string_view line) { return line.substr(0, line.find('\r')); }

// An empty remainder is still a match: "file:" gives an empty name, not nothing, and the caller
// has to test for it.
std::optional<std::string_view> AfterPrefix(std::string_view line, std::string_view prefix) {
  if (line.substr(0, prefix.size()) != prefix) return std::nullopt;
  return line.substr(prefix.size());
}

int HexValue(char c) {
  if (c >= '0' && c <= '9') return c - '0';
  if (c >= 'a' && c <= 'f') return c - 'a' + 10;
  if (c >= 'A' && c <= 'F') return c - 'A' + 10;
  return -1;
}

// Packs up to three bytes into a 24-bit number, high byte first; a group of g bytes gives g + 1
// characters, with absent bytes counting as zero bits. The single byte 0x4D becomes 0x4D0000,
// whose first two sextets are 19 and 16: "TQ", or "TQ==" when padded.
std::string Encode(const std::uint8_t* bytes, std::size_t length, const char* alphabet, bool padded) {
  std::string text;
  text.reserve((length + 2) / 3 * 4);
  for (std::size_t i = 0; i < length; i += 3) {
    const std::size_t group = std::min<std::size_t>(3, length - i);
    std::uint32_t bits = std::uint32_t{bytes[i]} << 16;
    if (group > 1) bits |= std::uint32_t{bytes[i + 1]} << 8;
    if (group > 2) bits |= bytes[i + 2];
    for (std::size_t k = 0; k <= group; ++k) text += alphabet[(bits >> (18 - 6 * k)) & 0x3F];
    if (padded) text.append(3 - group, '=');
  }
  return text;
}

std::optional<std::uint64_t> DecimalSeconds(std::string_view digits) {
  if (digits.empty()) return std::nullopt;
  std::uint64_t value = 0;
  for (char c : digits) {
    if (c < '0' || c > '9') return std::nullopt;
    const auto digit = static_cast<std::uint64_t>(c - '0');
    // Tests whether value * 10 + digit fits before computing it, as unsigned arithmetic would wrap
    // silently. With value 1844674407370955161 the digit 5 passes and gives the largest 64-bit
    // number; the digit 6 lowers the bound by one and is refused.
    if (value > (std::numeric_limits<std::uint64_t>::max() - digit) / 10) return std::nullopt;
    value = value * 10 + digit;
  }
  return value;
}

}  // namespace

std::optional<std::vector<std::uint8_t>> DecodeBase64(std::string_view text) {
  // Empty text passes and decodes to no bytes; the parsers that call this rule it out by the
  // length they demand.
  if (text.size() % 4 != 0) return std::nullopt;
  std::size_t padding = 0;
  // Only the last two characters can count as padding. A '=' anywhere else reaches Base64Value and
  // is refused.
  if (!text.empty() && text.back() == '=') padding = text.size() >= 2 && text[text.size() - 2] == '=' ? 2 : 1;
  std::vector<std::uint8_t> bytes;
  bytes.reserve(text.size() / 4 * 3);
  std::uint32_t bits = 0;
  int bit_count = 0;
  for (std::size_t i = 0; i < text.size() - padding; ++i) {
    const int value = Base64Value(text[i]);
    if (value < 0) return std::nullopt;
    bits = (bits << 6) | static_cast<std::uint32_t>(value);
    bit_count += 6;
    // For "TQ==", 19 and 16 make 1232 in twelve bits: the top eight are 77, the byte 0x4D, and the
    // four left over are zero. "TR==" would leave 1 and be refused, so a byte string has a single
    // accepted spelling.
    if (bit_count >= 8) {
      bit_count -= 8;
      bytes.push_back(static_cast<std::uint8_t>(bits >> bit_count));
      bits &= (1u << bit_count) - 1;
    }
  }
  // What padding leaves over must be unused bits, all zero.
  if (bits != 0) return std::nullopt;
  return bytes;
}

std::string EncodeBase64(const std::uint8_t* bytes, std::size_t length) {
  return Encode(bytes, length, kAlphabet, true);
}

std::string EncodeBase64Url(const std::uint8_t* bytes, std::size_t length) {
  return Encode(bytes, length, kUrlAlphabet, false);
}

std::optional<std::vector<std::uint8_t>> DecodeHex(std::string_view text) {
  // The loop reads text[i + 1], which an even length guarantees is there.
  if (text.size() % 2 != 0) return std::nullopt;
  std::vector<std::uint8_t> bytes;
  bytes.reserve(text.size() / 2);
  for (std::size_t i = 0; i < text.size(); i += 2) {
    const int high = HexValue(text[i]);
    const int low = HexValue(text[i + 1]);
    if (high < 0 || low < 0) return std::nullopt;
    bytes.push_back(static_cast<std::uint8_t>(high << 4 | low));
  }
  return bytes;
}

std::string EncodeHex(const std::uint8_t* bytes, std::size_t length, bool upper_case) {
  const char* digits = upper_case ? kUpperHexDigits : kLowerHexDigits;
  std::string text;
  text.reserve(2 * length);
  for (std::size_t i = 0; i < length; ++i) {
    text += digits[bytes[i] >> 4];
    text += digits[bytes[i] & 0x0F];
  }
  return text;
}

std::optional<PublicKey> ParsePublicKey(std::string_view base64) {
  const std::optional<std::vector<std::uint8_t>> blob = DecodeBase64(base64);
  // The exact size, 42 bytes or 56 characters, is what makes the fixed offsets below valid. The
  // decoder takes no blanks, so a line end left on the key gives nothing.
  if (!blob || blob->size() != kPublicKeyBlobBytes) return std::nullopt;
  const std::uint8_t* at = blob->data();
  if (std::string_view(reinterpret_cast<const char*>(at), kAlgorithmBytes) != kPublicKeyAlgorithm) return std::nullopt;
  at += kAlgorithmBytes;
  PublicKey key;
  key.key_id = Take<kKeyIdBytes>(at);
  key.key = Take<kPublicKeyBytes>(at + kKeyIdBytes);
  return key;
}

std::optional<Signature> ParseSignatureFile(std::string_view bytes) {
  if (bytes.size() > kSignatureFileLimit) return std::nullopt;
  std::string_view rest = bytes;
  const auto untrusted = NextLine(rest, kUntrustedCommentPrefix.size() + kUntrustedCommentLimit, false);
  // Each line is read only if the one before it was accepted, so a failure anywhere leaves
  // global_line empty and one test below covers all four.
  const auto signature_line = untrusted ? NextLine(rest, kBase64LineLimit, false) : std::nullopt;
  const auto trusted = signature_line ? NextLine(rest, kTrustedCommentPrefix.size() + kTrustedCommentLimit, false)
                                      : std::nullopt;
  const auto global_line = trusted ? NextLine(rest, kBase64LineLimit, true) : std::nullopt;
  if (!global_line || !rest.empty()) return std::nullopt;
  // The untrusted comment must have its prefix, but its text is dropped: neither signature covers
  // it.
  if (!AfterPrefix(*untrusted, kUntrustedCommentPrefix)) return std::nullopt;
  const std::optional<std::string_view> comment = AfterPrefix(UpToCarriageReturn(*trusted), kTrustedCommentPrefix);
  // The global signature covers the comment up to a NUL only, in minisign's own reading.
  if (!comment || comment->find('\0') != std::string_view::npos) return std::nullopt;

  // This line is decoded whole, while the global signature's is cut at its first CR; a CR left
  // inside this one makes the decoding fail.
  const std::optional<std::vector<std::uint8_t>> blob = DecodeBase64(*signature_line);
  const std::optional<std::vector<std::uint8_t>> global = DecodeBase64(UpToCarriageReturn(*global_line));
  if (!blob || blob->size() != kSignatureBlobBytes || !global || global->size() != kSignatureBytes) {
    return std::nullopt;
  }
  Signature signature;
  const std::string_view algorithm(reinterpret_cast<const char*>(blob->data()), kAlgorithmBytes);
  if (algorithm == kPrehashedAlgorithm) {
    signature.algorithm = SignatureAlgorithm::kPrehashed;
  } else if (algorithm == kLegacyAlgorithm) {
    signature.algorithm = SignatureAlgorithm::kLegacy;
  } else {
    return std::nullopt;
  }
  signature.key_id = Take<kKeyIdBytes>(blob->data() + kAlgorithmBytes);
  signature.signature = Take<kSignatureBytes>(blob->data() + kAlgorithmBytes + kKeyIdBytes);
  // comment is a view into the caller's bytes; the copy lets the result outlive them.
  signature.trusted_comment = std::string(*comment);
  signature.global_signature = Take<kSignatureBytes>(global->data());
  return signature;
}

// Splits at each blank or tab. In "timestamp:1700000000<TAB>file:corvane.exe<TAB>hashed" the first
// two fields set the timestamp and the name, and "hashed" is passed over. Two separators in a row
// give an empty field, which matches neither prefix.
std::optional<TrustedComment> ParseTrustedComment(std::string_view comment) {
  std::optional<std::uint64_t> timestamp;
  std::optional<std::string_view> file_name;
  bool repeated = false;
  while (!comment.empty()) {
    const std::size_t end = std::min(comment.find_first_of(" \t"), comment.size());
    const std::string_view field = comment.substr(0, end);
    // Steps over the separator too; the last field has none, and the minimum keeps the removal
    // within the view.
    comment.remove_prefix(std::min(end + 1, comment.size()));
    if (const auto digits = AfterPrefix(field, kTimestampField)) {
      // A repeat refuses the whole comment at the end, even when both values agree. Without the
      // flag the last one would win.
      repeated = repeated || timestamp.has_value();
      timestamp = DecimalSeconds(*digits);
      if (!timestamp) return std::nullopt;
    } else if (const auto name = AfterPrefix(field, kFileField)) {
      repeated = repeated || file_name.has_value();
      file_name = name;
    }
  }
  if (repeated || !timestamp || !file_name || file_name->empty()) return std::nullopt;
  return TrustedComment{*timestamp, std::string(*file_name)};
}

// The stored bytes 01 00 00 00 00 00 00 00 are the number 1, so reversing them gives
// "0000000000000001".
std::string KeyIdFullText(const KeyId& key_id) {
  KeyId number_first;
  std::reverse_copy(key_id.begin(), key_id.end(), number_first.begin());
  return EncodeHex(number_first.data(), number_first.size(), true);
}

std::string KeyIdText(const KeyId& key_id) {
  const std::string text = KeyIdFullText(key_id);
  // As minisign prints it (printf's %llX): without leading zeros.
  const std::size_t first = text.find_first_not_of('0');
  // An id of all zeros has no other digit to start at and prints as "0".
  return first == std::string::npos ? "0" : text.substr(first);
}

// The inverse of KeyIdFullText. Text from KeyIdText is refused when leading zeros were dropped
// from it, as it is then shorter than 16 digits.
std::optional<KeyId> ParseKeyIdFullText(std::string_view text) {
  const std::optional<std::vector<std::uint8_t>> number_first = DecodeHex(text);
  if (!number_first || number_first->size() != kKeyIdBytes) return std::nullopt;
  KeyId key_id;
  std::copy(number_first->rbegin(), number_first->rend(), key_id.begin());
  return key_id;
}

}  // namespace corvane::service::minisign
