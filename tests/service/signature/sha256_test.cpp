/*
 * Checks SHA-256 digests as hex text and as taken from files. Parsing and printing run as a round
 * trip, so both spellings of one digest must come back as the same lower-case text. File digests
 * are held against known answers and libsodium's hash of the same bytes in memory.
 */
#include "service/signature/file_sha256.h"

#include <gtest/gtest.h>
#include <sodium.h>

#include <filesystem>
#include <string>

#include "tests/common/test_files.h"

namespace corvane::service {
namespace {

using corvane::testing::TempFolder;
using corvane::testing::WriteFile;

TEST(Sha256TextTest, ReadsEitherCaseAndWritesLowerCase) {
  const std::string abc = "ba7816bf8f01cfea414140de5dae2223b00361a396177a9cb410ff61f20015ad";
  std::string upper = abc;
  for (char& c : upper) c = static_cast<char>(std::toupper(static_cast<unsigned char>(c)));
  for (const std::string& text : {abc, upper}) {
    const std::optional<Sha256Digest> digest = ParseSha256Text(text);
    ASSERT_TRUE(digest) << text;
    EXPECT_EQ(digest->front(), 0xBA);
    EXPECT_EQ(digest->back(), 0xAD);
    EXPECT_EQ(Sha256Text(*digest), abc);
  }
  // Lengths 63 and 65, then 64 characters with a non-digit at the end or the start, then nothing:
  // the right length alone is not enough.
  for (const std::string& bad : {abc.substr(1), abc + "0", abc.substr(0, 63) + "g", " " + abc.substr(1), std::string()}) {
    EXPECT_FALSE(ParseSha256Text(bad)) << bad;
  }
}

// Known answers, and a file of several read pieces against the digest of the whole in memory.
TEST(FileSha256Test, DigestsTheWholeFile) {
  TempFolder folder;
  WriteFile(folder / "empty", "");
  WriteFile(folder / "abc", "abc");
  EXPECT_EQ(Sha256Text(*FileSha256(folder / "empty")),
            "e3b0c44298fc1c149afbf4c8996fb92427ae41e4649b934ca495991b7852b855");
  EXPECT_EQ(Sha256Text(*FileSha256(folder / "abc")),
            "ba7816bf8f01cfea414140de5dae2223b00361a396177a9cb410ff61f20015ad");

  // The 5 extra bytes leave a short last piece after reads of, say, 64 KiB.
  std::string large((std::size_t{3} << 20) + 5, '\0');
  // Without i / 251 the bytes would repeat every 256; with it byte 0 is 0 and byte 1048576 is 81,
  // so swapped pieces change the digest.
  for (std::size_t i = 0; i < large.size(); ++i) large[i] = static_cast<char>(i * 7 + i / 251);
  WriteFile(folder / "large", large);
  Sha256Digest whole;
  crypto_hash_sha256(whole.data(), reinterpret_cast<const unsigned char*>(large.data()), large.size());
  EXPECT_EQ(FileSha256(folder / "large"), whole);
}

TEST(FileSha256Test, NothingForWhatCannotBeRead) {
  TempFolder folder;
  EXPECT_FALSE(FileSha256(folder / "missing"));
  EXPECT_FALSE(FileSha256(folder.path().string()));
}

}  // namespace
}  // namespace corvane::service
