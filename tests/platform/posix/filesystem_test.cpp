#include "platform/filesystem.h"

#include <sys/stat.h>
#include <unistd.h>

#include <filesystem>
#include <string>

#include <gtest/gtest.h>

#include "platform/errors.h"
#include "tests/common/planted_entries.h"
#include "tests/common/test_files.h"

namespace corvane::platform {
namespace {

using testing::InChild;
using testing::Leftovers;
using testing::PlantedEntries;
using testing::ReadWhole;
using testing::TempFolder;

// The installed copy is executable, also where it replaces a file without write permission.
TEST(PosixInstallFileCopy, InstalledCopyIsExecutable) {
  TempFolder folder;
  const std::string source = folder.Write("staged", "new content");
  const std::string destination = folder.Write("installed", "old content, longer than the new");
  ASSERT_EQ(::chmod(destination.c_str(), 0444), 0);

  ASSERT_TRUE(InstallFileCopy(source, destination));
  EXPECT_EQ(ReadWhole(destination), "new content");
  struct stat info;
  ASSERT_EQ(::stat(destination.c_str(), &info), 0);
  EXPECT_EQ(info.st_mode & 07777, 0755u);
  EXPECT_TRUE(Leftovers(folder.path().string(), {"staged", "installed"}).empty());
}

// Root ignores permission bits, so a file without any write bit is refused explicitly; any
// one of them is enough.
TEST(PosixFile, SharedOpenTakesAnyWritePermissionBit) {
  TempFolder folder;
  const std::string read_only = folder.Write("read-only", "12345");
  ASSERT_EQ(::chmod(read_only.c_str(), 0444), 0);
  EXPECT_FALSE(File::OpenExistingShared(read_only).IsOpen());
  ASSERT_EQ(::chmod(read_only.c_str(), 0464), 0);
  EXPECT_TRUE(File::OpenExistingShared(read_only).IsOpen()) << "any write permission bit is enough";
}

TEST(PosixFile, CreateExclusiveNamesThePathAndTheReason) {
  TempFolder folder;
  const std::string read_only = folder.Write("read-only", "kept");
  ASSERT_EQ(::chmod(read_only.c_str(), 0444), 0);
  struct Case {
    std::string path;
    std::string message;
  } cases[] = {
      {folder / "missing/staged", "Cannot create file \"" + folder / "missing/staged" + "\". No such file or directory"},
      {folder.path().string(), "Cannot create file \"" + folder.path().string() + "\". Is a directory"},
      {read_only, "Cannot create file \"" + read_only + "\". Permission denied"},
  };
  for (const Case& c : cases) {
    try {
      File::CreateExclusive(c.path);
      ADD_FAILURE() << "no failure for " << c.path;
    } catch (const EFileCreateError& e) {
      EXPECT_EQ(std::string(e.what()), c.message);
    }
  }
  EXPECT_EQ(ReadWhole(read_only), "kept");
}

// Links planted where the launcher deletes and creates its files: the entry itself is deleted
// or replaced, and nothing the links name is touched, whether it exists or not.
TEST(PosixLinks, AreDeletedOrReplacedNeverFollowed) {
  TempFolder outside;
  const std::string target = outside.Write("target", "outside content");
  TempFolder folder;
  const std::string to_file = folder / "to-file";
  const std::string dangling = folder / "dangling";
  const std::string to_folder = folder / "to-folder";
  ASSERT_EQ(::symlink(target.c_str(), to_file.c_str()), 0);
  ASSERT_EQ(::symlink((outside / "not-yet").c_str(), dangling.c_str()), 0);
  ASSERT_EQ(::symlink(outside.path().c_str(), to_folder.c_str()), 0);
  for (const std::string& link : {to_file, dangling, to_folder}) EXPECT_TRUE(IsLink(link)) << link;
  for (const std::string& plain : {target, outside.path().string(), folder / "missing"}) {
    EXPECT_FALSE(IsLink(plain)) << plain;
  }

  File created = File::CreateExclusive(to_file);
  created.WriteAll("staged", 6);
  created = File();
  EXPECT_FALSE(IsLink(to_file));
  EXPECT_EQ(ReadWhole(to_file), "staged");
  {
    File through_dangling = File::CreateExclusive(dangling);
    through_dangling.WriteAll("x", 1);
  }
  EXPECT_FALSE(IsLink(dangling));
  EXPECT_FALSE(std::filesystem::exists(outside / "not-yet")) << "nothing created through the link";

  EXPECT_TRUE(DeleteFile(to_folder));
  EXPECT_FALSE(IsLink(to_folder));
  EXPECT_EQ(ReadWhole(target), "outside content");
  EXPECT_TRUE(Leftovers(outside.path().string(), {"target"}).empty());
  EXPECT_TRUE(Leftovers(folder.path().string(), {"to-file", "dangling"}).empty()) << "no fresh name is left behind";
}

// A resumed transfer never appends through a symbolic link.
TEST(PosixFile, AppendFollowsNoLink) {
  TempFolder folder;
  const std::string target = folder.Write("elsewhere", "kept");
  std::filesystem::create_symlink(target, folder / "link");
  EXPECT_THROW(File::OpenToAppend(folder / "link"), EFileCreateError);
  EXPECT_EQ(ReadWhole(target), "kept");
}

// What can stand at a staged name besides the launcher's own file on POSIX (a second name is
// in the contract test): each kind, and whether the opens take it. None of them waits for a
// pipe's other end, and nothing a link names is written.
TEST(PosixFile, LinksPipesAndOtherOwnersAreNeverTheLaunchersOwn) {
  const PlantedEntries planted("outside content");
  const TempFolder& folder = planted.folder;
  const std::string own = folder.Write("own", "staged bytes");
  const std::string& target = planted.target;
  const std::string& symbolic_link = planted.symbolic_link;
  const std::string& pipe = planted.pipe;
  const std::string& foreign = planted.foreign;

  struct Case {
    std::string path;
    const char* read_by_anyone;
    const char* read_as_own;
    const char* appended;
    const char* opened_shared;
    const char* opened_shared_as_own;
    const char* read_as_one_name;  // another user's file of one name is read so
  } cases[] = {
      {own, "true", "true", "true", "true", "true", "true"},
      {symbolic_link, "false", "false", "false", "true", "false", "false"},  // anyone's shared open follows a link
      {pipe, "false", "false", "false", "false", "false", "false"},
      {foreign, "true", "false", "false", "true", "false", "true"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.path);
    EXPECT_EQ(InChild([&] { return File::OpenForReading(c.path).IsOpen(); }), c.read_by_anyone);
    EXPECT_EQ(InChild([&] { return File::OpenForReading(c.path, FileOwner::kLauncher).IsOpen(); }), c.read_as_own);
    EXPECT_EQ(InChild([&] {
                File file = File::OpenToAppend(c.path);
                file.WriteAll("+", 1);
                return true;
              }),
              c.appended);
    EXPECT_EQ(InChild([&] { return File::OpenExistingShared(c.path).IsOpen(); }), c.opened_shared);
    EXPECT_EQ(InChild([&] { return File::OpenExistingShared(c.path, FileOwner::kLauncher).IsOpen(); }),
              c.opened_shared_as_own);
    EXPECT_EQ(InChild([&] { return ReadWholeFile(c.path, 100).has_value(); }), c.read_by_anyone);
    EXPECT_EQ(InChild([&] { return ReadWholeFile(c.path, 100, FileOwner::kOneName).has_value(); }),
              c.read_as_one_name);
  }
  EXPECT_EQ(ReadWhole(own), "staged bytes+");
  EXPECT_EQ(ReadWhole(target), "outside content");
  EXPECT_EQ(InChild([&] { return InstallFileCopy(pipe, folder / "installed"); }), "false");
  EXPECT_EQ(InChild([&] { return InstallFileCopy(symbolic_link, folder / "installed"); }), "false");
  EXPECT_FALSE(std::filesystem::exists(folder / "installed"));
}

// A link is unreadable whatever the size of what it names, never too large.
TEST(PosixFile, WholeFileReadOfALinkIsUnreadable) {
  TempFolder outside;
  const std::string large_target = outside.Write("large", std::string(200, 'x'));
  TempFolder folder;
  const std::string symbolic_link = folder / "symbolic-link";
  ASSERT_EQ(::symlink(large_target.c_str(), symbolic_link.c_str()), 0);
  ReadFailure failure = ReadFailure::kTooLarge;
  EXPECT_EQ(ReadWholeFile(symbolic_link, 100, FileOwner::kAnyone, &failure), std::nullopt);
  EXPECT_EQ(failure, ReadFailure::kUnreadable);
}

}  // namespace
}  // namespace corvane::platform
