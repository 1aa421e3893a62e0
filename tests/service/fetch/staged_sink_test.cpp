// The staged file every source's body goes to: blocks and the progress counts they bring, the
// cap, going on after staged bytes, and what a failure leaves.
#include "service/fetch/staged_sink.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "platform/errors.h"
#include "tests/common/test_files.h"

namespace corvane::service {
namespace {

using testing::TempFolder;

// Letters repeat every 23 bytes, and 23 does not divide a block of 32768, so a block that is lost,
// doubled or out of order shows in a comparison.
std::string Bytes(std::size_t length, char first = 'a') {
  std::string bytes(length, '\0');
  for (std::size_t i = 0; i < length; ++i) bytes[i] = static_cast<char>(first + i % 23);
  return bytes;
}

// A file that can't be read comes back as twelve characters of text, so the row that expects an
// empty file fails if none was created.
std::string ReadBack(const std::string& path) {
  const std::optional<std::string> bytes = platform::ReadWholeFile(path, 1 << 24);
  return bytes.value_or("<unreadable>");
}

// Here kept counts bytes of the pieces only; what was staged beforehand must survive in front of
// them in every row.
struct SinkRow {
  const char* name;
  std::string staged;  // already there; appended to when not empty
  std::vector<std::size_t> pieces;
  std::int64_t largest = kLargestFile;
  bool fails = false;  // ends with a failure (Keep) rather than Finish
  bool keep_every_byte = false;  // a fetch a later start may go on from
  std::vector<std::int32_t> work;
  std::size_t kept;  // bytes of the pieces in the file afterwards
};

TEST(StagedSink, BlocksProgressCapAndWhatAFailureLeaves) {
  const std::size_t block = kFileBlock;
  // Blocks are counted from where the pieces start, not from the file's start. With 1000 bytes
  // staged, pieces of 31768 and 32768 bring one step at 1000 + 32768 = 33768; the file ends at
  // 65536, short of the second step at 66536.
  const SinkRow rows[] = {
      {"nothing", "", {}, kLargestFile, false, false, {}, 0},
      {"under a block: no progress", "", {100, 200}, kLargestFile, false, false, {}, 300},
      {"three and a half blocks in odd pieces", "", {block - 1, 2, block * 2, block / 2 - 1}, kLargestFile, false,
       false, {32768, 65536, 98304}, block * 3 + block / 2},
      {"after staged bytes the counts go on from them", std::string(1000, 's'), {block - 1000, block}, kLargestFile,
       false, false, {33768}, block * 2 - 1000},
      {"exactly the cap", "", {block, 10}, static_cast<std::int64_t>(block) + 10, false, false, {32768}, block + 10},
      {"one byte past the cap: the whole blocks before it kept", "", {block, 11}, static_cast<std::int64_t>(block) + 10,
       true, false, {32768}, block},
      {"a failure keeps whole blocks only", "", {block + 5}, kLargestFile, true, false, {32768}, block},
      {"one a later start may go on from keeps every byte", "", {block + 5}, kLargestFile, true, true, {32768},
       block + 5},
      {"and never one past the cap", "", {block, 11}, static_cast<std::int64_t>(block) + 10, true, true, {32768},
       block + 10},
  };
  for (const SinkRow& row : rows) {
    SCOPED_TRACE(row.name);
    TempFolder folder;
    const std::string path = folder / "corvane.exe";
    if (!row.staged.empty()) folder.Write("corvane.exe", row.staged);
    std::vector<std::int32_t> work;
    std::string sent;
    bool failed = false;
    {
      // The sink lives in a scope of its own, so it is destroyed before the file is read back.
      StagedSink sink(path, row.staged.size(), row.largest,
                      [&work](TWorkMode, std::int32_t count) { work.push_back(count); }, row.keep_every_byte);
      try {
        for (std::size_t piece : row.pieces) {
          const std::string bytes = Bytes(piece, static_cast<char>('a' + sent.size() % 7));
          // Recorded before Add, because a piece that raises may still be kept in part: past the
          // cap with every byte kept, 10 of the last 11 bytes are expected.
          sent += bytes;
          sink.Add(bytes);
        }
        // Reached only when each Add succeeded; the rows past the cap have already left through
        // Add's own failure.
        if (row.fails) throw EReadTimeout();
        sink.Finish();
      } catch (const Exception&) {
        failed = true;
        sink.Keep();
      }
    }
    EXPECT_EQ(failed, row.fails);
    EXPECT_EQ(work, row.work);
    // Compared by length first: a mismatch of 64 KiB of text helps no one.
    const std::string expected = row.staged + sent.substr(0, row.kept);
    const std::string staged = ReadBack(path);
    EXPECT_EQ(staged.size(), expected.size());
    EXPECT_TRUE(staged == expected);
  }
}

TEST(StagedSink, OverTheCapRaisesTheOneMessage) {
  TempFolder folder;
  StagedSink sink(folder / "f.bin", 0, 4096, nullptr);
  try {
    // 4097 bytes are less than one block, so the cap has to be checked as bytes arrive and not
    // when a block fills.
    sink.Add(Bytes(4097));
    FAIL() << "no failure";
  } catch (const Exception& failure) {
    EXPECT_EQ(std::string(failure.what()), "Data longer than 4096 bytes, the most a file may hold");
  }
}

TEST(StagedSink, AFileOfAnotherLinkIsNeverAppendedTo) {
  TempFolder folder;
  const std::string elsewhere = folder.Write("elsewhere", "kept as it is");
  const std::string staged = folder / "staged";
  std::error_code error;
  std::filesystem::create_hard_link(elsewhere, staged, error);
  if (error) GTEST_SKIP() << "no hard links here";
  // 13 is the exact length of the text, so the size agrees and the second link is what makes the
  // constructor refuse.
  EXPECT_THROW(StagedSink(staged, 13, kLargestFile, nullptr), EFileCreateError);
  // Both names share one content, so anything written through the staged name would show here.
  EXPECT_EQ(ReadBack(elsewhere), "kept as it is");
}

}  // namespace
}  // namespace corvane::service
