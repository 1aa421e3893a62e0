// The Windows file layer: folder and file tests, the installing copy, the checksum's shared
// open and the staged file's exclusive creation.
#include <gtest/gtest.h>

#include <cstdlib>
#include <string>

#include "platform/errors.h"
#include "platform/filesystem.h"
#include "support/CRC.h"
#include "tests/common/win32_files.h"

namespace corvane::platform {
namespace {

using testing::ReadBytes;
using TempFolder = testing::Win32TempFolder;
using testing::WriteBytes;

TEST(Win32Files, FolderAndFileTestsTellThemApart) {
  TempFolder temp;
  WriteBytes(temp / "file", "x");
  ASSERT_TRUE(CreateDir(temp / "folder"));
  EXPECT_FALSE(CreateDir(temp / "folder")) << "already there";
  EXPECT_FALSE(CreateDir(temp / "missing\\child")) << "one level only";

  EXPECT_TRUE(DirectoryExists(temp / "folder"));
  EXPECT_FALSE(FileExists(temp / "folder"));
  EXPECT_TRUE(FileExists(temp / "file"));
  EXPECT_FALSE(DirectoryExists(temp / "file"));
  EXPECT_FALSE(FileExists(temp / "nothing"));
  EXPECT_FALSE(DirectoryExists(temp / "nothing"));

  EXPECT_TRUE(DeleteFile(temp / "file"));
  EXPECT_FALSE(FileExists(temp / "file"));
  EXPECT_FALSE(DeleteFile(temp / "file"));
}

TEST(Win32Files, InstallCopyReplacesTheInstalledFileAndLeavesNoTemporary) {
  TempFolder temp;
  ASSERT_TRUE(CreateDir(temp / "install"));
  WriteBytes(temp / "staged.exe", "new product");
  WriteBytes(temp / "install\\corvane.exe", "old");

  EXPECT_TRUE(InstallFileCopy(temp / "staged.exe", temp / "install\\corvane.exe"));
  EXPECT_EQ(ReadBytes(temp / "install\\corvane.exe"), "new product");
  EXPECT_EQ(ReadBytes(temp / "staged.exe"), "new product") << "the staged copy stays";
  EXPECT_EQ(testing::CountEntries(temp / "install"), 1);

  EXPECT_TRUE(InstallFileCopy(temp / "staged.exe", temp / "install\\libmySQL.dll")) << "no file there yet";
  EXPECT_EQ(ReadBytes(temp / "install\\libmySQL.dll"), "new product");
}

TEST(Win32Files, FailedInstallCopyLeavesTheInstalledFileAsItWas) {
  TempFolder temp;
  ASSERT_TRUE(CreateDir(temp / "install"));
  WriteBytes(temp / "staged.exe", "new product");
  WriteBytes(temp / "install\\corvane.exe", "old");

  EXPECT_FALSE(InstallFileCopy(temp / "missing.exe", temp / "install\\corvane.exe"));
  EXPECT_FALSE(InstallFileCopy(temp / "install", temp / "install\\corvane.exe")) << "a folder as source";
  EXPECT_FALSE(InstallFileCopy(temp / "staged.exe", temp / "no-folder\\corvane.exe"));

  {
    // A running product holds its file open without letting others delete or replace it.
    HANDLE running = ::CreateFileA((temp / "install\\corvane.exe").c_str(), GENERIC_READ, FILE_SHARE_READ, nullptr,
                                   OPEN_EXISTING, FILE_ATTRIBUTE_NORMAL, nullptr);
    ASSERT_NE(running, INVALID_HANDLE_VALUE);
    EXPECT_FALSE(InstallFileCopy(temp / "staged.exe", temp / "install\\corvane.exe"));
    ::CloseHandle(running);
  }
  EXPECT_EQ(ReadBytes(temp / "install\\corvane.exe"), "old");
  EXPECT_EQ(testing::CountEntries(temp / "install"), 1) << "the temporary copy is removed";
}

TEST(Win32Files, SharedOpenRefusesWhatCannotBeWritten) {
  TempFolder temp;
  WriteBytes(temp / "plain", "123456789");
  WriteBytes(temp / "read-only", "123456789");
  ASSERT_TRUE(::SetFileAttributesA((temp / "read-only").c_str(), FILE_ATTRIBUTE_READONLY));

  File plain = File::OpenExistingShared(temp / "plain");
  ASSERT_TRUE(plain.IsOpen());
  EXPECT_EQ(plain.Size(), 9);
  {
    // Others may read and write the file meanwhile.
    HANDLE other = ::CreateFileA((temp / "plain").c_str(), GENERIC_READ | GENERIC_WRITE,
                                 FILE_SHARE_READ | FILE_SHARE_WRITE, nullptr, OPEN_EXISTING, FILE_ATTRIBUTE_NORMAL,
                                 nullptr);
    EXPECT_NE(other, INVALID_HANDLE_VALUE);
    ::CloseHandle(other);
  }
  char buffer[16] = {};
  std::uint32_t got = 0;
  ASSERT_TRUE(plain.Read(buffer, 16, got));
  EXPECT_EQ(std::string(buffer, got), "123456789");

  EXPECT_FALSE(File::OpenExistingShared(temp / "read-only").IsOpen());
  EXPECT_FALSE(File::OpenExistingShared(temp.Path()).IsOpen()) << "a folder";
  EXPECT_FALSE(File::OpenExistingShared(temp / "missing").IsOpen());
  EXPECT_FALSE(FileExists(temp / "missing")) << "never created";
}

TEST(Win32Files, ChecksumThroughTheSystemCalls) {
  TempFolder temp;
  WriteBytes(temp / "digits", "123456789");
  WriteBytes(temp / "empty", "");
  WriteBytes(temp / "read-only", "123456789");
  ::SetFileAttributesA((temp / "read-only").c_str(), FILE_ATTRIBUTE_READONLY);

  std::uint32_t checksum = 7;
  EXPECT_TRUE(support::FileCRC32(temp / "digits", checksum));
  EXPECT_EQ(checksum, 0xCBF43926u);
  EXPECT_TRUE(support::FileCRC32(temp / "empty", checksum));
  EXPECT_EQ(checksum, 0u);
  checksum = 7;
  EXPECT_FALSE(support::FileCRC32(temp / "read-only", checksum));
  EXPECT_FALSE(support::FileCRC32(temp.Path(), checksum));
  EXPECT_FALSE(support::FileCRC32(temp / "missing", checksum));
  EXPECT_EQ(checksum, 7u);
}

TEST(Win32Files, ExclusiveCreateCutsTheFileAndLocksOthersOut) {
  TempFolder temp;
  WriteBytes(temp / "staged", "earlier content");
  {
    File staged = File::CreateExclusive(temp / "staged");
    ASSERT_TRUE(staged.IsOpen());
    EXPECT_EQ(staged.Size(), 0);
    staged.WriteAll("abc", 3);
    HANDLE other = ::CreateFileA((temp / "staged").c_str(), GENERIC_READ, FILE_SHARE_READ | FILE_SHARE_WRITE, nullptr,
                                 OPEN_EXISTING, FILE_ATTRIBUTE_NORMAL, nullptr);
    EXPECT_EQ(other, INVALID_HANDLE_VALUE) << "no sharing while it is written";
    if (other != INVALID_HANDLE_VALUE) ::CloseHandle(other);
    EXPECT_TRUE(staged.Close());
  }
  EXPECT_EQ(ReadBytes(temp / "staged"), "abc");
}

// A resumed transfer appends to what an earlier start staged; a missing file is no file to go
// on from.
TEST(Win32Files, AppendGoesOnAfterTheStagedBytes) {
  TempFolder temp;
  WriteBytes(temp / "staged", "earlier ");
  {
    File staged = File::OpenToAppend(temp / "staged");
    ASSERT_TRUE(staged.IsOpen());
    staged.WriteAll("and later", 9);
    EXPECT_TRUE(staged.Close());
  }
  EXPECT_EQ(ReadBytes(temp / "staged"), "earlier and later");
  EXPECT_THROW(File::OpenToAppend(temp / "missing"), EFileCreateError);
}

// A second name for a file's bytes, as a local user may plant at a staged name: read as anyone's
// file, never as the launcher's own, never appended to. A folder is no file at all.
TEST(Win32Files, OnlyTheLaunchersOwnFilesAreReadOrAppendedTo) {
  TempFolder temp;
  WriteBytes(temp / "own", "staged bytes");
  WriteBytes(temp / "target", "outside content");
  ASSERT_TRUE(::CreateHardLinkA((temp / "hard-link").c_str(), (temp / "target").c_str(), nullptr));
  ASSERT_TRUE(::CreateDirectoryA((temp / "folder").c_str(), nullptr));
  struct Case {
    std::string path;
    bool read_by_anyone;
    bool read_as_own;
  } cases[] = {
      {temp / "own", true, true},
      {temp / "hard-link", true, false},
      {temp / "folder", false, false},
      {temp / "missing", false, false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.path);
    EXPECT_EQ(File::OpenForReading(c.path).IsOpen(), c.read_by_anyone);
    EXPECT_EQ(File::OpenForReading(c.path, FileOwner::kLauncher).IsOpen(), c.read_as_own);
    EXPECT_EQ(ReadWholeFile(c.path, 100).has_value(), c.read_by_anyone);
    if (c.read_as_own) {
      File::OpenToAppend(c.path).WriteAll("+", 1);
    } else {
      EXPECT_THROW(File::OpenToAppend(c.path), EFileCreateError);
    }
  }
  EXPECT_EQ(ReadBytes(temp / "own"), "staged bytes+");
  EXPECT_EQ(ReadBytes(temp / "target"), "outside content");
  EXPECT_EQ(ReadWholeFile(temp / "own", 12), std::nullopt) << "one byte over the cap";
}

// Only a file the open takes is ever too large: a second name or a folder is unreadable
// whatever its size, so that a caller never takes a refused entry for an oversized file.
TEST(Win32Files, WholeFileReadsSayWhyTheyGaveNothing) {
  TempFolder temp;
  WriteBytes(temp / "large", std::string(200, 'x'));
  WriteBytes(temp / "target", std::string(200, 'x'));
  ASSERT_TRUE(::CreateHardLinkA((temp / "hard-link").c_str(), (temp / "target").c_str(), nullptr));
  ASSERT_TRUE(::CreateDirectoryA((temp / "folder").c_str(), nullptr));
  struct Case {
    std::string path;
    FileOwner owner;
    ReadFailure expected;
  } cases[] = {
      {temp / "large", FileOwner::kAnyone, ReadFailure::kTooLarge},
      {temp / "large", FileOwner::kLauncher, ReadFailure::kTooLarge},
      {temp / "hard-link", FileOwner::kLauncher, ReadFailure::kUnreadable},
      {temp / "missing", FileOwner::kAnyone, ReadFailure::kUnreadable},
      {temp / "folder", FileOwner::kAnyone, ReadFailure::kUnreadable},
  };
  for (const Case& c : cases) {
    ReadFailure failure = c.expected == ReadFailure::kTooLarge ? ReadFailure::kUnreadable : ReadFailure::kTooLarge;
    EXPECT_EQ(ReadWholeFile(c.path, 100, c.owner, &failure), std::nullopt) << c.path;
    EXPECT_EQ(failure, c.expected) << c.path;
  }
}

TEST(Win32Files, ExclusiveCreateFailureNamesThePathAndTheReason) {
  TempFolder temp;
  const std::string path = temp / "no-folder\\corvane.exe";
  try {
    File::CreateExclusive(path);
    FAIL() << "no failure";
  } catch (const EFileCreateError& error) {
    const std::string text = error.what();
    EXPECT_EQ(text.rfind("Cannot create file \"" + path + "\". ", 0), 0u) << text;
    EXPECT_GT(text.size(), ("Cannot create file \"" + path + "\". ").size()) << "a reason follows";
  }
}

// Wine reports a host's symbolic link to a folder as a reparse point, as Windows does a
// junction or a folder's symbolic link; the test's setup makes them on the host side
// (CORVANE_HOST_LINKS names that folder): "outside" with a file, "folder-link" to it.
TEST(Win32Files, FolderLinksAreToldAndNeverWrittenThrough) {
  const char* host_links = std::getenv("CORVANE_HOST_LINKS");
  if (host_links == nullptr) GTEST_SKIP() << "needs the links made by its setup (platform.win32.host_links)";
  const std::string folder = host_links;
  const std::string link = folder + "\\folder-link";
  EXPECT_TRUE(IsLink(link));
  EXPECT_TRUE(DirectoryExists(link)) << "still a folder for every other test";
  EXPECT_FALSE(IsLink(folder + "\\outside"));
  EXPECT_FALSE(IsLink(folder + "\\outside\\kept"));
  EXPECT_FALSE(IsLink(folder + "\\missing"));
  EXPECT_THROW(File::CreateExclusive(link), EFileCreateError);
  EXPECT_THROW(File::OpenToAppend(link), EFileCreateError);
  EXPECT_FALSE(File::OpenForReading(link).IsOpen());
  ReadFailure failure = ReadFailure::kTooLarge;
  EXPECT_EQ(ReadWholeFile(link, 0, FileOwner::kAnyone, &failure), std::nullopt);
  EXPECT_EQ(failure, ReadFailure::kUnreadable) << "refused, whatever it names";
  EXPECT_FALSE(DeleteFile(link));
  EXPECT_TRUE(IsLink(link));
  EXPECT_EQ(ReadBytes(folder + "\\outside\\kept"), "outside");
}

}  // namespace
}  // namespace corvane::platform
