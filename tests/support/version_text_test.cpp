/*
 * Checks which version text is read from an executable's resources, and that unusable input gives
 * empty text. One test runs over prepared executables; the other writes broken or unrelated files
 * into a temporary folder and puts the lower-level size query to the same paths.
 */
#include <cstdint>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "platform/version_info.h"
#include "support/FuncoesAPI.h"
#include "tests/common/pe_fixtures.h"
#include "tests/common/test_files.h"

namespace corvane {
namespace {

using testing::TempFolder;

std::string Fixture(const std::string& name) { return testing::PeFixture(name); }
std::vector<std::uint8_t> FixtureBytes(const std::string& name) { return testing::PeFixtureBytes(name); }

TEST(GetFileVersionText, ReadsOnlyThePortugueseBrazilTable) {
  // The text is expected as single bytes and not as UTF-8: in the latin1 row \xE3 stands alone
  // before the "o".
  struct Case {
    const char* fixture;
    const char* expected;
  } cases[] = {
      {"pt_br", "1.0.1.0"},
      {"en_us", ""},          // has a FileVersion, in another language
      {"pt_br_unicode", ""},  // has a FileVersion, under another code page
      {"two_tables", "2.5"},  // the table's name written in lower case
      {"latin1", "vers\xE3o 1 \x80"},
      {"quoted", "3.0 \"beta\",2"},
      {"embedded_nul", "1.2"},  // the stated value goes on past a NUL
      {"no_version", ""},
      {"no_resources", ""},
      {"minimal_pe32plus", "6.4.0.1"},
  };
  for (const Case& c : cases) EXPECT_EQ(support::GetFileVersionText(Fixture(c.fixture)), c.expected) << c.fixture;
}

TEST(GetFileVersionText, GivesEmptyTextForWhatIsNoExecutable) {
  TempFolder folder;
  const std::vector<std::uint8_t> image = FixtureBytes("pt_br");
  // Three quarters of the image are kept, so the file still begins as a real executable does and
  // the damage shows only further in.
  const std::string cut = folder.Write(
      "cut.exe", std::string(reinterpret_cast<const char*>(image.data()), image.size() - image.size() / 4));
  // The DOS header case has the header's full 64 bytes (2 + 62), but its offset to the PE header
  // is 0 and leads back to "MZ".
  struct Case {
    const char* what;
    std::string path;
  } cases[] = {
      {"missing file", folder / "missing.exe"},
      {"empty path", ""},
      {"folder", folder.path().string()},
      {"text file", folder.Write("notes.txt", "FileVersion 1.0.1.0\r\n")},
      {"empty file", folder.Write("empty.exe", "")},
      {"only a DOS header", folder.Write("mz.exe", std::string("MZ") + std::string(62, '\0'))},
      {"truncated executable", cut},
  };
  for (const Case& c : cases) {
    std::uint32_t handle = 1;
    EXPECT_EQ(platform::GetFileVersionInfoSizeA(c.path.c_str(), &handle), 0u) << c.what;
    EXPECT_EQ(support::GetFileVersionText(c.path), "") << c.what;
  }
}

}  // namespace
}  // namespace corvane
