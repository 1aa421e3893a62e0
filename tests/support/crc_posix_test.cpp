// What besides a file of the launcher's own can stand at a staged name on POSIX (a second name
// is in crc_test.cpp), checksummed as anyone's file and as the launcher's own: the bytes a link
// names are never taken for the staged file's, and no open waits for a pipe's other end.
#include <cstdint>
#include <string>

#include <gtest/gtest.h>

#include "support/CRC.h"
#include "tests/common/planted_entries.h"

namespace corvane::support {
namespace {

using platform::FileOwner;

constexpr std::uint32_t kUntouched = 0xDEADBEEFu;
const std::string kDigitsCrc = std::to_string(0xCBF43926u);  // of "123456789"

// What FileCRC32 gives, in a child: the checksum, "none" when it gives false and leaves the
// checksum as it was, or "blocked".
std::string Checksum(const std::string& path, FileOwner owner) {
  return testing::ResultInChild([&]() -> std::string {
    std::uint32_t checksum = kUntouched;
    if (FileCRC32(path, checksum, owner)) return std::to_string(checksum);
    return checksum == kUntouched ? "none" : "none, but the checksum written";
  });
}

TEST(PosixFileCRC32, LinksPipesAndOtherOwnersAreNeverTheLaunchersOwn) {
  const testing::PlantedEntries planted("123456789");
  struct Case {
    const char* what;
    std::string path;
    std::string by_anyone;
    std::string as_own;
  } cases[] = {
      {"own file", planted.folder.Write("own", "123456789"), kDigitsCrc, kDigitsCrc},
      {"symbolic link", planted.symbolic_link, kDigitsCrc, "none"},  // anyone's file is reached through a link
      {"pipe", planted.pipe, "none", "none"},
      {"another user's file", planted.foreign, kDigitsCrc, "none"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    EXPECT_EQ(Checksum(c.path, FileOwner::kAnyone), c.by_anyone);
    EXPECT_EQ(Checksum(c.path, FileOwner::kLauncher), c.as_own);
  }
}

}  // namespace
}  // namespace corvane::support
