// corvane-publish release: the reply reads back through the launcher's own readers, the
// folder's name is the launcher's rule, and a release that is refused or fails a check leaves
// nothing visible in the site. Three releases against stock minisign and zstd:
// release_against_stock_tools.sh.
#include <gtest/gtest.h>

#include <filesystem>
#include <sstream>
#include <string>
#include <system_error>
#include <vector>

#include "components/memo.h"
#include "service/fleet/release_folder.h"
#include "service/reply_items.h"
#include "tests/common/test_files.h"
#include "tools/publish/publish_commands.h"
#include "tools/publish/release_command.h"

namespace corvane::publish {
namespace {

namespace fs = std::filesystem;

struct ReleaseRun {
  int status;
  std::string out;
  std::string err;
};

ReleaseRun Publish(std::vector<std::string> arguments) {
  arguments.insert(arguments.begin(), "release");
  std::ostringstream out, err;
  const int status = RunPublish(arguments, out, err);
  return {status, out.str(), err.str()};
}

std::string Signatures(const std::string& name) { return std::string(CORVANE_SIGNATURE_FIXTURE_DIR) + "/" + name; }

// A site and a folder of new files: a product with the version 1.0.1.0 and a library.
struct Site {
  corvane::testing::TempFolder folder;
  std::string site = folder / "site";
  std::string releases = folder / "site/releases";
  std::string new_dir = folder / "new";

  Site() {
    fs::create_directory(new_dir);
    fs::copy_file(std::string(CORVANE_PE_FIXTURE_DIR) + "/pt_br.exe", new_dir + "/corvane.exe");
    corvane::testing::WriteFile(new_dir + "/libmySQL.dll", "library");
  }

