// The install id: its text, the checks on the text kept, and the file it is kept in, which is
// never written through and never another file's second name.
#include "service/fleet/install_id.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <optional>
#include <string>

#include "tests/common/test_files.h"

namespace corvane::service::fleet {
namespace {

using corvane::testing::Leftovers;
using corvane::testing::ReadWhole;
using corvane::testing::TempFolder;

TEST(InstallId, IsBase64UrlWithoutPadding) {
  std::array<std::uint8_t, kInstallIdBytes> counting{};
  for (std::size_t i = 0; i < counting.size(); ++i) counting[i] = static_cast<std::uint8_t>(i);
  std::array<std::uint8_t, kInstallIdBytes> high{};
  for (std::size_t i = 0; i < high.size(); ++i) high[i] = i % 2 == 0 ? 0xFB : 0xFF;
  // Python's base64.urlsafe_b64encode, padding dropped.
  EXPECT_EQ(EncodeInstallId(counting), "AAECAwQFBgcICQoLDA0ODw");
  EXPECT_EQ(EncodeInstallId(high), "-__7__v_-__7__v_-__7_w") << "both characters base64url has of its own";
  EXPECT_EQ(EncodeInstallId({}), std::string(22, 'A'));
  EXPECT_TRUE(IsInstallId(EncodeInstallId(counting)));
  EXPECT_TRUE(IsInstallId(EncodeInstallId(high)));
}

TEST(InstallId, OnlyTheFormItIsWrittenInReads) {
  struct Row {
    const char* text;
    bool is_id;
  } rows[] = {
      {"AAECAwQFBgcICQoLDA0ODw", true},
      {"AAECAwQFBgcICQoLDA0OD", false},     // 21 characters
      {"AAECAwQFBgcICQoLDA0ODwA", false},   // 23
      {"AAECAwQFBgcICQoLDA0ODw==", false},  // padded
      {"AAECAwQFBgcICQoLDA0O+w", false},    // base64's own alphabet
      {"AAECAwQFBgcICQoLDA0O/w", false},
      {"AAECAwQFBgcICQoLDA0ODx", false},    // bits past the 16th byte
      {"AAECAwQFBgcICQoLDA0OD\n", false},
      {"", false},
  };
  for (const Row& row : rows) EXPECT_EQ(IsInstallId(row.text), row.is_id) << row.text;
}

class KeptInstallIdTest : public ::testing::Test {
 protected:
  TempFolder folder_;
  std::string path_ = folder_ / "corvane.id";
};

TEST_F(KeptInstallIdTest, MadeOnceThenKept) {
  const std::optional<std::string> first = KeptInstallId(path_);
  ASSERT_TRUE(first.has_value());
  EXPECT_TRUE(IsInstallId(*first));
  EXPECT_EQ(ReadWhole(path_), *first) << "the id and nothing else";
  EXPECT_EQ(KeptInstallId(path_), first);
  EXPECT_EQ(ReadInstallId(path_), first);
  EXPECT_TRUE(Leftovers(folder_.path().string(), {"corvane.id"}).empty()) << "no temporary file left";

  TempFolder other;
  EXPECT_NE(KeptInstallId(other / "corvane.id"), first) << "drawn at random";
}

// Anything but an id of the launcher's own at the name is replaced by a new id: the name gets
// the new file, and whatever another name or a link reaches is left as it was.
TEST_F(KeptInstallIdTest, AnythingElseAtTheNameIsReplacedNeverWrittenThrough) {
  TempFolder outside;
  const std::string target = outside.Write("target", "AAECAwQFBgcICQoLDA0ODw");
  struct Row {
    const char* name;
    void (*plant)(const std::string& path, const std::string& target);
  } rows[] = {
      {"text that is no id", [](const std::string& path, const std::string&) {
         corvane::testing::WriteFile(path, "not an id");
       }},
      {"an id and a line break", [](const std::string& path, const std::string&) {
         corvane::testing::WriteFile(path, "AAECAwQFBgcICQoLDA0ODw\n");
       }},
      {"an id that is a second name of an outside file",
       [](const std::string& path, const std::string& target) { std::filesystem::create_hard_link(target, path); }},
      {"a planted file at the temporary name", [](const std::string& path, const std::string& target) {
         std::filesystem::create_hard_link(target, path + ".new");
       }},
      {"a symbolic link to an outside file", [](const std::string& path, const std::string& target) {
         std::error_code unsupported;  // Wine makes none
         std::filesystem::create_symlink(target, path, unsupported);
       }},
  };
  for (const Row& row : rows) {
    SCOPED_TRACE(row.name);
    std::filesystem::remove(path_);
    std::filesystem::remove(path_ + ".new");
    row.plant(path_, target);
    const std::optional<std::string> id = KeptInstallId(path_);
    ASSERT_TRUE(id.has_value());
    EXPECT_NE(*id, "AAECAwQFBgcICQoLDA0ODw");
    EXPECT_EQ(ReadWhole(path_), *id);
    EXPECT_EQ(std::filesystem::hard_link_count(path_), 1u);
    EXPECT_EQ(ReadWhole(target), "AAECAwQFBgcICQoLDA0ODw") << "the outside file is untouched";
    EXPECT_EQ(std::filesystem::hard_link_count(target), 1u) << "the other name is gone";
  }
}

// A folder at the name cannot be replaced: no id is kept, so none is sent, and nothing is left.
TEST_F(KeptInstallIdTest, NoIdWhereNoneCanBeKept) {
  std::filesystem::create_directory(path_);
  EXPECT_EQ(KeptInstallId(path_), std::nullopt);
  EXPECT_TRUE(std::filesystem::is_directory(path_));
  EXPECT_TRUE(Leftovers(folder_.path().string(), {"corvane.id"}).empty());
  EXPECT_EQ(KeptInstallId(folder_ / "missing-folder/corvane.id"), std::nullopt);
}

}  // namespace
}  // namespace corvane::service::fleet
