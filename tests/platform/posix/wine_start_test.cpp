// The product started for real: WinExec runs the demo product through the Wine found first on
// PATH (testbed/product/product.cmake puts this machine's loader there and makes the prefix),
// and the product notes the show state and folder it was started with.
#include <gtest/gtest.h>
#include <stdlib.h>
#include <unistd.h>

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

constexpr unsigned kStarted = 33;

// Wine names a Unix path on its drive Z:.
std::string WinePath(const fs::path& path) {
  std::string text = "Z:" + path.string();
  for (char& c : text) {
    if (c == '/') c = '\\';
  }
  return text;
}

class WineStartTest : public ::testing::Test {
 protected:
  void SetUp() override {
    const char* product = std::getenv("CORVANE_TEST_PRODUCT");
    ASSERT_NE(product, nullptr) << "CORVANE_TEST_PRODUCT names the demo product";
    char pattern[] = "/tmp/corvane-wine-start-XXXXXX";
    ASSERT_NE(::mkdtemp(pattern), nullptr);
    root_ = pattern;
    // An install folder with a blank in its name, as "Program Files" has.
    folder_ = root_ / "Corvane Install";
    fs::create_directories(folder_);
    product_ = folder_ / "corvane.exe";
    fs::copy_file(product, product_);
    note_ = folder_ / "corvane-started.txt";
  }
  void TearDown() override {
    std::error_code ignored;
    fs::remove_all(root_, ignored);
  }

  // What the product wrote, or empty text when it did not start within a minute.
  std::string WaitForNote() {
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(60);
    while (std::chrono::steady_clock::now() < deadline) {
      std::ifstream in(note_);
      std::stringstream text;
      text << in.rdbuf();
      // The product writes its one line in one call; a line without its end is still coming.
      if (text.str().find("\r\n") != std::string::npos) return text.str();
      std::this_thread::sleep_for(std::chrono::milliseconds(50));
    }
    return {};
  }

  fs::path root_;
  fs::path folder_;
  fs::path product_;
  fs::path note_;
};

TEST_F(WineStartTest, TheProductRunsInItsFolderWithTheShowStateWineHandsIt) {
  const struct {
    int show_state;
    int handed;  // what Wine's start command gives the program
  } cases[] = {
      {kShowMaximized, 3},  // SW_SHOWMAXIMIZED
      {kShowNormal, 1},     // SW_SHOWNORMAL
      {kShowMinNoActive, 2},  // start /min: SW_SHOWMINIMIZED
  };
  for (const auto& c : cases) {
    std::error_code ignored;
    fs::remove(note_, ignored);
    EXPECT_EQ(WinExec(product_.string(), c.show_state), kStarted) << c.show_state;
    const std::string note = WaitForNote();
    ASSERT_FALSE(note.empty()) << "the product did not start through Wine (show state " << c.show_state << ")";
    EXPECT_NE(note.find("show state " + std::to_string(c.handed) + ","), std::string::npos) << note;
    EXPECT_NE(note.find("folder \"" + WinePath(folder_) + "\""), std::string::npos) << note;
  }
}

}  // namespace
}  // namespace corvane::platform
