// The settings file holding the secrets: which files give their text, and why the others give
// none. Each read runs in a child process, so that one that waits on a pipe fails instead of
// hanging.
#include "service/settings_file.h"

#include <sys/stat.h>
#include <unistd.h>

#include <optional>
#include <string>

#include <gtest/gtest.h>

#include "tests/common/planted_entries.h"
#include "tests/common/test_files.h"

namespace corvane::service {
namespace {

using testing::TempFolder;

class SettingsFileTest : public ::testing::Test {
 protected:
  std::string Write(const std::string& name, const std::string& content, mode_t mode) const {
    const std::string path = folder_.Write(name, content);
    if (::chmod(path.c_str(), mode) != 0) ADD_FAILURE() << "chmod " << path;
    return path;
  }

  // What ReadSettingsFile gives for path: its text after "text:", "unreadable" or "not private"
  // with no text, or what went wrong.
  static std::string Read(const std::string& path) {
    return testing::ResultInChild([&]() -> std::string {
      const SettingsFile settings = ReadSettingsFile(path);
      switch (settings.failure) {
        case SettingsFile::Failure::kNone:
          return "text:" + settings.text;
        case SettingsFile::Failure::kUnreadable:
          return settings.text.empty() ? "unreadable" : "unreadable, with text";
        case SettingsFile::Failure::kNotPrivate:
          return settings.text.empty() ? "not private" : "not private, with text";
      }
      return "no failure kind";
    });
  }

  TempFolder folder_;
};

constexpr const char* kSettings = "password=ab123456\nproxy_user=u\n";

TEST_F(SettingsFileTest, OnlyAPrivateFileOfItsOwnGivesItsText) {
  const testing::PlantedEntries planted(kSettings);
  for (const std::string& path : {planted.target, planted.foreign}) ASSERT_EQ(::chmod(path.c_str(), 0600), 0);
  const std::string second_name = folder_ / "second-name";
  ASSERT_EQ(::link(Write("linked", kSettings, 0600).c_str(), second_name.c_str()), 0);
  const std::string at_cap(kSettingsFileLimit, '#');

  struct Case {
    const char* what;
    std::string path;
    std::string expected;
  } cases[] = {
      {"owner may read and write", Write("private", kSettings, 0600), std::string("text:") + kSettings},
      {"owner may only read", Write("read-only", kSettings, 0400), std::string("text:") + kSettings},
      {"as large as the cap", Write("at-cap", at_cap, 0600), "text:" + at_cap},
      {"empty", Write("empty", "", 0600), "text:"},
      {"group may read", Write("group", kSettings, 0640), "not private"},
      {"others may read", Write("others", kSettings, 0604), "not private"},
      {"a second name for the file", second_name, "not private"},
      {"the first name of a file with two", folder_ / "linked", "not private"},
      {"another user's file", planted.foreign, "not private"},
      {"symbolic link to a private file", planted.symbolic_link, "unreadable"},
      {"pipe", planted.pipe, "unreadable"},
      {"over the cap", Write("over-cap", at_cap + "#", 0600), "unreadable"},
      {"missing", folder_ / "missing", "unreadable"},
      {"folder", folder_.path().string(), "unreadable"},
  };
  for (const Case& c : cases) EXPECT_EQ(Read(c.path), c.expected) << c.what;
}

// The credentials' reader tells no failure from another: the text, or nothing.
TEST_F(SettingsFileTest, PrivateSettingsAreTheTextOrNothing) {
  EXPECT_EQ(ReadPrivateSettings(Write("private", kSettings, 0600)), std::optional<std::string>(kSettings));
  for (const std::string& refused : {Write("group", kSettings, 0640), folder_ / "missing"}) {
    EXPECT_EQ(ReadPrivateSettings(refused), std::nullopt) << refused;
  }
}

}  // namespace
}  // namespace corvane::service
