// Checks a fetched update file against its minisign signature, with libsodium (the library
// minisign itself uses). The launcher and corvane-publish both call CheckUpdateSignature, so a
// publisher sees exactly the verdict the launcher will reach. Reports by its result.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "platform/filesystem.h"
#include "service/signature/minisign_format.h"

namespace corvane::service {

// The legacy form signs the file's bytes themselves, which must then be held in memory whole;
// its key id is public, so anyone could make the launcher read a huge file. Larger files must
// be signed in the default, prehashed form.
inline constexpr std::uintmax_t kLegacySignedFileLimit = std::uintmax_t{64} << 20;

// The checks in the order they are made; the first that fails is the result.
enum class SignatureCheck {
  kValid,
  kBadPublicKey,              // the key given is no minisign public key
  kSignatureMissing,          // the signature file does not exist or cannot be read
  kSignatureMalformed,        // it is no minisign signature file
  kKeyIdMismatch,             // it was made with a key of another id
  kLegacyFileTooLarge,        // a legacy signature over a file larger than kLegacySignedFileLimit
  kFileUnreadable,            // the signed file cannot be read
  kFileSignatureInvalid,      // the signature does not verify over the file
  kGlobalSignatureInvalid,    // the signature over the signature and trusted comment fails
  kTrustedCommentMalformed,   // the trusted comment has no single timestamp: and file: field
  kWrongFile,                 // the trusted comment names another file
  kInstalledSignatureUnreadable,  // the signature kept beside the installed copy is unreadable
  kOlderThanInstalled,        // its timestamp is older than that of the installed copy's
};

// One sentence saying what the result means, for people.
const char* SignatureCheckText(SignatureCheck check);

// The signature's trusted comment, for people, when it can be read.
struct SignatureFacts {
  std::string key_id;  // as minisign prints it
  std::string algorithm;  // "ED" or "Ed"
  std::string trusted_comment;
};

// Checks that the signature in signature_path was made by public_key (the base64 text of a
// minisign public key) over the file at file_path, that its trusted comment is signed with it,
// names file_name and carries a timestamp not older than the one in installed_signature_path
// (the signature kept beside the installed copy; no floor when that file does not exist).
// facts, when given, receives what could be read of the signature.
SignatureCheck CheckUpdateSignature(const std::string& file_path, const std::string& signature_path,
                                    std::string_view public_key, std::string_view file_name,
                                    const std::string& installed_signature_path,
                                    SignatureFacts* facts = nullptr);

// The BLAKE2b-512 of the rest of an open file, read in chunks: what minisign's prehashed form
// signs. Nothing when the file cannot be read to its end.
std::optional<std::vector<unsigned char>> FilePrehash(platform::File& file);

}  // namespace corvane::service
