// What only Windows shows of the file layer: a running product's file, the sharing of the
// checksum's open and of the staged file's exclusive creation, the checksum through the
// system calls, and reparse points. The contract both systems keep is in
// ../filesystem_contract_test.cpp.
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

// A running product holds its file open without letting others delete or replace it: the
// install fails and leaves it as it was.
TEST(Win32Files, InstallCopyOverARunningProductFailsAndLeavesIt) {
  TempFolder temp;
  ASSERT_TRUE(CreateDir(temp / "install"));
  WriteBytes(temp / "staged.exe", "new product");
  WriteBytes(temp / "install\\corvane.exe", "old");
  HANDLE running = ::CreateFileA((temp / "install\\corvane.exe").c_str(), GENERIC_READ, FILE_SHARE_READ, nullptr,
                                 OPEN_EXISTING, FILE_ATTRIBUTE_NORMAL, nullptr);
  ASSERT_NE(running, INVALID_HANDLE_VALUE);
  EXPECT_FALSE(InstallFileCopy(temp / "staged.exe", temp / "install\\corvane.exe"));
  ::CloseHandle(running);
  EXPECT_EQ(ReadBytes(temp / "install\\corvane.exe"), "old");
  EXPECT_EQ(testing::CountEntries(temp / "install"), 1) << "the temporary copy is removed";
}

// The checksum's open lets others read and write the file meanwhile.
TEST(Win32Files, SharedOpenLetsOthersReadAndWrite) {
  TempFolder temp;
  WriteBytes(temp / "plain", "123456789");
  File plain = File::OpenExistingShared(temp / "plain");
  ASSERT_TRUE(plain.IsOpen());
  HANDLE other = ::CreateFileA((temp / "plain").c_str(), GENERIC_READ | GENERIC_WRITE,
                               FILE_SHARE_READ | FILE_SHARE_WRITE, nullptr, OPEN_EXISTING, FILE_ATTRIBUTE_NORMAL,
                               nullptr);
  EXPECT_NE(other, INVALID_HANDLE_VALUE);
  if (other != INVALID_HANDLE_VALUE) ::CloseHandle(other);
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

// A second name for another file's bytes (CreateHardLinkW) at a staged name: anyone's checksum
// reads it, the launcher's own checksum refuses it and leaves the output as it was. Wine shows a
// host's symbolic link to a file as the file itself, so only the second name is made here.
TEST(Win32Files, ChecksumAsTheLaunchersOwnRefusesASecondName) {
  TempFolder temp;
  WriteBytes(temp / "outside", "123456789");
  WriteBytes(temp / "own", "123456789");
  const auto wide = [](const std::string& ascii) { return std::wstring(ascii.begin(), ascii.end()); };
  ASSERT_TRUE(::CreateHardLinkW(wide(temp / "staged").c_str(), wide(temp / "outside").c_str(), nullptr));
  std::uint32_t checksum = 7;
  EXPECT_TRUE(support::FileCRC32(temp / "staged", checksum));
  EXPECT_EQ(checksum, 0xCBF43926u);
  checksum = 7;
  EXPECT_FALSE(support::FileCRC32(temp / "staged", checksum, FileOwner::kLauncher));
  EXPECT_FALSE(support::FileCRC32(temp / "outside", checksum, FileOwner::kLauncher)) << "its first name";
  EXPECT_EQ(checksum, 7u);
  EXPECT_TRUE(support::FileCRC32(temp / "own", checksum, FileOwner::kLauncher));
  EXPECT_EQ(checksum, 0xCBF43926u);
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
