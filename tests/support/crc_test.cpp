/*
 * Checks the running CRC-32 step and the file checksum against zlib and against fixed values. The
 * byte-level tests go through Crc, which adds the start value and the final inversion that
 * UpdateCRC32 leaves to its caller. The file tests write content into a temporary folder and hand
 * its path to FileCRC32, with the output preset to a marker so that an unwanted write shows.
 */
#include "support/CRC.h"

#include <zlib.h>

#include <cstdint>
#include <filesystem>
#include <random>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "tests/common/test_files.h"

namespace corvane::support {
namespace {

using testing::TempFolder;

// UpdateCRC32 works on the raw register, so the start at all ones and the closing inversion belong
// to the caller. An empty string leaves 0xFFFFFFFF in the register, which inverts to 0, the value
// expected of an empty file below.
std::uint32_t Crc(const std::string& bytes) { return ~UpdateCRC32(0xFFFFFFFFu, bytes.data(), bytes.size()); }

std::uint32_t ZlibCrc(const std::string& bytes) {
  return static_cast<std::uint32_t>(
      crc32(0L, reinterpret_cast<const Bytef*>(bytes.data()), static_cast<uInt>(bytes.size())));
}

// The sequence of std::mt19937 is fixed by the standard, so one size and seed give the same bytes
// on each run and a failure can be repeated.
std::string RandomBytes(std::size_t size, std::uint32_t seed) {
  std::mt19937 generator(seed);
  std::string bytes(size, '\0');
  for (char& c : bytes) c = static_cast<char>(generator());
  return bytes;
}

TEST(Crc32Table, HoldsTheStandardEntries) {
  EXPECT_EQ(kCrc32Table[0], 0x00000000u);
  EXPECT_EQ(kCrc32Table[1], 0x77073096u);
  // Entry 128 is the reversed polynomial itself: seven right shifts bring 0x80 down to 1, and the
  // eighth drops that bit and XORs the polynomial in.
  EXPECT_EQ(kCrc32Table[128], 0xEDB88320u);
  EXPECT_EQ(kCrc32Table[255], 0x2D02EF8Du);
  const z_crc_t* zlib_table = get_crc_table();
  for (std::size_t n = 0; n < 256; ++n) EXPECT_EQ(kCrc32Table[n], zlib_table[n]) << "entry " << n;
}

TEST(UpdateCRC32, GivesTheCheckValueOfTheDigits) { EXPECT_EQ(Crc("123456789"), 0xCBF43926u); }

TEST(UpdateCRC32, LengthZeroKeepsTheRegisterAndNeverTouchesTheBlock) {
  // With a null block, reading even one byte would fail, so the test passes only if the length is
  // looked at first.
  for (std::uint32_t reg : {0u, 0xFFFFFFFFu, 0x12345678u}) EXPECT_EQ(UpdateCRC32(reg, nullptr, 0), reg);
}

// Every length around the 16-byte stride, at every alignment, against zlib and against one
// call over the whole: catches slip-ups in the sliced loop and its tail.
TEST(UpdateCRC32, MatchesZlibAndSplitsAnywhere) {
  const std::string data = RandomBytes(200, 7);
  for (std::size_t offset = 0; offset < 8; ++offset) {
    for (std::size_t length = 0; length + offset <= data.size(); ++length) {
      const std::string piece = data.substr(offset, length);
      ASSERT_EQ(Crc(piece), ZlibCrc(piece)) << "offset " << offset << " length " << length;
    }
  }
  const std::uint32_t whole = Crc(data);
  for (std::size_t cut = 0; cut <= data.size(); ++cut) {
    // The register goes from the first call to the second without an inversion; inverting once, at
    // the end, is what makes two calls equal to one. At cuts 0 and 200 one of the calls has length
    // zero.
    std::uint32_t reg = UpdateCRC32(0xFFFFFFFFu, data.data(), cut);
    reg = UpdateCRC32(reg, data.data() + cut, data.size() - cut);
    ASSERT_EQ(~reg, whole) << "cut at " << cut;
  }
}

class FileCRC32Test : public ::testing::Test {
 protected:
  static constexpr std::uint32_t kUntouched = 0xDEADBEEFu;
  TempFolder folder_;
};

TEST_F(FileCRC32Test, ChecksumsReadableFiles) {
  // The three extra bytes make the size odd, so a reader working in even-sized blocks must cope
  // with a short last one.
  const std::string big = RandomBytes(5 * 1024 * 1024 + 3, 11);
  struct Case {
    const char* name;
    std::string content;
    std::uint32_t expected;
  } cases[] = {
      {"empty", "", 0x00000000u},
      {"digits", "123456789", 0xCBF43926u},
      {"several MiB", big, ZlibCrc(big)},
  };
  for (const Case& c : cases) {
    const std::string path = folder_.Write(c.name, c.content);
    std::uint32_t checksum = kUntouched;
    EXPECT_TRUE(FileCRC32(path, checksum)) << c.name;
    EXPECT_EQ(checksum, c.expected) << c.name;
  }
}

TEST_F(FileCRC32Test, FailsAndLeavesTheOutputAsItWas) {
  const std::string read_only = folder_.Write("read-only", "123456789");
  // The content is readable and its checksum known, yet FileCRC32 is expected to refuse a file it
  // may not write to, whoever owns it.
  TempFolder::MakeReadOnly(read_only);
  const std::string long_path = folder_.Write(std::string(250, 'n'), "123456789");
  // The name gives 250 characters, so the folder and separator must add at least ten (250 + 10 =
  // 260) for the case to test the limit.
  ASSERT_GT(long_path.size(), 259u);
  struct Case {
    const char* what;
    std::string path;
  } cases[] = {
      {"missing file", folder_ / "missing"},
      {"missing folder", folder_ / "missing/file"},
      {"empty path", ""},
      {"folder", folder_.path().string()},
      {"file without write permission", read_only},
      {"path of more than 259 characters", long_path},
  };
  for (const Case& c : cases) {
    std::uint32_t checksum = kUntouched;
    EXPECT_FALSE(FileCRC32(c.path, checksum)) << c.what;
    EXPECT_EQ(checksum, kUntouched) << c.what;
    EXPECT_FALSE(FileCRC32(c.path, checksum, platform::FileOwner::kLauncher)) << c.what << ", as the launcher's own";
    EXPECT_EQ(checksum, kUntouched) << c.what << ", as the launcher's own";
  }
}

// A second name for another file's bytes, as a local user may plant at a staged name: checksummed
// as anyone's file, never as the launcher's own, whose checksum is then left as it was.
TEST_F(FileCRC32Test, OnlyAFileOfOneNameIsChecksummedAsTheLaunchersOwn) {
  TempFolder outside;
  const std::string target = outside.Write("target", "123456789");
  const std::string hard_link = folder_ / "hard-link";
  std::filesystem::create_hard_link(target, hard_link);
  struct Case {
    const char* what;
    std::string path;
    bool launchers_own;
  } cases[] = {
      {"own file", folder_.Write("own", "123456789"), true},
      {"second name", hard_link, false},
      {"first name of a file with two", target, false},
  };
  // Both names of the linked file are refused alike: having been there first gives the target no
  // advantage.
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    std::uint32_t checksum = kUntouched;
    EXPECT_TRUE(FileCRC32(c.path, checksum));
    EXPECT_EQ(checksum, 0xCBF43926u);
    // The call before has stored the checksum, so without this reset a refused call could not be
    // seen to leave the output alone.
    checksum = kUntouched;
    EXPECT_EQ(FileCRC32(c.path, checksum, platform::FileOwner::kLauncher), c.launchers_own);
    EXPECT_EQ(checksum, c.launchers_own ? 0xCBF43926u : kUntouched);
  }
}

}  // namespace
}  // namespace corvane::support
