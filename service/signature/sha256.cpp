/*
 * Converts SHA-256 digests to and from text with the minisign reader's hex functions, adding the
 * one rule they lack: the text must give exactly 32 bytes.
 */
#include "service/signature/sha256.h"

#include <algorithm>
#include <vector>

#include "service/signature/minisign_format.h"

namespace corvane::service {

std::optional<Sha256Digest> ParseSha256Text(std::string_view text) {
  const std::optional<std::vector<std::uint8_t>> bytes = minisign::DecodeHex(text);
  if (!bytes || bytes->size() != kSha256Bytes) return std::nullopt;
  Sha256Digest digest;
  std::copy(bytes->begin(), bytes->end(), digest.begin());
  return digest;
}

std::string Sha256Text(const Sha256Digest& digest) { return minisign::EncodeHex(digest.data(), digest.size(), false); }

}  // namespace corvane::service
