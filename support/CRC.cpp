#include "support/CRC.h"

#include <bit>
#include <cstdint>
#include <cstring>
#include <limits>
#include <memory>
#include <new>

#include "platform/filesystem.h"

namespace corvane::support {
namespace {

// Slicing by 16: table k maps a byte to the register contribution it makes when k more bytes
// follow it. Table 0 is the standard table; each step is still one lookup per byte.
constexpr int kSlices = 16;
using SliceTables = std::array<std::array<std::uint32_t, 256>, kSlices>;

constexpr SliceTables MakeSliceTables() {
  SliceTables tables{};
  tables[0] = kCrc32Table;
  for (int k = 1; k < kSlices; ++k) {
    for (std::size_t n = 0; n < 256; ++n) {
      std::uint32_t previous = tables[k - 1][n];
      tables[k][n] = (previous >> 8) ^ kCrc32Table[previous & 0xFFu];
    }
  }
  return tables;
}

constexpr SliceTables kSliceTables = MakeSliceTables();

static_assert(kCrc32Table[0] == 0x00000000u && kCrc32Table[1] == 0x77073096u &&
              kCrc32Table[128] == 0xEDB88320u && kCrc32Table[255] == 0x2D02EF8Du);

inline std::uint32_t Step(std::uint32_t reg, std::uint8_t byte) {
  return (reg >> 8) ^ kCrc32Table[(reg ^ byte) & 0xFFu];
}

inline std::uint32_t LoadLittle32(const std::uint8_t* p) {
  std::uint32_t word;
  std::memcpy(&word, p, sizeof word);
  return word;
}

// Maximum file size the routine takes: the size is a signed 32-bit count.
constexpr std::int64_t kMaxFileSize = std::numeric_limits<std::int32_t>::max();
constexpr std::size_t kMaxPathLength = 259;

}  // namespace

std::uint32_t UpdateCRC32(std::uint32_t reg, const void* block, std::size_t length) {
  if (length == 0) return reg;
  const auto* next = static_cast<const std::uint8_t*>(block);

  if constexpr (std::endian::native == std::endian::little) {
    const auto& t = kSliceTables;
    while (length >= kSlices) {
      std::uint32_t a = LoadLittle32(next) ^ reg;
      std::uint32_t b = LoadLittle32(next + 4);
      std::uint32_t c = LoadLittle32(next + 8);
      std::uint32_t d = LoadLittle32(next + 12);
      reg = t[15][a & 0xFF] ^ t[14][(a >> 8) & 0xFF] ^ t[13][(a >> 16) & 0xFF] ^ t[12][a >> 24] ^
            t[11][b & 0xFF] ^ t[10][(b >> 8) & 0xFF] ^ t[9][(b >> 16) & 0xFF] ^ t[8][b >> 24] ^
            t[7][c & 0xFF] ^ t[6][(c >> 8) & 0xFF] ^ t[5][(c >> 16) & 0xFF] ^ t[4][c >> 24] ^
            t[3][d & 0xFF] ^ t[2][(d >> 8) & 0xFF] ^ t[1][(d >> 16) & 0xFF] ^ t[0][d >> 24];
      next += kSlices;
      length -= kSlices;
    }
  }
  while (length-- > 0) reg = Step(reg, *next++);
  return reg;
}

bool FileCRC32(const std::string& path, std::uint32_t& checksum) {
  try {
    if (path.size() > kMaxPathLength) return false;
    platform::File file = platform::File::OpenExistingShared(path);
    if (!file.IsOpen()) return false;
    const std::int64_t size = file.Size();
    if (size < 0 || size > kMaxFileSize) return false;

    std::uint32_t result = 0;  // CRC-32 of no bytes
    if (size > 0) {
      const auto length = static_cast<std::uint32_t>(size);
      std::unique_ptr<std::uint8_t[]> block(new (std::nothrow) std::uint8_t[length]);
      if (!block) return false;
      std::uint32_t delivered = 0;
      if (!file.Read(block.get(), length, delivered) || delivered != length) return false;
      result = ~UpdateCRC32(0xFFFFFFFFu, block.get(), length);
    }
    file.Close();  // A failed close after a good read changes nothing.
    checksum = result;
    return true;
  } catch (...) {
    return false;
  }
}

}  // namespace corvane::support
