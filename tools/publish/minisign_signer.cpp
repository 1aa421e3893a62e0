/*
 * Loads a minisign secret key that has no password and signs files with it through libsodium. Read
 * has to succeed first: it starts the library and fills the key id and secret, which PublicKeyText
 * and SignFile then use without checking. SignFile hashes the file, signs the digest, signs that
 * signature together with the trusted comment, and writes the result as four lines of text. Read
 * zeroes its working copies of the secret, and the destructor zeroes the member.
 */
#include "tools/publish/minisign_signer.h"

#include <sodium.h>

#include <vector>

#include "platform/filesystem.h"
#include "service/signature/update_signature.h"
#include "tools/publish/publish_commands.h"
#include "tools/publish/publisher_files.h"

namespace corvane::publish {
namespace {

namespace minisign = service::minisign;

constexpr std::size_t kSecretKeyBytes = 158;
// The fields before the key id take 2 + 2 + 2 + 32 + 8 + 8 = 54 bytes. The id then ends at 62 and
// the 64-byte secret at 126, and the 32-byte checksum fills the rest up to 158.
constexpr std::size_t kKeyIdOffset = 54;
constexpr std::size_t kSecretOffset = kKeyIdOffset + minisign::kKeyIdBytes;
constexpr std::size_t kSeedBytes = 32;
// Far above any minisign secret key file.
constexpr std::size_t kKeyFileLimit = 16384;

}  // namespace

// sodium_memzero is used because a plain memset on an object about to die may be optimised away.
MinisignSecretKey::~MinisignSecretKey() { sodium_memzero(secret_.data(), secret_.size()); }

std::optional<std::string> MinisignSecretKey::Read(const std::string& path) {
  if (sodium_init() < 0) return std::string("libsodium cannot start");
  std::optional<std::string> text = platform::ReadWholeFile(ThroughLinks(path), kKeyFileLimit);
  if (!text) return path + ": cannot be read";
  std::optional<std::vector<std::uint8_t>> bytes = minisign::DecodeBase64(KeyFileKeyLine(*text));
  sodium_memzero(text->data(), text->size());
  const auto forget = [&bytes] {
    if (bytes) sodium_memzero(bytes->data(), bytes->size());
  };
  // The length is tested before any byte is indexed, so a short or empty decode stops there and
  // the later fixed offsets stay within the buffer.
  if (!bytes || bytes->size() != kSecretKeyBytes || (*bytes)[0] != 'E' || (*bytes)[1] != 'd' || (*bytes)[4] != 'B' ||
      (*bytes)[5] != '2') {
    forget();
    return path + ": not a minisign secret key (the file minisign -G writes with -s)";
  }
  if ((*bytes)[2] != 0 || (*bytes)[3] != 0) {
    // Worked out before forget(), which zeroes the two bytes it looks at.
    const bool scrypt = (*bytes)[2] == 'S' && (*bytes)[3] == 'c';
    forget();
    if (scrypt) {
      return path +
             ": the secret key is protected by a password, and corvane-publish asks for none: sign with a "
             "key made by minisign -G -W, or sign the folder's files with minisign -S yourself";
    }
    return path + ": the secret key is sealed in a way this tool does not know";
  }
  std::copy(bytes->begin() + kKeyIdOffset, bytes->begin() + kSecretOffset, key_id_.begin());
  std::copy(bytes->begin() + kSecretOffset, bytes->begin() + kSecretOffset + secret_.size(), secret_.begin());
  forget();
  // An Ed25519 secret key is its seed and the public key that seed gives: a damaged key
  // signs with a public key nobody holds.
  std::array<unsigned char, crypto_sign_PUBLICKEYBYTES> public_key{};
  // Only the first 32 bytes of secret_, the seed, are read to rebuild the pair. The rebuilt secret
  // starts with that same seed, so the 64-byte comparison really tests the stored public half.
  std::array<unsigned char, crypto_sign_SECRETKEYBYTES> rebuilt{};
  crypto_sign_seed_keypair(public_key.data(), rebuilt.data(), secret_.data());
  const bool whole = sodium_memcmp(rebuilt.data(), secret_.data(), secret_.size()) == 0;
  sodium_memzero(rebuilt.data(), rebuilt.size());
  if (!whole) {
    sodium_memzero(secret_.data(), secret_.size());
    return path + ": the secret key is damaged (its public half is not its seed's)";
  }
  return std::nullopt;
}

std::string MinisignSecretKey::PublicKeyText() const {
  // 2 + 8 + 32 = 42 bytes, which base64 turns into 56 characters.
  std::vector<std::uint8_t> bytes = {'E', 'd'};
  bytes.insert(bytes.end(), key_id_.begin(), key_id_.end());
  bytes.insert(bytes.end(), secret_.begin() + kSeedBytes, secret_.end());
  return minisign::EncodeBase64(bytes.data(), bytes.size());
}

std::optional<std::string> MinisignSecretKey::SignFile(const std::string& file_path, const std::string& file_name,
                                                       std::uint64_t timestamp,
                                                       const std::string& signature_path) const {
  platform::File file = platform::File::OpenForReading(file_path);
  const std::optional<std::vector<unsigned char>> digest =
      file.IsOpen() ? service::FilePrehash(file) : std::nullopt;
  if (!digest) return file_path + ": cannot be read";
  minisign::SignatureBytes signature{};
  crypto_sign_detached(signature.data(), nullptr, digest->data(), digest->size(), secret_.data());

  const std::string comment = std::string(minisign::kTimestampField) + std::to_string(timestamp) + "\t" +
                              std::string(minisign::kFileField) + file_name + "\thashed";
  // The second signature covers the 64 raw bytes of the first and then the comment without its
  // line prefix. This ties the timestamp and file name to this one signature, so the comment text
  // must be final before this point.
  std::vector<unsigned char> global_message(signature.begin(), signature.end());
  global_message.insert(global_message.end(), comment.begin(), comment.end());
  minisign::SignatureBytes global{};
  crypto_sign_detached(global.data(), nullptr, global_message.data(), global_message.size(), secret_.data());

  // The capital D marks a signature over the file's hash, while the public key text keeps "Ed".
  std::vector<std::uint8_t> line = {'E', 'D'};
  line.insert(line.end(), key_id_.begin(), key_id_.end());
  line.insert(line.end(), signature.begin(), signature.end());
  const std::string text = std::string(minisign::kUntrustedCommentPrefix) + "signature from minisign secret key\n" +
                           minisign::EncodeBase64(line.data(), line.size()) + "\n" +
                           std::string(minisign::kTrustedCommentPrefix) + comment + "\n" +
                           minisign::EncodeBase64(global.data(), global.size()) + "\n";
  if (!WriteWholeFile(signature_path, text)) return signature_path + ": cannot be written";
  return std::nullopt;
}

}  // namespace corvane::publish
