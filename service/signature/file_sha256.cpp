/*
 * Hashes a file in 1 MiB pieces with libsodium's incremental SHA-256, so memory use does not grow
 * with the file's size; the path form opens the file and hands it to the form that takes an open
 * one.
 */
#include "service/signature/file_sha256.h"

#include <sodium.h>

#include <vector>

#include "platform/filesystem.h"

namespace corvane::service {
namespace {

constexpr std::uint32_t kReadChunk = std::uint32_t{1} << 20;

}  // namespace

std::optional<Sha256Digest> FileSha256(const std::string& path, platform::FileOwner owner) {
  platform::File file = platform::File::OpenForReading(path, owner);
  return FileSha256(file);
}

std::optional<Sha256Digest> FileSha256(platform::File& file) {
  // Rewinding makes the digest cover the whole file even when the caller has already read from it.
  if (!file.IsOpen() || !file.Rewind()) return std::nullopt;
  crypto_hash_sha256_state state;
  crypto_hash_sha256_init(&state);
  std::vector<unsigned char> chunk(kReadChunk);
  for (;;) {
    std::uint32_t got = 0;
    if (!file.Read(chunk.data(), kReadChunk, got)) return std::nullopt;
    if (got == 0) break;
    crypto_hash_sha256_update(&state, chunk.data(), got);
  }
  Sha256Digest digest;
  crypto_hash_sha256_final(&state, digest.data());
  return digest;
}

}  // namespace corvane::service
