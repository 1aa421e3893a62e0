// The file layer's contract, the same on every system: telling files from folders, the
// installing copy, the checksum's shared open, the staged file's exclusive creation and
// append, the launcher's own files and the capped whole read. What only one system shows (POSIX
// modes, owners, symbolic links and pipes; Windows sharing and reparse points) is tested in
// posix/ or win32/.
#include <gtest/gtest.h>

#include <algorithm>
#include <filesystem>
#include <initializer_list>
#include <optional>
#include <string>
#include <vector>

#include "platform/errors.h"
#include "platform/filesystem.h"
#include "tests/common/test_files.h"

namespace corvane::platform {
namespace {

using testing::Leftovers;
using testing::ReadWhole;
using testing::TempFolder;

TEST(FilesContract, FolderAndFileTestsTellThemApart) {
  TempFolder folder;
  const std::string file = folder.Write("file", "x");
  const std::string sub = folder / "sub";
  EXPECT_FALSE(DirectoryExists(sub));
  EXPECT_TRUE(CreateDir(sub));
  EXPECT_FALSE(CreateDir(sub)) << "already there";
  EXPECT_FALSE(CreateDir(folder / "missing/child")) << "one level only";
  EXPECT_TRUE(DirectoryExists(sub));
  EXPECT_FALSE(FileExists(sub));
  EXPECT_TRUE(FileExists(file));
  EXPECT_FALSE(DirectoryExists(file));
  EXPECT_FALSE(FileExists(folder / "nothing"));
  EXPECT_FALSE(DirectoryExists(folder / "nothing"));
  EXPECT_FALSE(FileExists(""));
  EXPECT_FALSE(DeleteFile(sub)) << "folders are not files";
  EXPECT_TRUE(DeleteFile(file));
  EXPECT_FALSE(FileExists(file));
  EXPECT_FALSE(DeleteFile(file));
}

TEST(FilesContract, InstallCopyReplacesTheInstalledFileAndLeavesNoTemporary) {
  TempFolder folder;
  const std::string install = folder / "install";
  ASSERT_TRUE(CreateDir(install));
  const std::string staged = folder.Write("staged.exe", "new product");
  const std::string installed = folder.Write("install/corvane.exe", "old content, longer than the new");

  ASSERT_TRUE(InstallFileCopy(staged, installed));
  EXPECT_EQ(ReadWhole(installed), "new product");
  EXPECT_EQ(ReadWhole(staged), "new product") << "the staged copy stays";
  EXPECT_TRUE(Leftovers(install, {"corvane.exe"}).empty());

  ASSERT_TRUE(InstallFileCopy(folder.Write("empty", ""), folder / "install/libmySQL.dll")) << "no file there yet";
  EXPECT_EQ(ReadWhole(folder / "install/libmySQL.dll"), "");
}

TEST(FilesContract, FailedInstallCopyLeavesTheInstalledFileAsItWas) {
  TempFolder folder;
  const std::string staged = folder.Write("staged", "new content");
  const std::string installed = folder.Write("installed", "old content");
  ASSERT_TRUE(CreateDir(folder / "folder-in-the-way"));
  struct Case {
    const char* what;
    std::string source;
    std::string destination;
  } cases[] = {
      {"missing source", folder / "missing", installed},
      {"source is a folder", folder.path().string(), installed},
      {"destination folder missing", staged, folder / "missing/installed"},
      {"destination is a folder", staged, folder / "folder-in-the-way"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    EXPECT_FALSE(InstallFileCopy(c.source, c.destination));
    EXPECT_EQ(ReadWhole(installed), "old content");
    EXPECT_TRUE(DirectoryExists(folder / "folder-in-the-way"));
    EXPECT_TRUE(Leftovers(folder.path().string(), {"staged", "installed", "folder-in-the-way"}).empty())
        << "the temporary copy is removed";
  }
}

// A folder given its published name only while nothing stands there: a folder, empty or not,
// or a file at the name is left as it was, and so is the folder that was to move.
TEST(FilesContract, RenameWithoutReplacingTakesOnlyAFreeName) {
  TempFolder folder;
  const std::string work = folder / "work";
  std::filesystem::create_directory(work);
  folder.Write("work/file", "new");
  const std::string taken_by_folder = folder / "published";
  std::filesystem::create_directory(taken_by_folder);
  const std::string taken_by_file = folder.Write("file", "old");
  for (const std::string& taken : {taken_by_folder, taken_by_file}) {
    EXPECT_FALSE(RenameWithoutReplacing(work, taken)) << taken;
    EXPECT_EQ(ReadWhole(work + "/file"), "new");
  }
  EXPECT_TRUE(std::filesystem::is_empty(taken_by_folder));
  EXPECT_EQ(ReadWhole(taken_by_file), "old");
  EXPECT_TRUE(RenameWithoutReplacing(work, folder / "free"));
  EXPECT_EQ(ReadWhole(folder / "free/file"), "new");
  EXPECT_FALSE(DirectoryExists(work));
  EXPECT_FALSE(RenameWithoutReplacing(work, folder / "again")) << "nothing left to move";
}

TEST(FilesContract, SharedOpenReadsAndRefusesWhatCannotBeWritten) {
  TempFolder folder;
  const std::string writable = folder.Write("writable", "123456789");
  const std::string read_only = folder.Write("read-only", "123456789");
  TempFolder::MakeReadOnly(read_only);

  File file = File::OpenExistingShared(writable);
  ASSERT_TRUE(file.IsOpen());
  EXPECT_EQ(file.Size(), 9);
  char buffer[16];
  std::uint32_t got = 99;
  ASSERT_TRUE(file.Read(buffer, sizeof buffer, got));
  EXPECT_EQ(std::string(buffer, got), "123456789");
  ASSERT_TRUE(file.Read(buffer, sizeof buffer, got));
  EXPECT_EQ(got, 0u) << "the end of the file";
  EXPECT_TRUE(file.Close());
  EXPECT_FALSE(file.IsOpen());
  EXPECT_EQ(file.Size(), -1);

  EXPECT_FALSE(File::OpenExistingShared(read_only).IsOpen());
  EXPECT_FALSE(File::OpenExistingShared(folder.path().string()).IsOpen()) << "a folder";
  EXPECT_FALSE(File::OpenExistingShared(folder / "missing").IsOpen());
  EXPECT_FALSE(FileExists(folder / "missing")) << "opening never creates";
}

TEST(FilesContract, ExclusiveCreateCutsAnExistingFileAndMovesWithItsOwner) {
  TempFolder folder;
  const std::string path = folder.Write("staged", "a longer earlier content");
  File file = File::CreateExclusive(path);
  ASSERT_TRUE(file.IsOpen());
  EXPECT_EQ(file.Size(), 0);
  file.WriteAll("new", 3);
  File moved = std::move(file);
  EXPECT_FALSE(file.IsOpen());
  moved.WriteAll("er", 2);
  EXPECT_TRUE(moved.Close());
  EXPECT_EQ(ReadWhole(path), "newer");
  EXPECT_THROW(moved.WriteAll("x", 1), EFileError) << "a closed file";
}

TEST(FilesContract, ExclusiveCreateFailureNamesThePathAndAReason) {
  TempFolder folder;
  const std::string path = folder / "no-folder/corvane.exe";
  try {
    File::CreateExclusive(path);
    ADD_FAILURE() << "no failure";
  } catch (const EFileCreateError& error) {
    const std::string text = error.what();
    const std::string head = "Cannot create file \"" + path + "\". ";
    EXPECT_EQ(text.rfind(head, 0), 0u) << text;
    EXPECT_GT(text.size(), head.size()) << "a reason follows";
  }
}

// A resumed transfer appends to what an earlier start staged; a missing file or a folder is
// no file to go on from.
TEST(FilesContract, AppendGoesOnAfterTheStagedBytes) {
  TempFolder folder;
  const std::string path = folder.Write("staged", "earlier ");
  {
    File file = File::OpenToAppend(path);
    ASSERT_TRUE(file.IsOpen());
    file.WriteAll("and later", 9);
    EXPECT_TRUE(file.Close());
  }
  EXPECT_EQ(ReadWhole(path), "earlier and later");
  for (const std::string& refused : {folder / "missing", folder.path().string()}) {
    SCOPED_TRACE(refused);
    EXPECT_THROW(File::OpenToAppend(refused), EFileCreateError);
  }
}

// A second name for a file's bytes, as a local user may plant at a staged name: read as
// anyone's file, never as the launcher's own nor as a file of one name, never appended to nor
// checksummed as its own.
TEST(FilesContract, OnlyTheLaunchersOwnFilesAreReadOrAppendedTo) {
  TempFolder outside;
  const std::string target = outside.Write("target", "outside content");
  TempFolder folder;
  const std::string own = folder.Write("own", "staged bytes");
  const std::string hard_link = folder / "hard-link";
  std::filesystem::create_hard_link(target, hard_link);
  struct Case {
    std::string path;
    bool read_by_anyone;
    bool read_as_own;  // as the launcher's own, and as a file of one name
  } cases[] = {
      {own, true, true},
      {hard_link, true, false},
      {folder / "missing", false, false},
      {folder.path().string(), false, false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.path);
    EXPECT_EQ(File::OpenForReading(c.path).IsOpen(), c.read_by_anyone);
    EXPECT_EQ(File::OpenForReading(c.path, FileOwner::kLauncher).IsOpen(), c.read_as_own);
    EXPECT_EQ(File::OpenForReading(c.path, FileOwner::kOneName).IsOpen(), c.read_as_own);
    EXPECT_EQ(ReadWholeFile(c.path, 100).has_value(), c.read_by_anyone);
    EXPECT_EQ(File::OpenExistingShared(c.path).IsOpen(), c.read_by_anyone);
    EXPECT_EQ(File::OpenExistingShared(c.path, FileOwner::kLauncher).IsOpen(), c.read_as_own);
    if (c.read_as_own) {
      File::OpenToAppend(c.path).WriteAll("+", 1);
    } else {
      EXPECT_THROW(File::OpenToAppend(c.path), EFileCreateError);
    }
  }
  EXPECT_EQ(ReadWhole(own), "staged bytes+");
  EXPECT_EQ(ReadWhole(target), "outside content");
}

// A secret is read only from a file that no other name reaches: once a second name is made,
// neither name is private, whatever the permissions say.
TEST(FilesContract, OnlyAFileOfOneNameIsPrivateToItsOwner) {
  TempFolder folder;
  const std::string own = folder.Write("own", "secret");
  const std::string linked = folder.Write("linked", "secret");
  for (const std::string& path : {own, linked}) {
    std::filesystem::permissions(path, std::filesystem::perms::owner_read | std::filesystem::perms::owner_write);
  }
  const std::string second_name = folder / "second-name";
  std::filesystem::create_hard_link(linked, second_name);
  struct Case {
    std::string path;
    bool is_private;
  } cases[] = {{own, true}, {linked, false}, {second_name, false}};
  for (const Case& c : cases) {
    File file = File::OpenForReading(c.path);
    ASSERT_TRUE(file.IsOpen()) << c.path;
    EXPECT_EQ(file.IsPrivateToOwner(), c.is_private) << c.path;
    file.Close();
    EXPECT_FALSE(file.IsPrivateToOwner()) << "closed: " << c.path;
  }
}

// A new file is made only where nothing stands: what stood at the name goes (a second name for
// another file's bytes loses only that name), and the file made has one name of its own.
TEST(FilesContract, ExclusiveCreateNeverWritesThroughASecondName) {
  TempFolder outside;
  const std::string target = outside.Write("target", "outside content");
  TempFolder folder;
  const std::string staged = folder / "staged";
  std::filesystem::create_hard_link(target, staged);
  File file = File::CreateExclusive(staged);
  file.WriteAll("download", 8);
  ASSERT_TRUE(file.Close());
  EXPECT_EQ(ReadWhole(target), "outside content");
  EXPECT_EQ(std::filesystem::hard_link_count(target), 1u);
  EXPECT_EQ(ReadWhole(staged), "download");
  EXPECT_EQ(std::filesystem::hard_link_count(staged), 1u);
}

// The installing copy takes the bytes of the file it was handed, open, from their start,
// whatever has happened to its name since and wherever the file was read to.
TEST(FilesContract, InstallCopyOfAnOpenFileTakesThatFile) {
  TempFolder folder;
  const std::string staged = folder.Write("staged", "checked bytes");
  File checked = File::OpenExistingShared(staged, FileOwner::kLauncher);
  ASSERT_TRUE(checked.IsOpen());
  char skipped[4];
  std::uint32_t got = 0;
  ASSERT_TRUE(checked.Read(skipped, sizeof skipped, got));
  std::error_code refused;  // Windows refuses to replace a name whose file is open
  std::filesystem::rename(folder.Write("other", "other bytes"), staged, refused);
  ASSERT_TRUE(InstallFileCopy(checked, folder / "installed"));
  EXPECT_EQ(ReadWhole(folder / "installed"), "checked bytes");
  checked.Close();
  EXPECT_FALSE(InstallFileCopy(checked, folder / "installed")) << "a closed file";
  EXPECT_EQ(ReadWhole(folder / "installed"), "checked bytes");
}

// While a folder is held, the launcher's operations on names in it stay in the folder first
// opened: a user who renames it away and puts a link to another folder at its path (which
// Windows refuses for a held folder) gets none of them in that other folder.
TEST(FilesContract, AHeldFolderKeepsEveryOperationInIt) {
  TempFolder outside;
  const std::string outside_file = outside.Write("corvane.exe", "outside content");
  TempFolder install;
  const std::string staging = install / "temp";
  ASSERT_TRUE(CreateDir(staging));
  std::filesystem::path held_at = staging;  // where the held folder is once the swap is over
  {
    HeldFolder held(staging);
    ASSERT_EQ(held.status(), HeldFolder::Status::kHeld);
    File::CreateExclusive(staging + "/../temp/left-by-name").Close();  // not directly in it: by path
    std::error_code swap_failed;
    std::filesystem::rename(staging, install / "temp-away", swap_failed);
    if (!swap_failed) {
      held_at = install / "temp-away";
      std::filesystem::create_directory_symlink(outside.path(), staging, swap_failed);
    }
    const std::string in_held = (std::filesystem::path(staging) / "corvane.exe").string();
    File created = File::CreateExclusive(in_held);
    created.WriteAll("download", 8);
    created.Close();
    EXPECT_TRUE(FileExists(in_held));
    EXPECT_FALSE(IsLink(in_held));
    EXPECT_EQ(ReadWholeFile(in_held, 100, FileOwner::kLauncher), std::optional<std::string>("download"));
    ASSERT_TRUE(InstallFileCopy(in_held, install / "corvane.exe"));
    EXPECT_TRUE(DeleteFile(in_held));
    EXPECT_FALSE(FileExists(in_held));
  }
  EXPECT_EQ(ReadWhole(outside_file), "outside content");
  EXPECT_TRUE(Leftovers(outside.path().string(), {"corvane.exe"}).empty()) << "nothing made outside";
  EXPECT_EQ(ReadWhole(install / "corvane.exe"), "download");
  EXPECT_TRUE(Leftovers(held_at.string(), {"left-by-name"}).empty());
}

// A folder that could not be held (missing, a link) takes nothing for the hold's life, even
// once a folder appears at its path; the hold of one folder leaves its neighbours alone.
TEST(FilesContract, AFolderThatCouldNotBeHeldTakesNothing) {
  TempFolder install;
  const std::string staging = install / "temp";
  HeldFolder missing(staging);
  EXPECT_EQ(missing.status(), HeldFolder::Status::kUnavailable);
  ASSERT_TRUE(CreateDir(staging));
  const std::string in_it = (std::filesystem::path(staging) / "corvane.exe").string();
  EXPECT_THROW(File::CreateExclusive(in_it), EFileCreateError);
  testing::WriteFile(in_it, "planted");
  EXPECT_FALSE(FileExists(in_it));
  EXPECT_FALSE(File::OpenForReading(in_it).IsOpen());
  EXPECT_FALSE(DeleteFile(in_it));
  EXPECT_FALSE(InstallFileCopy(install.Write("staged", "x"), in_it));
  EXPECT_EQ(ReadWhole(in_it), "planted");
  EXPECT_TRUE(FileExists(install / "staged")) << "the folder around it is not held";

  HeldFolder file_at_path(install / "staged");
  EXPECT_EQ(file_at_path.status(), HeldFolder::Status::kUnavailable);
}

TEST(FilesContract, WholeFileReadsStopAtTheirCap) {
  TempFolder folder;
  const std::string path = folder.Write("record", "0123456789");
  EXPECT_EQ(ReadWholeFile(path, 10), std::optional<std::string>("0123456789"));
  EXPECT_EQ(ReadWholeFile(path, 9), std::nullopt) << "one byte over the cap";
  EXPECT_EQ(ReadWholeFile(folder.Write("empty", ""), 0), std::optional<std::string>(""));
}

// A file opened and checked first is read by the same cap; a refusal for its size reads none of
// it, and a closed File is unreadable.
TEST(FilesContract, WholeReadsOfAnOpenFile) {
  TempFolder folder;
  File file = File::OpenForReading(folder.Write("record", "0123456789"));
  ReadFailure failure = ReadFailure::kUnreadable;
  EXPECT_EQ(ReadWholeFile(file, 9, &failure), std::nullopt);
  EXPECT_EQ(failure, ReadFailure::kTooLarge);
  EXPECT_EQ(ReadWholeFile(file, 10), std::optional<std::string>("0123456789"));
  file.Close();
  EXPECT_EQ(ReadWholeFile(file, 10, &failure), std::nullopt);
  EXPECT_EQ(failure, ReadFailure::kUnreadable);
}

// Only a file the open takes is ever too large: a second name or a folder is unreadable
// whatever its size, so that a caller never takes a refused entry for an oversized file.
TEST(FilesContract, WholeFileReadsSayWhyTheyGaveNothing) {
  TempFolder outside;
  const std::string target = outside.Write("target", std::string(200, 'x'));
  TempFolder folder;
  const std::string large = folder.Write("large", std::string(200, 'x'));
  const std::string hard_link = folder / "hard-link";
  std::filesystem::create_hard_link(target, hard_link);
  struct Case {
    std::string path;
    FileOwner owner;
    ReadFailure expected;
  } cases[] = {
      {large, FileOwner::kAnyone, ReadFailure::kTooLarge},
      {large, FileOwner::kLauncher, ReadFailure::kTooLarge},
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

}  // namespace
}  // namespace corvane::platform