  // The names in releases/, work folders included.
  std::vector<std::string> Entries() const {
    std::vector<std::string> names;
    std::error_code none;
    for (const auto& entry : fs::directory_iterator(releases, none)) names.push_back(entry.path().filename().string());
    return names;
  }
};

TEST(ReleaseReply, ReadsBackThroughTheLaunchersReadersWithTheFolderAsItemFive) {
  service::UpdateFileDigests digests;
  for (std::size_t i = 0; i < digests.product.size(); ++i) {
    digests.product[i] = static_cast<std::uint8_t>(i);
    digests.library[i] = static_cast<std::uint8_t>(0xF0 + i);
  }
  for (const std::string version : {"1.2.0.0", "3.0 \"beta\",2", "vers\xE3o 1"}) {
    const std::string body = ReleaseReplyText(version, 0x0A1B2C3Du, digests, "r-1.2_x");
    EXPECT_EQ(body.substr(body.size() - 2), "\r\n");
    components::TMemo items;
    service::SplitReply(body, items);
    ASSERT_EQ(items.LineCount(), 6u) << body;
    const std::optional<service::UpdateReply> reply = service::ReadUpdateReply(items);
    ASSERT_TRUE(reply) << body;
    EXPECT_EQ(reply->version, version);
    EXPECT_EQ(reply->checksum, "$0A1B2C3D");
    const std::optional<service::UpdateFileDigests> read = service::ReadUpdateFileDigests(items);
    ASSERT_TRUE(read) << body;
    EXPECT_EQ(read->product, digests.product);
    EXPECT_EQ(read->library, digests.library);
    const service::fleet::ReleaseFolderItem folder = service::fleet::ReadReleaseFolder(items);
    EXPECT_TRUE(folder.valid);
    EXPECT_EQ(folder.folder, "r-1.2_x");
  }
  EXPECT_EQ(ReleaseReplyText("2.4.1.7", 0xC3A5E701u, digests, "2.4.1.7"),
            "#,2.4.1.7,$C3A5E701," + service::Sha256Text(digests.product) + "," + service::Sha256Text(digests.library) +
                ",2.4.1.7\r\n");
}

TEST(ReleaseFolderName, IsTheVersionWithEveryByteOutsideTheAlphabetADash) {
  const struct {
    std::string version;
    std::string folder;
    bool usable;
  } rows[] = {
      {"1.0.1.0", "1.0.1.0", true},
      {"3.0 \"beta\",2", "3.0--beta--2", true},
      {"1.2/../x", "1.2-..-x", true},
      {"vers\xE3o_1", "vers-o_1", true},
      {".", ".", false},
      {"..", "..", false},
      {std::string(65, '7'), std::string(65, '7'), false},
  };
  for (const auto& row : rows) {
    EXPECT_EQ(FolderNameForVersion(row.version), row.folder) << row.version;
    EXPECT_EQ(service::fleet::IsReleaseFolder(FolderNameForVersion(row.version)), row.usable) << row.version;
  }
}

TEST(ReleaseCommand, RefusesANameThatIsNoFolderAndMakesNothing) {
  const std::string names[] = {"..", ".", "a/b", "a\\b", "%2e%2e", std::string(65, 'a'), "", " ", "a b", "1.0\t"};
  for (const std::string& name : names) {
    Site site;
    const ReleaseRun run = Publish({site.new_dir, "--site", site.site, "--name", name});
    EXPECT_EQ(run.status, 1) << "\"" << name << "\": " << run.err;
    EXPECT_NE(run.err.find("no release folder's name"), std::string::npos) << run.err;
    EXPECT_EQ(run.out, "");
    EXPECT_EQ(site.Entries(), std::vector<std::string>()) << name;
    EXPECT_FALSE(fs::exists(site.folder / "site/a")) << name;
  }
  Site site;
  const ReleaseRun longest = Publish({site.new_dir, "--site", site.site, "--name", std::string(64, 'a')});
  EXPECT_EQ(longest.status, 0) << longest.err;
}

// What a published folder holds is never changed: a second run over it is refused, the folder
// left byte for byte, and the site holds no work folder afterwards.
TEST(ReleaseCommand, RefusesToPublishOverAPublishedFolder) {
  Site site;
  const ReleaseRun first = Publish({site.new_dir, "--site", site.site, "--sign", Signatures("key.key")});
  ASSERT_EQ(first.status, 0) << first.err;
  const std::string folder = site.releases + "/1.0.1.0";
  std::vector<std::pair<std::string, std::string>> before;
  for (const auto& entry : fs::directory_iterator(folder)) {
    before.emplace_back(entry.path().filename().string(), corvane::testing::ReadWhole(entry.path().string()));
  }
  EXPECT_EQ(before.size(), 6u);  // both files, their signatures, the reply and the manifest

  corvane::testing::WriteFile(site.new_dir + "/libmySQL.dll", "another library");
  const ReleaseRun second = Publish({site.new_dir, "--site", site.site, "--sign", Signatures("key.key")});
  EXPECT_EQ(second.status, 1);
  EXPECT_NE(second.err.find("already published"), std::string::npos) << second.err;
  for (const auto& [name, bytes] : before) {
    EXPECT_TRUE(corvane::testing::ReadWhole(folder + "/" + name) == bytes) << name;
  }
  std::size_t now = 0;
  for ([[maybe_unused]] const auto& entry : fs::directory_iterator(folder)) ++now;
  EXPECT_EQ(now, before.size());
  EXPECT_EQ(site.Entries(), std::vector<std::string>{"1.0.1.0"});
}

// A run whose checks fail, or that cannot sign, leaves no folder and no work folder. A work
// folder left by a run that was cut (killed between writing and renaming) is no release for
// later runs: no patch is made from it and its sequence is not counted.
TEST(ReleaseCommand, AFailedOrCutRunLeavesNoRelease) {
  const std::string refused_key = [] {
    // A key sealed by a password, as minisign -G without -W writes it: the derivation "Sc".
    std::string text = corvane::testing::ReadWhole(Signatures("key.key"));
    const std::size_t line = text.find('\n') + 1;
    text.replace(line, 8, "RWRTY0Iy");  // the base64 of "EdScB2"
    return text;
  }();
  corvane::testing::TempFolder keys;
  const std::string sealed = keys.Write("sealed.key", refused_key);
  const std::string not_a_key = keys.Write("not.key", "untrusted comment: x\nAAAA\n");
  const struct {
    const char* name;
    std::vector<std::string> options;
    const char* says;
  } rows[] = {
      {"checked with another public key",
       {"--sign", Signatures("key.key"), "--public-key", Signatures("other.pub")},
       "corvane.exe.minisig: the signature was made with another key"},
      {"a key sealed by a password", {"--sign", sealed}, "protected by a password"},
      {"no secret key", {"--sign", not_a_key}, "not a minisign secret key"},
      {"a missing key", {"--sign", keys / "missing.key"}, "cannot be read"},
  };
  for (const auto& row : rows) {
    Site site;
    std::vector<std::string> arguments = {site.new_dir, "--site", site.site};
    arguments.insert(arguments.end(), row.options.begin(), row.options.end());
    const ReleaseRun run = Publish(arguments);
    EXPECT_EQ(run.status, 1) << row.name;
    EXPECT_NE(run.err.find(row.says), std::string::npos) << row.name << ": " << run.err;
    EXPECT_EQ(run.out, "") << row.name;
    EXPECT_EQ(site.Entries(), std::vector<std::string>()) << row.name;
  }

  Site site;
  fs::create_directories(site.releases + "/.publishing~9.9~4242");
  corvane::testing::WriteFile(site.releases + "/.publishing~9.9~4242/manifest", "format 1\nsequence 9\n");
  corvane::testing::WriteFile(site.releases + "/.publishing~9.9~4242/corvane.exe", "half a product");
  const ReleaseRun run = Publish({site.new_dir, "--site", site.site});
  ASSERT_EQ(run.status, 0) << run.err;
  const std::string manifest = corvane::testing::ReadWhole(site.releases + "/1.0.1.0/manifest");
  EXPECT_EQ(ManifestValue(manifest, "sequence"), "1") << manifest;
  EXPECT_EQ(ManifestValue(manifest, "patch"), std::nullopt) << manifest;
}

TEST(ReleaseCommand, ManifestValueReadsWholeKeysOnly) {
  const std::string manifest = "format 1\nversion  lead and trail \nsequence 12\nsequenced 3\nfile a 1\nfile b 2\n";
  EXPECT_EQ(ManifestValue(manifest, "version"), " lead and trail ");
  EXPECT_EQ(ManifestValue(manifest, "sequence"), "12");
  EXPECT_EQ(ManifestValue(manifest, "file"), "a 1");
  EXPECT_EQ(ManifestValue(manifest, "folder"), std::nullopt);
  EXPECT_EQ(ManifestValue(manifest, "seq"), std::nullopt);
}

}  // namespace
}  // namespace corvane::publish
