// Readers of minisign's public key and signature files, and of the fields of a signature's
// trusted comment. Pure code over bytes: nothing here verifies a signature (update_signature.h
// does that) or touches a file.
//
// A public key is the base64 text of the second line of a key file written by `minisign -G`:
// the algorithm "Ed", an 8-byte key id and the 32-byte Ed25519 key.
//
// A signature file (FILE.minisig) is four lines, as `minisign -S` writes them:
//   untrusted comment: <anything>
//   <base64: algorithm "ED" (BLAKE2b-512 of the file signed) or "Ed" (the file itself),
//            8-byte key id, 64-byte Ed25519 signature>
//   trusted comment: <text signed by the global signature>
//   <base64: 64-byte Ed25519 signature over the signature and the trusted comment's text>
// Each line ends with a line feed, optionally preceded by a carriage return; the last line's
// end may be missing. Nothing may follow it. As minisign reads them, the trusted comment and the
// global signature end at their line's first carriage return: what follows it on that line is
// ignored, so a comment never holds a CR and both readers verify the same text.
#pragma once

#include <array>
#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace corvane::service::minisign {

inline constexpr std::size_t kKeyIdBytes = 8;
inline constexpr std::size_t kPublicKeyBytes = 32;
inline constexpr std::size_t kSignatureBytes = 64;
// minisign's own limits for the two comment lines.
inline constexpr std::size_t kUntrustedCommentLimit = 1024;
inline constexpr std::size_t kTrustedCommentLimit = 8192;
// No well-formed signature file is longer.
inline constexpr std::size_t kSignatureFileLimit = 16384;

inline constexpr std::string_view kUntrustedCommentPrefix = "untrusted comment: ";
inline constexpr std::string_view kTrustedCommentPrefix = "trusted comment: ";
inline constexpr std::string_view kTimestampField = "timestamp:";
inline constexpr std::string_view kFileField = "file:";

using KeyId = std::array<std::uint8_t, kKeyIdBytes>;
using SignatureBytes = std::array<std::uint8_t, kSignatureBytes>;

struct PublicKey {
  KeyId key_id{};
  std::array<std::uint8_t, kPublicKeyBytes> key{};
};

enum class SignatureAlgorithm {
  kPrehashed,  // "ED": signs the BLAKE2b-512 hash of the file; minisign's default
  kLegacy,     // "Ed": signs the file's bytes themselves (minisign -l)
};

struct Signature {
  SignatureAlgorithm algorithm = SignatureAlgorithm::kPrehashed;
  KeyId key_id{};
  SignatureBytes signature{};
  std::string trusted_comment;  // the line's text after its prefix, up to its first CR or LF
  SignatureBytes global_signature{};
};

// The fields of a trusted comment the launcher relies on. The comment is a list of fields
// separated by tabs or blanks; exactly one is "timestamp:" followed by decimal digits (seconds
// since 1970), exactly one is "file:" followed by the file's name. Other fields are ignored.
// `minisign -Sm corvane.exe` writes such a comment by default:
//   timestamp:1700000000<TAB>file:corvane.exe<TAB>hashed
struct TrustedComment {
  std::uint64_t timestamp = 0;
  std::string file_name;
};

// Standard base64 with padding, strictly: no blanks, no line breaks, the length a multiple of
// four, unused bits zero.
std::optional<std::vector<std::uint8_t>> DecodeBase64(std::string_view text);
std::string EncodeBase64(const std::uint8_t* bytes, std::size_t length);
// The URL and file name safe alphabet ("-" and "_" for "+" and "/"), without padding.
std::string EncodeBase64Url(const std::uint8_t* bytes, std::size_t length);

// Hexadecimal text, two digits a byte, first byte first; either case is read.
std::optional<std::vector<std::uint8_t>> DecodeHex(std::string_view text);
std::string EncodeHex(const std::uint8_t* bytes, std::size_t length, bool upper_case);

std::optional<PublicKey> ParsePublicKey(std::string_view base64);
std::optional<Signature> ParseSignatureFile(std::string_view bytes);
std::optional<TrustedComment> ParseTrustedComment(std::string_view comment);

// The key id as minisign prints it: a little-endian number in upper-case hexadecimal, without
// leading zeros.
std::string KeyIdText(const KeyId& key_id);
// The same number in all its 16 digits, as the public key file's comment gives it.
std::string KeyIdFullText(const KeyId& key_id);
// Exactly 16 hexadecimal digits of either case read as that number; nothing otherwise.
std::optional<KeyId> ParseKeyIdFullText(std::string_view text);

}  // namespace corvane::service::minisign
