/*
 * Decides whether an update file is accepted, stopping at the first check that fails. The key and
 * the signature file are parsed and their key ids compared before the update file is opened. The
 * file's signature is verified next, then the global signature that covers the trusted comment,
 * and only after that are the comment's file name and timestamp relied on. Last, the timestamp is
 * compared with the one kept for the installed copy. Both signature forms read the file through
 * one chunk loop, from its current position to its end.
 */
#include "service/signature/update_signature.h"

#include <sodium.h>

#include <cstdint>
#include <new>
#include <vector>

#include "platform/filesystem.h"

namespace corvane::service {
namespace {

using minisign::PublicKey;
using minisign::Signature;
using minisign::SignatureAlgorithm;

constexpr std::size_t kReadChunk = std::size_t{1} << 20;

// Feeds the rest of file to consume chunk by chunk; false when it cannot be read to its end.
template <typename Consume>
bool ReadInChunks(platform::File& file, Consume consume) {
  std::vector<unsigned char> chunk(kReadChunk);
  for (;;) {
    std::uint32_t got = 0;
    // A read may deliver less than a full chunk, so consume gets the count in got, not the chunk's
    // size; only a successful read of zero bytes means the end.
    if (!file.Read(chunk.data(), static_cast<std::uint32_t>(chunk.size()), got)) return false;
    if (got == 0) return true;
    consume(chunk.data(), got);
  }
}

// The message the signature covers: the file's BLAKE2b-512 hash, or for the legacy form the
// file's bytes themselves, of a file no larger than kLegacySignedFileLimit (its size checked by
// the caller before; a file that grew since is not read past the limit).
std::optional<std::vector<unsigned char>> SignedMessage(platform::File& file, SignatureAlgorithm algorithm) {
  try {
    std::vector<unsigned char> message;
    if (algorithm == SignatureAlgorithm::kLegacy) {
      // The size only saves reallocations here; the limit is enforced below on the bytes actually
      // read.
      if (const std::int64_t size = file.Size(); size > 0) message.reserve(static_cast<std::size_t>(size));
      bool within_limit = true;
      const bool read = ReadInChunks(file, [&](const unsigned char* data, std::size_t length) {
        // Once a chunk would pass the limit the flag stays false and nothing more is stored, so
        // message never exceeds 64 MiB; a message of exactly that size is still taken.
        within_limit = within_limit && message.size() + length <= kLegacySignedFileLimit;
        if (within_limit) message.insert(message.end(), data, data + length);
      });
      if (!read || !within_limit) return std::nullopt;
      return message;
    }
    return FilePrehash(file);
  } catch (const std::bad_alloc&) {
    // Running out of memory for the message or the chunk thus reaches the caller as an unreadable
    // file, not as an exception.
    return std::nullopt;
  }
}

bool Verifies(const minisign::SignatureBytes& signature, const std::vector<unsigned char>& message,
              const PublicKey& key) {
  // libsodium returns 0 when the signature verifies and -1 when it does not.
  return crypto_sign_verify_detached(signature.data(), message.data(), message.size(), key.key.data()) == 0;
}

// The timestamp of the signature kept beside the installed copy: no floor when there is none,
// nothing when it exists but cannot be read. A link there is never read, whatever it names or
// whether that exists: the floor is what keeps an older release out, so it is never taken from
// where someone else could point it, nor dropped because a link leads nowhere.
std::optional<std::optional<std::uint64_t>> InstalledTimestamp(const std::string& installed_signature_path) {
  if (installed_signature_path.empty() ||
      (!platform::FileExists(installed_signature_path) && !platform::IsLink(installed_signature_path))) {
    // The outer optional tells whether the question could be answered, the inner one whether there
    // is a floor. This is an answer without a floor; a plain std::nullopt, as below, is a failure
    // and makes the caller refuse the update.
    return std::optional<std::uint64_t>();
  }
  const std::optional<std::string> bytes =
      platform::ReadWholeFile(installed_signature_path, minisign::kSignatureFileLimit, platform::FileOwner::kOneName);
  const std::optional<Signature> kept = bytes ? minisign::ParseSignatureFile(*bytes) : std::nullopt;
  const auto comment = kept ? minisign::ParseTrustedComment(kept->trusted_comment) : std::nullopt;
  if (!comment) return std::nullopt;
  return std::optional<std::uint64_t>(comment->timestamp);
}

}  // namespace

std::optional<std::vector<unsigned char>> FilePrehash(platform::File& file) {
  crypto_generichash_state state;
  // Without a key and with the maximum output of 64 bytes this is plain BLAKE2b-512. The length
  // given here must be the same as the one given to crypto_generichash_final.
  crypto_generichash_init(&state, nullptr, 0, crypto_generichash_BYTES_MAX);
  const bool read = ReadInChunks(file, [&](const unsigned char* data, std::size_t length) {
    crypto_generichash_update(&state, data, length);
  });
  if (!read) return std::nullopt;
  std::vector<unsigned char> digest(crypto_generichash_BYTES_MAX);
  crypto_generichash_final(&state, digest.data(), digest.size());
  return digest;
}

const char* SignatureCheckText(SignatureCheck check) {
  // Without a default case, compilers that check switches over enumerations can report a result
  // that has no text; the return at the end serves values outside the enumeration.
  switch (check) {
    case SignatureCheck::kValid:
      return "the signature holds";
    case SignatureCheck::kBadPublicKey:
      return "the public key is not a minisign public key (the second line of the key file)";
    case SignatureCheck::kSignatureMissing:
      return "the signature file is missing or cannot be read";
    case SignatureCheck::kSignatureMalformed:
      return "the signature file is not a minisign signature";
    case SignatureCheck::kKeyIdMismatch:
      return "the signature was made with another key (its key id differs from the public key's)";
    case SignatureCheck::kLegacyFileTooLarge:
      return "the signature is of the legacy form, taken only for files of up to 64 MiB (sign larger files with "
             "minisign's default, prehashed)";
    case SignatureCheck::kFileUnreadable:
      return "the signed file cannot be read";
    case SignatureCheck::kFileSignatureInvalid:
      return "the signature does not match the file (the file or the signature was changed)";
    case SignatureCheck::kGlobalSignatureInvalid:
      return "the trusted comment's signature does not verify (the trusted comment was changed)";
    case SignatureCheck::kTrustedCommentMalformed:
      return "the trusted comment has no single timestamp: and file: field";
    case SignatureCheck::kWrongFile:
      return "the trusted comment names another file";
    case SignatureCheck::kInstalledSignatureUnreadable:
      return "the signature kept beside the installed copy has no readable timestamp";
    case SignatureCheck::kOlderThanInstalled:
      return "the signature is older than the one kept beside the installed copy";
  }
  return "unknown result";
}

SignatureCheck CheckUpdateSignature(const std::string& file_path, const std::string& signature_path,
                                    std::string_view public_key, std::string_view file_name,
                                    const std::string& installed_signature_path, SignatureFacts* facts) {
  const std::optional<PublicKey> key = minisign::ParsePublicKey(public_key);
  if (!key) return SignatureCheck::kBadPublicKey;
  platform::ReadFailure unread = platform::ReadFailure::kUnreadable;
  const std::optional<std::string> bytes =
      platform::ReadWholeFile(signature_path, minisign::kSignatureFileLimit, platform::FileOwner::kAnyone, &unread);
  if (!bytes) {
    // Present but longer than any signature: malformed rather than missing.
    return unread == platform::ReadFailure::kTooLarge ? SignatureCheck::kSignatureMalformed
                                                      : SignatureCheck::kSignatureMissing;
  }
  const std::optional<Signature> signature = minisign::ParseSignatureFile(*bytes);
  if (!signature) return SignatureCheck::kSignatureMalformed;
  // Filled in before anything is verified, so that a caller can show them even when a later check
  // fails; until the result is kValid they are only what the signature file claims. Results
  // returned earlier leave facts untouched.
  if (facts != nullptr) {
    facts->key_id = minisign::KeyIdText(signature->key_id);
    facts->algorithm = signature->algorithm == SignatureAlgorithm::kPrehashed ? "ED" : "Ed";
    facts->trusted_comment = signature->trusted_comment;
  }
  // A matching id proves nothing, as it is not secret; a differing one gives a more telling result
  // than a failed verification would.
  if (signature->key_id != key->key_id) return SignatureCheck::kKeyIdMismatch;
  // sodium_init returns 1 when the library is already initialised, so only a negative value is a
  // failure and repeated calls do no harm.
  if (sodium_init() < 0) return SignatureCheck::kFileSignatureInvalid;
  platform::File file = platform::File::OpenForReading(file_path);
  const std::int64_t size = file.Size();
  if (size < 0) return SignatureCheck::kFileUnreadable;
  const bool legacy = signature->algorithm == SignatureAlgorithm::kLegacy;
  // The size is not negative here, so the cast keeps its value. A legacy file of 67108864 bytes
  // passes and one of 67108865 does not; the prehashed form needs no such limit, since only its
  // 64-byte hash is held.
  if (legacy && static_cast<std::uint64_t>(size) > kLegacySignedFileLimit) return SignatureCheck::kLegacyFileTooLarge;

  const std::optional<std::vector<unsigned char>> message = SignedMessage(file, signature->algorithm);
  if (!message) return SignatureCheck::kFileUnreadable;
  if (!Verifies(signature->signature, *message, *key)) return SignatureCheck::kFileSignatureInvalid;

  // The global signature covers the 64 signature bytes followed directly by the comment's text
  // without its prefix: a comment of 40 bytes gives 104 signed bytes. This binds the comment to
  // this one signature, so it cannot be moved to another.
  std::vector<unsigned char> signed_comment(signature->signature.begin(), signature->signature.end());
  signed_comment.insert(signed_comment.end(), signature->trusted_comment.begin(), signature->trusted_comment.end());
  if (!Verifies(signature->global_signature, signed_comment, *key)) return SignatureCheck::kGlobalSignatureInvalid;

  const std::optional<minisign::TrustedComment> comment = minisign::ParseTrustedComment(signature->trusted_comment);
  if (!comment) return SignatureCheck::kTrustedCommentMalformed;
  // An exact, case-sensitive comparison, which keeps a properly signed file from being accepted in
  // the place of another one.
  if (comment->file_name != file_name) return SignatureCheck::kWrongFile;

  const std::optional<std::optional<std::uint64_t>> floor = InstalledTimestamp(installed_signature_path);
  if (!floor) return SignatureCheck::kInstalledSignatureUnreadable;
  // Equal timestamps pass, so the installed release can be fetched again: with a floor of
  // 1700000000, a timestamp of 1700000000 is valid and 1699999999 is refused.
  if (*floor && comment->timestamp < **floor) return SignatureCheck::kOlderThanInstalled;
  return SignatureCheck::kValid;
}

}  // namespace corvane::service
