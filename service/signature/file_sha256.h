// The SHA-256 of an update file, with libsodium: only programs that link the signatures'
// library have it.
#pragma once

#include <optional>
#include <string>

#include "platform/filesystem.h"
#include "service/signature/sha256.h"

namespace corvane::service {

// The digest of a file's whole content, read in pieces through platform::File::OpenForReading
// (so a link or anything but a regular file is not read), as a file of owner; nothing when it
// cannot be opened or read to its end.
std::optional<Sha256Digest> FileSha256(const std::string& path,
                                       platform::FileOwner owner = platform::FileOwner::kAnyone);
// The same over a file already open, read whole from its start.
std::optional<Sha256Digest> FileSha256(platform::File& file);

}  // namespace corvane::service
