// CRC-32 as zlib, PKZIP and PNG compute it: reflected polynomial 0xEDB88320, register
// started at all ones, final value complemented.
#pragma once

#include <array>
#include <cstddef>
#include <cstdint>
#include <string>

#include "platform/filesystem.h"

namespace corvane::support {

inline constexpr std::uint32_t kCrc32Polynomial = 0xEDB88320u;

// Entry n: the byte value n after eight reflected steps with the polynomial.
constexpr std::array<std::uint32_t, 256> MakeCrc32Table() {
  std::array<std::uint32_t, 256> table{};
  for (std::uint32_t n = 0; n < 256; ++n) {
    std::uint32_t value = n;
    for (int step = 0; step < 8; ++step) value = (value & 1u) ? (value >> 1) ^ kCrc32Polynomial : value >> 1;
    table[n] = value;
  }
  return table;
}

inline constexpr std::array<std::uint32_t, 256> kCrc32Table = MakeCrc32Table();

// Runs the register over length bytes from block. The register is neither preset nor
// complemented here: a checksum is ~UpdateCRC32(0xFFFFFFFF, ...). Length 0 leaves the
// register as it is and never touches block.
std::uint32_t UpdateCRC32(std::uint32_t reg, const void* block, std::size_t length);

// The CRC-32 of the whole file at path, read with one allocation, in reads until it is full. The
// file is opened for reading and writing, shared both ways; a file that may not be written
// (read-only) gives false, and so does one that does not belong to owner: with
// FileOwner::kLauncher a link at path, a second name for the file's bytes or (on POSIX) another
// user's file is never read; with kOneName a link or a second name.
// checksum is written only when the result is true. Paths of more than 259 characters and files
// of 2 GiB or more give false.
bool FileCRC32(const std::string& path, std::uint32_t& checksum,
               platform::FileOwner owner = platform::FileOwner::kAnyone);
// The same over a file already open, read whole from its start.
bool FileCRC32(platform::File& file, std::uint32_t& checksum);

}  // namespace corvane::support
