#include "platform/filesystem.h"

#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <filesystem>
#include <functional>
#include <string>

#include <gtest/gtest.h>

#include "platform/errors.h"
#include "tests/common/test_files.h"

namespace corvane::platform {
namespace {

using testing::ReadWhole;
using testing::TempFolder;

// Names in the folder other than the given ones: a leftover temporary file shows up here.
std::vector<std::string> Leftovers(const TempFolder& folder, std::initializer_list<std::string> expected) {
  std::vector<std::string> extra;
  for (const auto& entry : std::filesystem::directory_iterator(folder.path())) {
    const std::string name = entry.path().filename().string();
    if (std::find(expected.begin(), expected.end(), name) == expected.end()) extra.push_back(name);
  }
  return extra;
}

TEST(PosixFolders, TellFilesFromFolders) {
  TempFolder folder;
  const std::string file = folder.Write("file", "x");
  const std::string sub = folder / "sub";
  EXPECT_FALSE(DirectoryExists(sub));
  EXPECT_TRUE(CreateDir(sub));
  EXPECT_FALSE(CreateDir(sub)) << "already there";
  EXPECT_FALSE(CreateDir(folder / "a/b")) << "one level only";
  EXPECT_TRUE(DirectoryExists(sub));
  EXPECT_FALSE(FileExists(sub));
  EXPECT_TRUE(FileExists(file));
  EXPECT_FALSE(DirectoryExists(file));
  EXPECT_FALSE(FileExists(""));
  EXPECT_FALSE(DeleteFile(sub)) << "folders are not files";
  EXPECT_TRUE(DeleteFile(file));
  EXPECT_FALSE(FileExists(file));
  EXPECT_FALSE(DeleteFile(file));
}

TEST(PosixInstallFileCopy, ReplacesTheDestinationWithAnExecutableCopy) {
  TempFolder folder;
  const std::string source = folder.Write("staged", "new content");
  const std::string destination = folder.Write("installed", "old content, longer than the new");
  ASSERT_EQ(::chmod(destination.c_str(), 0444), 0);

  ASSERT_TRUE(InstallFileCopy(source, destination));
  EXPECT_EQ(ReadWhole(destination), "new content");
  EXPECT_EQ(ReadWhole(source), "new content");
  struct stat info;
  ASSERT_EQ(::stat(destination.c_str(), &info), 0);
  EXPECT_EQ(info.st_mode & 07777, 0755u);
  EXPECT_TRUE(Leftovers(folder, {"staged", "installed"}).empty());

  ASSERT_TRUE(InstallFileCopy(folder.Write("empty", ""), folder / "fresh"));
  EXPECT_EQ(ReadWhole(folder / "fresh"), "");
}

TEST(PosixInstallFileCopy, LeavesTheDestinationAsItWasOnFailure) {
  TempFolder folder;
  const std::string source = folder.Write("staged", "new content");
  const std::string destination = folder.Write("installed", "old content");
  CreateDir(folder / "folder-in-the-way");
  struct Case {
    const char* what;
    std::string source;
    std::string destination;
  } cases[] = {
      {"missing source", folder / "missing", destination},
      {"source is a folder", folder.path().string(), destination},
      {"destination folder missing", source, folder / "missing/installed"},
      {"destination is a folder", source, folder / "folder-in-the-way"},
  };
  for (const Case& c : cases) {
    EXPECT_FALSE(InstallFileCopy(c.source, c.destination)) << c.what;
    EXPECT_EQ(ReadWhole(destination), "old content") << c.what;
    EXPECT_TRUE(DirectoryExists(folder / "folder-in-the-way")) << c.what;
    EXPECT_TRUE(Leftovers(folder, {"staged", "installed", "folder-in-the-way"}).empty()) << c.what;
  }
}

TEST(PosixFile, OpenExistingSharedRefusesWhatCannotBeWritten) {
  TempFolder folder;
  const std::string writable = folder.Write("writable", "12345");
  const std::string read_only = folder.Write("read-only", "12345");
  ASSERT_EQ(::chmod(read_only.c_str(), 0444), 0);

  File file = File::OpenExistingShared(writable);
  ASSERT_TRUE(file.IsOpen());
  EXPECT_EQ(file.Size(), 5);
  char buffer[16];
  std::uint32_t got = 99;
  ASSERT_TRUE(file.Read(buffer, sizeof buffer, got));
  EXPECT_EQ(got, 5u);
  EXPECT_EQ(std::string(buffer, got), "12345");
  ASSERT_TRUE(file.Read(buffer, sizeof buffer, got));
  EXPECT_EQ(got, 0u);
  EXPECT_TRUE(file.Close());
  EXPECT_FALSE(file.IsOpen());
  EXPECT_EQ(file.Size(), -1);

  EXPECT_FALSE(File::OpenExistingShared(read_only).IsOpen());
  ASSERT_EQ(::chmod(read_only.c_str(), 0464), 0);
  EXPECT_TRUE(File::OpenExistingShared(read_only).IsOpen()) << "any write permission bit is enough";
  EXPECT_FALSE(File::OpenExistingShared(folder / "missing").IsOpen());
  EXPECT_FALSE(File::OpenExistingShared(folder.path().string()).IsOpen());
  EXPECT_FALSE(FileExists(folder / "missing")) << "opening never creates";
}

TEST(PosixFile, CreateExclusiveCutsAnExistingFileAndMovesWithItsOwner) {
  TempFolder folder;
  const std::string path = folder.Write("staged", "a longer earlier content");
  File file = File::CreateExclusive(path);
  ASSERT_TRUE(file.IsOpen());
  EXPECT_EQ(file.Size(), 0);
  file.WriteAll("new", 3);
  File moved = std::move(file);
  EXPECT_FALSE(file.IsOpen());
  moved.WriteAll("er", 2);
  moved = File();
  EXPECT_EQ(ReadWhole(path), "newer");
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
  EXPECT_TRUE(Leftovers(outside, {"target"}).empty());
  EXPECT_TRUE(Leftovers(folder, {"to-file", "dangling"}).empty()) << "no fresh name is left behind";
}

// A resumed transfer appends to what an earlier start staged; a missing file, a folder or a
// symbolic link is no file to go on from.
TEST(PosixFile, AppendGoesOnAfterTheStagedBytesAndFollowsNoLink) {
  TempFolder folder;
  const std::string path = folder.Write("staged", "earlier ");
  {
    File file = File::OpenToAppend(path);
    ASSERT_TRUE(file.IsOpen());
    file.WriteAll("and later", 9);
    EXPECT_TRUE(file.Close());
  }
  EXPECT_EQ(ReadWhole(path), "earlier and later");
  const std::string target = folder.Write("elsewhere", "kept");
  std::filesystem::create_symlink(target, folder / "link");
  for (const std::string& refused : {folder / "missing", folder.path().string(), folder / "link"}) {
    SCOPED_TRACE(refused);
    EXPECT_THROW(File::OpenToAppend(refused), EFileCreateError);
  }
  EXPECT_EQ(ReadWhole(target), "kept");
}

// Runs call in a child process that the system ends after 10 s, so that a call that blocks
// fails the test instead of hanging it: "blocked", or whether call returned true.
std::string InChild(const std::function<bool()>& call) {
  const pid_t child = ::fork();
  if (child == 0) {
    ::alarm(10);
    bool result = false;
    try {
      result = call();
    } catch (...) {
    }
    ::_exit(result ? 0 : 1);
  }
  int status = 0;
  ::waitpid(child, &status, 0);
  if (!WIFEXITED(status)) return "blocked";
  return WEXITSTATUS(status) == 0 ? "true" : "false";
}

// What can stand at a staged name besides the launcher's own file: each kind, and whether the
// opens take it. None of them waits for a pipe's other end, and nothing a link names or a
// second name shares is written.
TEST(PosixFile, OnlyTheLaunchersOwnFilesAreReadOrAppendedTo) {
  TempFolder outside;
  const std::string target = outside.Write("target", "outside content");
  TempFolder folder;
  const std::string own = folder.Write("own", "staged bytes");
  const std::string hard_link = folder / "hard-link";
  const std::string symbolic_link = folder / "symbolic-link";
  const std::string pipe = folder / "pipe";
  const std::string foreign = folder.Write("foreign", "someone else's");
  ASSERT_EQ(::link(target.c_str(), hard_link.c_str()), 0);
  ASSERT_EQ(::symlink(target.c_str(), symbolic_link.c_str()), 0);
  ASSERT_EQ(::mkfifo(pipe.c_str(), 0600), 0);
  ASSERT_EQ(::chown(foreign.c_str(), 65534, 65534), 0) << "the tests run as root";

  struct Case {
    std::string path;
    const char* read_by_anyone;
    const char* read_as_own;
    const char* appended;
    const char* opened_shared;
  } cases[] = {
      {own, "true", "true", "true", "true"},
      {hard_link, "true", "false", "false", "true"},
      {symbolic_link, "false", "false", "false", "true"},  // the shared open follows a link
      {pipe, "false", "false", "false", "false"},
      {foreign, "true", "false", "false", "true"},
      {folder / "missing", "false", "false", "false", "false"},
      {folder.path().string(), "false", "false", "false", "false"},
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
    EXPECT_EQ(InChild([&] { return ReadWholeFile(c.path, 100).has_value(); }), c.read_by_anyone);
  }
  EXPECT_EQ(ReadWhole(own), "staged bytes+");
  EXPECT_EQ(ReadWhole(target), "outside content");
  EXPECT_EQ(InChild([&] { return InstallFileCopy(pipe, folder / "installed"); }), "false");
  EXPECT_EQ(InChild([&] { return InstallFileCopy(symbolic_link, folder / "installed"); }), "false");
  EXPECT_FALSE(std::filesystem::exists(folder / "installed"));
}

TEST(PosixFile, WholeFileReadsStopAtTheirCap) {
  TempFolder folder;
  const std::string path = folder.Write("record", "0123456789");
  EXPECT_EQ(ReadWholeFile(path, 10), std::optional<std::string>("0123456789"));
  EXPECT_EQ(ReadWholeFile(path, 9), std::nullopt) << "one byte over the cap";
  EXPECT_EQ(ReadWholeFile(folder.Write("empty", ""), 0), std::optional<std::string>(""));
}

// Only a file the open takes is ever too large: a link, a second name or a folder is unreadable
// whatever its size, so that a caller never takes a refused entry for an oversized file.
TEST(PosixFile, WholeFileReadsSayWhyTheyGaveNothing) {
  TempFolder outside;
  const std::string large_target = outside.Write("large", std::string(200, 'x'));
  TempFolder folder;
  const std::string large = folder.Write("large", std::string(200, 'x'));
  const std::string symbolic_link = folder / "symbolic-link";
  const std::string hard_link = folder / "hard-link";
  ASSERT_EQ(::symlink(large_target.c_str(), symbolic_link.c_str()), 0);
  ASSERT_EQ(::link(large_target.c_str(), hard_link.c_str()), 0);
  struct Case {
    std::string path;
    FileOwner owner;
    ReadFailure expected;
  } cases[] = {
      {large, FileOwner::kAnyone, ReadFailure::kTooLarge},
      {large, FileOwner::kLauncher, ReadFailure::kTooLarge},
      {symbolic_link, FileOwner::kAnyone, ReadFailure::kUnreadable},
      {hard_link, FileOwner::kLauncher, ReadFailure::kUnreadable},
      {folder / "missing", FileOwner::kAnyone, ReadFailure::kUnreadable},
      {folder.path().string(), FileOwner::kAnyone, ReadFailure::kUnreadable},
  };
  for (const Case& c : cases) {
    ReadFailure failure = c.expected == ReadFailure::kTooLarge ? ReadFailure::kUnreadable : ReadFailure::kTooLarge;
    EXPECT_EQ(ReadWholeFile(c.path, 100, c.owner, &failure), std::nullopt) << c.path;
    EXPECT_EQ(failure, c.expected) << c.path;
  }
}

TEST(PosixFile, WriteAllOnAClosedFileRaises) {
  File file;
  EXPECT_THROW(file.WriteAll("x", 1), EFileError);
}

}  // namespace
}  // namespace corvane::platform
