// The FTP password setting file: where the password comes from and which files are refused.
#include "service/ftp/password_setting.h"

#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <string>

#include "tests/common/test_files.h"
#include "platform/errors.h"

namespace corvane::service {
namespace {

using testing::TempFolder;
using testing::WriteFile;

// Writes small settings files and checks which password ReadFtpPassword returns, or that it throws
// with a message naming the file. Settings puts each content at the same path in the test's
// folder, replacing the row before, and sets the mode with chmod so that the umask has no say in
// it. Rows therefore have to run one after another, each read before the next is written.
std::string Settings(const TempFolder& dir, const std::string& content, mode_t mode) {
  const std::string path = dir / "ftp.conf";
  WriteFile(path, content);
  ::chmod(path.c_str(), mode);
  return path;
}

// The first password line wins and other lines are passed over. The line end is dropped, CR
// included, but blanks around the value belong to the password.
TEST(FtpPasswordSetting, ReadsThePasswordLine) {
  TempFolder dir;
  struct Row {
    const char* content;
    const char* password;
  } rows[] = {
      {"password=ab123456\n", "ab123456"},
      {"password=ab123456\r\n", "ab123456"},
      {"password=ab123456", "ab123456"},
      {"# deployment settings\nuser=x\npassword=cd654321\npassword=other\n", "cd654321"},
      {"password= spaced \n", " spaced "},
  };
  for (const Row& row : rows) {
    EXPECT_EQ(ReadFtpPassword(Settings(dir, row.content, 0600)), row.password) << row.content;
  }
  // Read-only for the owner is enough. This comes last because the file can then no longer be
  // opened for writing by an ordinary user.
  EXPECT_EQ(ReadFtpPassword(Settings(dir, "password=ab123456\n", 0400)), "ab123456");
}

// One read bit for group or others is enough for a refusal, even with a valid password line. The
// key must start its line, and an empty value counts as no line at all.
TEST(FtpPasswordSetting, RefusalsNameTheFileNeverThePassword) {
  TempFolder dir;
  struct Row {
    const char* name;
    const char* content;
    mode_t mode;
    const char* reason;
  } rows[] = {
      {"group_readable", "password=ab123456\n", 0640, "may be read by other users"},
      {"world_readable", "password=ab123456\n", 0604, "may be read by other users"},
      {"no_line", "passwd=ab123456\n", 0600, "has no \"password=\" line"},
      {"empty_value", "password=\n", 0600, "has no \"password=\" line"},
      {"indented_key", " password=ab123456\n", 0600, "has no \"password=\" line"},
  };
  for (const Row& row : rows) {
    SCOPED_TRACE(row.name);
    const std::string path = Settings(dir, row.content, row.mode);
    try {
      ReadFtpPassword(path);
      ADD_FAILURE() << "no failure";
    } catch (const Exception& error) {
      const std::string message = error.what();
      EXPECT_NE(message.find(path), std::string::npos) << message;
      EXPECT_NE(message.find(row.reason), std::string::npos) << message;
      EXPECT_EQ(message.find("ab123456"), std::string::npos) << message;
    }
  }
  try {
    ReadFtpPassword(dir / "missing.conf");
    ADD_FAILURE() << "no failure";
  } catch (const Exception& error) {
    // The closing quote and the message text are joined to the path, so a single search checks
    // that they follow it directly.
    EXPECT_NE(std::string(error.what()).find(dir / "missing.conf\" cannot be read"),
              std::string::npos);
  }
}

// The file itself or nothing: a link at its name is not read, whatever it names, nor is a
// folder or a file far larger than any settings file.
TEST(FtpPasswordSetting, OnlyTheFileItselfIsRead) {
  TempFolder dir;
  const std::string target = Settings(dir, "password=ab123456\n", 0600);
  const std::string link = dir / "link.conf";
  // This must stop the test: a missing link would give the same "cannot be read" message, and its
  // row would pass without testing links.
  ASSERT_EQ(::symlink(target.c_str(), link.c_str()), 0);
  const std::string oversized = dir / "oversized.conf";
  // The file starts with a valid line and gets mode 0600 below, so only its size, 18 + 65536
  // bytes, can be the reason for the refusal.
  WriteFile(oversized, "password=ab123456\n" + std::string(65536, '#'));
  ::chmod(oversized.c_str(), 0600);
  for (const std::string& path : {link, oversized, dir.path().string()}) {
    SCOPED_TRACE(path);
    try {
      ReadFtpPassword(path);
      ADD_FAILURE() << "no failure";
    } catch (const Exception& error) {
      EXPECT_NE(std::string(error.what()).find(path + "\" cannot be read"), std::string::npos) << error.what();
    }
  }
}

}  // namespace
}  // namespace corvane::service
