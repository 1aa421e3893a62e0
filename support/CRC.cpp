#include "support/CRC.h"

#include <bit>
#include <cstdint>
#include <cstring>
#include <limits>
#include <memory>
#include <new>
#include <type_traits>
#include <utility>

#include "platform/filesystem.h"

namespace corvane::support {
namespace {

// Braided form: the data is read as 64-bit words dealt round-robin to kLanes lanes, each with
// a register of its own, so that the lanes' table lookups do not wait for one another. Braid
// table k maps byte k of a lane's word to its contribution kLanes words later, i.e. the
// standard table's entry moved on through the bytes that follow it up to that point. Every
// byte still costs exactly one table lookup.
constexpr int kLanes = 8;
constexpr int kWordBytes = 8;
constexpr std::size_t kBlockBytes = kLanes * kWordBytes;
using BraidTables = std::array<std::array<std::uint32_t, 256>, kWordBytes>;

constexpr std::uint32_t AdvanceOverZeros(std::uint32_t reg, int bytes) {
  for (; bytes > 0; --bytes) reg = (reg >> 8) ^ kCrc32Table[reg & 0xFFu];
  return reg;
}

constexpr BraidTables MakeBraidTables() {
  BraidTables tables{};
  for (int k = 0; k < kWordBytes; ++k) {
    for (std::size_t n = 0; n < 256; ++n) tables[k][n] = AdvanceOverZeros(kCrc32Table[n], kLanes * kWordBytes - 1 - k);
  }
  return tables;
}

constexpr BraidTables kBraidTables = MakeBraidTables();

static_assert(kCrc32Table[0] == 0x00000000u && kCrc32Table[1] == 0x77073096u &&
              kCrc32Table[128] == 0xEDB88320u && kCrc32Table[255] == 0x2D02EF8Du);

inline std::uint32_t Step(std::uint32_t reg, std::uint8_t byte) {
  return (reg >> 8) ^ kCrc32Table[(reg ^ byte) & 0xFFu];
}

inline std::uint64_t LoadLittle64(const std::uint8_t* p) {
  std::uint64_t word;
  std::memcpy(&word, p, sizeof word);
  return word;
}

// Runs a register, already combined with the first bytes of a word, over the word's 8 bytes.
inline std::uint64_t WordStep(std::uint64_t data) {
  for (int i = 0; i < kWordBytes; ++i) data = (data >> 8) ^ kCrc32Table[data & 0xFF];
  return data;
}

// Runs the lanes over every whole block but the last, then joins them over the last block.
// Needs at least one whole block; returns the register and moves next past the blocks.
template <std::size_t... Lane, std::size_t... Byte>
std::uint32_t BraidBlocks(std::uint32_t reg, const std::uint8_t*& next, std::size_t blocks,
                          std::index_sequence<Lane...>, std::index_sequence<Byte...>) {
  std::uint64_t lanes[kLanes] = {reg};
  for (std::size_t block = 1; block < blocks; ++block) {
    std::uint64_t words[kLanes];
    ((words[Lane] = lanes[Lane] ^ LoadLittle64(next + Lane * kWordBytes)), ...);
    next += kBlockBytes;
    ((lanes[Lane] = kBraidTables[0][words[Lane] & 0xFF]), ...);
    // Byte k of every lane before byte k + 1 of any, so that the lanes' lookups overlap.
    auto column = [&](auto byte) {
      constexpr std::size_t k = decltype(byte)::value;
      ((lanes[Lane] ^= kBraidTables[k][(words[Lane] >> (8 * k)) & 0xFF]), ...);
    };
    (column(std::integral_constant<std::size_t, Byte + 1>{}), ...);
  }
  std::uint64_t joined = 0;
  ((joined = WordStep(lanes[Lane] ^ LoadLittle64(next + Lane * kWordBytes) ^ joined)), ...);
  next += kBlockBytes;
  return static_cast<std::uint32_t>(joined);
}

// Maximum file size the routine takes: the size is a signed 32-bit count.
constexpr std::int64_t kMaxFileSize = std::numeric_limits<std::int32_t>::max();
constexpr std::size_t kMaxPathLength = 259;

}  // namespace

std::uint32_t UpdateCRC32(std::uint32_t reg, const void* block, std::size_t length) {
  if (length == 0) return reg;
  const auto* next = static_cast<const std::uint8_t*>(block);

  if constexpr (std::endian::native == std::endian::little) {
    if (length >= 2 * kBlockBytes) {
      while ((reinterpret_cast<std::uintptr_t>(next) & (kWordBytes - 1)) != 0) {
        reg = Step(reg, *next++);
        --length;
      }
      const std::size_t blocks = length / kBlockBytes;
      reg = BraidBlocks(reg, next, blocks, std::make_index_sequence<kLanes>{},
                        std::make_index_sequence<kWordBytes - 1>{});
      length -= blocks * kBlockBytes;
    }
  }
  while (length-- > 0) reg = Step(reg, *next++);
  return reg;
}

bool FileCRC32(const std::string& path, std::uint32_t& checksum, platform::FileOwner owner) {
  if (path.size() > kMaxPathLength) return false;
  platform::File file = platform::File::OpenExistingShared(path, owner);
  return FileCRC32(file, checksum);
}

bool FileCRC32(platform::File& file, std::uint32_t& checksum) {
  try {
    if (!file.IsOpen() || !file.Rewind()) return false;
    const std::int64_t size = file.Size();
    if (size < 0 || size > kMaxFileSize) return false;

    std::uint32_t result = 0;  // CRC-32 of no bytes
    if (size > 0) {
      const auto length = static_cast<std::uint32_t>(size);
      std::unique_ptr<std::uint8_t[]> block(new (std::nothrow) std::uint8_t[length]);
      if (!block) return false;
      // One read may deliver less than asked (Linux gives at most 2147479552 bytes at once).
      for (std::uint32_t filled = 0; filled < length;) {
        std::uint32_t delivered = 0;
        if (!file.Read(block.get() + filled, length - filled, delivered) || delivered == 0) return false;
        filled += delivered;
      }
      result = ~UpdateCRC32(0xFFFFFFFFu, block.get(), length);
    }
    checksum = result;
    return true;
  } catch (...) {
    return false;
  }
}

}  // namespace corvane::support
