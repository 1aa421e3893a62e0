// The release folder an update reply names: which names are folders, and what a reply's sixth
// item makes of the reply, as the memo holds its items.
#include <gtest/gtest.h>

#include <string>

#include "components/memo.h"
#include "service/fleet/release_folder.h"
#include "service/reply_items.h"

namespace corvane::service::fleet {
namespace {

TEST(ReleaseFolder, OnlyPlainNamesOfItsAlphabet) {
  for (const std::string& name : {std::string("2.0.1.0"), std::string("a"), std::string("release_2027-01-05"),
                                  std::string(64, 'x'), std::string("..."), std::string(".a"), std::string("a..")}) {
    EXPECT_TRUE(IsReleaseFolder(name)) << name;
  }
  for (const std::string& name : {std::string(), std::string("."), std::string(".."), std::string("a/b"),
                                 std::string("/a"), std::string("a\\b"), std::string("%2e%2e"), std::string("a~b"),
                                 std::string("a b"), std::string(65, 'x'), std::string("a\0b", 3),
                                 std::string("\xC3\xA9"), std::string("a:b")}) {
    EXPECT_FALSE(IsReleaseFolder(name)) << name;
  }
}

TEST(ReleaseFolder, TheSixthItemOfAReply) {
  const struct {
    std::string reply;
    bool valid;
    const char* folder;
  } rows[] = {
      {"#,2.0,$1", true, ""},
      {"#,2.0,$1,,", true, ""},
      {"#,2.0,$1,,,2.0", true, "2.0"},
      {"#,2.0,$1,aa,bb,rel-2,more", true, "rel-2"},
      // A comma at the end of the text begins no item: no folder is named.
      {"#,2.0,$1,,,", true, ""},
      {"#,2.0,$1,,,\"\"", false, ""},
      {"#,2.0,$1,,,..", false, ""},
      {"#,2.0,$1,,,a/b", false, ""},
      {"#,2.0,$1,,,%2e%2e", false, ""},
      {"#,2.0,$1,,," + std::string(65, 'x'), false, ""},
      {"#,2.0,$1,,,\"a b\"", false, ""},
      // The reply's text ends at its first NUL.
      {std::string("#,2.0,$1,,,\0rel", 14), true, ""},
      {std::string("#,2.0,$1,,,re\0l", 14), true, "re"},
  };
  for (const auto& row : rows) {
    components::TMemo items;
    SplitReply(row.reply, items);
    const ReleaseFolderItem item = ReadReleaseFolder(items);
    EXPECT_EQ(item.valid, row.valid) << row.reply;
    EXPECT_EQ(item.folder, row.folder) << row.reply;
  }
}

}  // namespace
}  // namespace corvane::service::fleet
