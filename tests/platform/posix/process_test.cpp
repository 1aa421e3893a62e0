#include <fcntl.h>
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>
#include <thread>

#include "platform/process.h"

namespace corvane::platform {
namespace {

namespace fs = std::filesystem;

// The exact result expected for each successful start; the failures tested below give 2 or 11.
constexpr unsigned kStarted = 33;

// A scratch folder with programs that report what they saw into a marker file.
class WinExecTest : public ::testing::Test {
 protected:
  void SetUp() override {
    // mkdtemp writes the chosen name over the X characters, so this must be a writable array and
    // not a pointer to a literal.
    char pattern[] = "/tmp/corvane-winexec-XXXXXX";
    ASSERT_NE(::mkdtemp(pattern), nullptr);
    dir_ = pattern;
    marker_ = dir_ / "marker";
    saved_path_ = std::getenv("PATH") ? std::getenv("PATH") : "";
  }
  void TearDown() override {
    ::setenv("PATH", saved_path_.c_str(), 1);
    // The overload with an error code does not throw, so a failed clean-up does not fail the test.
    std::error_code ignored;
    fs::remove_all(dir_, ignored);
  }

  // The stream is a temporary that closes at the end of its statement. The content is therefore
  // complete before the mode is set, and the file is no longer open for writing when it is run,
  // which Linux would refuse with ETXTBSY.
  fs::path WriteFile(const fs::path& path, const std::string& content, fs::perms mode) {
    fs::create_directories(path.parent_path());
    std::ofstream(path, std::ios::binary) << content;
    fs::permissions(path, mode);
    return path;
  }

  // A shell program that writes its arguments, session, standard input and open descriptors
  // to the marker file, in one rename so that a reader never sees half of it.
  fs::path WriteReporter(const fs::path& path) {
    // Field 6 of /proc/PID/stat is the session id. tr turns the line breaks of ls into blanks, so
    // each descriptor number is followed by one, which the search for " 77 " relies on.
    return WriteFile(path,
                     "#!/bin/sh\n"
                     "{ echo \"args:$*\"; echo \"sid:$(cut -d' ' -f6 /proc/$$/stat)\";"
                     " echo \"stdin:$(readlink /proc/$$/fd/0)\"; echo \"fds:$(ls /proc/$$/fd | tr '\\n' ' ')\"; }"
                     " > '" + marker_.string() + ".tmp' && mv '" + marker_.string() + ".tmp' '" + marker_.string() +
                         "'\n",
                     fs::perms::owner_all);
  }

  // What the started program reported, or empty text when it did not within a few seconds.
  std::string WaitForMarker() {
    // The steady clock keeps the limit right even if the system time is changed meanwhile.
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(10);
    while (std::chrono::steady_clock::now() < deadline) {
      // The marker appears by a rename, so once it opens its text is complete and can be returned
      // at once.
      std::ifstream in(marker_);
      if (in) {
        std::stringstream text;
        text << in.rdbuf();
        return text.str();
      }
      std::this_thread::sleep_for(std::chrono::milliseconds(20));
    }
    return {};
  }

  // Owned by the test: everything below it is deleted in TearDown, the marker included.
  fs::path dir_;
  fs::path marker_;
  std::string saved_path_;
};

TEST_F(WinExecTest, StartsAProgramDetachedFromTheLauncher) {
  const fs::path program = WriteReporter(dir_ / "product.sh");
  // A descriptor the launcher holds open without close-on-exec must not reach the product.
  const int leaked = ::open("/dev/null", O_RDONLY);
  ASSERT_GE(leaked, 0);
  // Descriptor 77 is a fixed number to look for in the report, and a descriptor made by dup2 never
  // has close-on-exec set.
  ASSERT_EQ(::dup2(leaked, 77), 77);
  const unsigned result = WinExec(program.string(), kShowMaximized);
  ::close(77);
  ::close(leaked);
  EXPECT_EQ(result, kStarted);

  const std::string report = WaitForMarker();
  ASSERT_FALSE(report.empty()) << "the program did not run";
  EXPECT_NE(report.find("args:\n"), std::string::npos) << report;
  // The line break in the search text makes the whole number count: without it session 12 would
  // also match 123.
  EXPECT_EQ(report.find("sid:" + std::to_string(::getsid(0)) + "\n"), std::string::npos) << report;
  EXPECT_NE(report.find("stdin:/dev/null"), std::string::npos) << report;
  // The blanks on both sides keep 177 or 770 from matching.
  EXPECT_EQ(report.find(" 77 "), std::string::npos) << report;
  // The intermediate child has been reaped and the product is not the launcher's child.
  errno = 0;
  // With WNOHANG a child still running would give 0 and a finished one its process id. Only a
  // process without any children gets -1 with ECHILD.
  EXPECT_EQ(::waitpid(-1, nullptr, WNOHANG), -1);
  EXPECT_EQ(errno, ECHILD);
}

// Backslashes or an .exe ending alone do not call for quotes, and quotes are put around the whole
// path, not around the part with the blank.
TEST(CommandLineOf, QuotesOnlyAPathWithABlankOrATab) {
  const std::pair<const char*, const char*> rows[] = {
      {"c:\\corvane\\corvane.exe", "c:\\corvane\\corvane.exe"},
      {"/opt/corvane/corvane.exe", "/opt/corvane/corvane.exe"},
      {"c:\\Corvane Sistemas\\corvane.exe", "\"c:\\Corvane Sistemas\\corvane.exe\""},
      {"/opt/corvane\tsistemas/corvane.exe", "\"/opt/corvane\tsistemas/corvane.exe\""},
  };
  for (const auto& [path, line] : rows) EXPECT_EQ(CommandLineOf(path), line) << path;
}

// The path has blanks in both the folder and the file name. Empty arguments in the report show
// that nothing after a blank was split off.
TEST_F(WinExecTest, AWholeCommandLineNamingAFileNeedsNoQuotes) {
  const fs::path program = WriteReporter(dir_ / "install folder" / "my product");
  EXPECT_EQ(WinExec(program.string(), kShowMaximized), kStarted);
  EXPECT_NE(WaitForMarker().find("args:\n"), std::string::npos);
}

TEST_F(WinExecTest, AQuotedPathWithBlanksIsOneProgram) {
  const fs::path program = WriteReporter(dir_ / "install folder" / "my product");
  // Would run and report arguments if the path were cut at its first blank, so the search for
  // "args:\n" would fail.
  WriteReporter(dir_ / "install");  // what the first word alone would name
  EXPECT_EQ(WinExec(CommandLineOf(program.string()), kShowMaximized), kStarted);
  EXPECT_NE(WaitForMarker().find("args:\n"), std::string::npos);
}

// The quotes group the words and are not passed on: the script reports -x two words without them.
TEST_F(WinExecTest, OtherwiseTheFirstWordIsTheProgramAndTheRestItsArguments) {
  const fs::path program = WriteReporter(dir_ / "product.sh");
  EXPECT_EQ(WinExec(program.string() + " -x \"two words\"", kShowNormal), kStarted);
  EXPECT_NE(WaitForMarker().find("args:-x two words\n"), std::string::npos);
}

TEST_F(WinExecTest, AWindowsImageRunsThroughWineFromPath) {
  // Put first on PATH, so this script is found before an installed wine; /usr/bin and /bin stay on
  // it because the script calls mv.
  const fs::path bin = dir_ / "bin";
  WriteFile(bin / "wine",
            "#!/bin/sh\necho \"wine:$*\" > '" + marker_.string() + ".tmp' && mv '" + marker_.string() + ".tmp' '" +
                marker_.string() + "'\n",
            fs::perms::owner_all);
  // The length is given because the content holds zero bytes, and the string would otherwise end
  // at the first one.
  const fs::path image = WriteFile(dir_ / "corvane.exe", std::string("MZ\x90\0\3\0\0\0", 8), fs::perms::owner_all);
  ::setenv("PATH", (bin.string() + ":/usr/bin:/bin").c_str(), 1);
  // The show state travels through wine's start command.
  const struct {
    int show_state;
    std::string wine_args;
  } cases[] = {
      {kShowMaximized, "start /max /unix " + image.string()},
      {kShowMinNoActive, "start /min /unix " + image.string()},
      {kShowNormal, "start /unix " + image.string()},
  };
  for (const auto& c : cases) {
    std::error_code ignored;
    // Without this the wait would return the report of the previous row at once.
    fs::remove(marker_, ignored);
    EXPECT_EQ(WinExec(image.string(), c.show_state), kStarted);
    // Compares the whole text, so an extra or missing wine argument fails too; kShowNormal adds no
    // switch.
    EXPECT_EQ(WaitForMarker(), "wine:" + c.wine_args + "\n") << c.show_state;
  }
}

// A path that does not exist gives 2, and one that exists but cannot be run gives 11.
TEST_F(WinExecTest, ReportsWhatCouldNotBeStarted) {
  const fs::path image = WriteFile(dir_ / "corvane.exe", "MZ", fs::perms::owner_all);
  const fs::path not_executable = WriteFile(dir_ / "notes.txt", "just text\n", fs::perms::owner_read);
  // The script exists and is executable, but the interpreter on its first line does not, so it
  // counts as not found: 2, not 11.
  const fs::path no_interpreter = WriteFile(dir_ / "broken.sh", "#!/nonexistent/shell\n", fs::perms::owner_all);
  ::setenv("PATH", dir_.string().c_str(), 1);  // no wine here
  struct Case {
    std::string command_line;
    unsigned expected;
  } cases[] = {
      {(dir_ / "missing.exe").string(), 2},
      {"", 2},
      {dir_.string(), 11},  // a folder
      {image.string(), 11},
      {not_executable.string(), 11},
      {no_interpreter.string(), 2},
  };
  for (const Case& c : cases) EXPECT_EQ(WinExec(c.command_line, kShowMaximized), c.expected) << c.command_line;
  EXPECT_FALSE(fs::exists(marker_));
}

TEST(ExecutablePath, IsTheRunningProgram) {
  const std::string path = ExecutablePath();
  // The expected name is that of the test program itself, so renaming its build target means
  // changing it here.
  EXPECT_EQ(fs::path(path).filename(), "platform_posix_tests");
  // Compares the files behind the two paths, not their spelling, and follows the /proc link to the
  // program.
  EXPECT_TRUE(fs::equivalent(path, "/proc/self/exe"));
}

// The test runs as whoever started it, root included: root is no more than its caller. (The
// launcher given a capability and run by another user is tests/e2e/privileged_caller_test.py.)
TEST(RunsAboveItsCaller, NotForAProgramRunByItsCaller) { EXPECT_FALSE(RunsAboveItsCaller()); }

}  // namespace
}  // namespace corvane::platform
