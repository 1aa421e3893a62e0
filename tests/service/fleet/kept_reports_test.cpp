// Reports kept for a later start: their slot files read whole, byte by byte and truncated; at
// most 16 kept, the oldest giving way; and nothing but the launcher's own file in a slot read.
#include "service/fleet/kept_reports.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <string>
#include <vector>

#include "tests/common/test_files.h"

namespace corvane::service::fleet {
namespace {

using corvane::testing::ReadWhole;
using corvane::testing::TempFolder;

// kBytes below spells this report out by hand, so a change to either one needs the same change to
// the other.
const KeptReport kReport{12, 1797600000, "i=AAECAwQFBgcICQoLDA0ODw&result=failed&ms=8123"};
const std::string kBytes =
    "corvane-report 1\nsequence 12\nat 1797600000\nfields i=AAECAwQFBgcICQoLDA0ODw&result=failed&ms=8123\n";

TEST(KeptReportFile, ReadsWhatItWrites) {
  EXPECT_EQ(FormatKeptReport(kReport), kBytes);
  EXPECT_EQ(ParseKeptReport(kBytes), kReport);
}

TEST(KeptReportFile, EveryShorterPieceIsRefused) {
  // The last cut, at size() - 1, drops only the closing line break, so even a text with all its
  // fields is refused without it.
  for (std::size_t length = 0; length < kBytes.size(); ++length) {
    EXPECT_EQ(ParseKeptReport(kBytes.substr(0, length)), std::nullopt) << length;
  }
}

TEST(KeptReportFile, RefusesWhatItWouldNotWrite) {
  // Two number rows fail for different reasons. 10000000000000000000 would still fit into 64 bits
  // unsigned, so it is its 20 digits that must be refused. 9223372036854775808 has only 19 digits
  // but is one more than a signed 64-bit time can hold, so a count of digits alone would let it
  // through.
  struct Row {
    const char* name;
    std::string bytes;
  } rows[] = {
      {"another header", "corvane-report 2\nsequence 1\nat 0\nfields x\n"},
      {"a sign", "corvane-report 1\nsequence -1\nat 0\nfields x\n"},
      {"no digits", "corvane-report 1\nsequence \nat 0\nfields x\n"},
      {"20 digits", "corvane-report 1\nsequence 10000000000000000000\nat 0\nfields x\n"},
      {"a time past 64 bits signed", "corvane-report 1\nsequence 1\nat 9223372036854775808\nfields x\n"},
      {"lines out of order", "corvane-report 1\nat 0\nsequence 1\nfields x\n"},
      {"no fields", "corvane-report 1\nsequence 1\nat 0\nfields \n"},
      {"a blank in the fields", "corvane-report 1\nsequence 1\nat 0\nfields a b\n"},
      {"a line after the fields", "corvane-report 1\nsequence 1\nat 0\nfields a\nb\n"},
      {"a byte past ASCII", "corvane-report 1\nsequence 1\nat 0\nfields \xE9\n"},
      {"over 1 KiB", "corvane-report 1\nsequence 1\nat 0\nfields " + std::string(1024, 'x') + "\n"},
  };
  for (const Row& row : rows) EXPECT_EQ(ParseKeptReport(row.bytes), std::nullopt) << row.name;
}

class KeptReportsTest : public ::testing::Test {
 protected:
  // Every field follows from the sequence, so reports with different numbers never compare equal:
  // 3 gives {3, 1797600003, "i=x&n=3"}. Time and sequence rise together, so these tests do not
  // tell which of them decides the order.
  KeptReport ReportNumber(std::uint64_t sequence) {
    return {sequence, 1797600000 + static_cast<std::int64_t>(sequence), "i=x&n=" + std::to_string(sequence)};
  }
  // Pads to two digits, as in report-02 and report-10. The names must be those KeptReports itself
  // uses, or the entries planted below would lie where it never looks.
  std::string Slot(int slot) { return folder_ / ((slot < 10 ? "report-0" : "report-") + std::to_string(slot)); }

  TempFolder folder_;
  // Must stay declared after folder_: members are initialized in the order of their declaration,
  // and this one needs the folder's path.
  KeptReports reports_{folder_.path().string(), "/"};
};

TEST_F(KeptReportsTest, KeptOldestFirstAndForgottenOnceTaken) {
  EXPECT_TRUE(reports_.Read().empty());
  EXPECT_EQ(reports_.NextSequence(), 1u);
  // Kept out of order on purpose, so that a Read giving them back in the order they were kept
  // would fail.
  for (const std::uint64_t sequence : {3, 1, 2}) ASSERT_TRUE(reports_.Keep(ReportNumber(sequence)));
  EXPECT_EQ(reports_.Read(), (std::vector<KeptReport>{ReportNumber(1), ReportNumber(2), ReportNumber(3)}));
  EXPECT_EQ(reports_.NextSequence(), 4u);
  reports_.Forget(ReportNumber(2));
  EXPECT_EQ(reports_.Read(), (std::vector<KeptReport>{ReportNumber(1), ReportNumber(3)}));
}

TEST_F(KeptReportsTest, TheOldestGivesWayPastSixteen) {
  // Keeps 18 reports where 16 fit, so 1 and 2 give way and 3 to 18 remain.
  for (std::uint64_t sequence = 1; sequence <= kMostKeptReports + 2; ++sequence) {
    ASSERT_TRUE(reports_.Keep(ReportNumber(sequence)));
  }
  const std::vector<KeptReport> kept = reports_.Read();
  ASSERT_EQ(kept.size(), kMostKeptReports);
  EXPECT_EQ(kept.front(), ReportNumber(3));
  EXPECT_EQ(kept.back(), ReportNumber(kMostKeptReports + 2));
  // With the highest sequence so far, this report would have pushed out report 3 had room been
  // made before its size was checked.
  EXPECT_FALSE(reports_.Keep({99, 0, std::string(kLargestKeptReport, 'x')})) << "too large to keep";
  EXPECT_EQ(reports_.Read(), kept) << "and nothing gave way for it";
}

// Anything but a kept report of the launcher's own in a slot is removed, the name itself, and
// never read or sent: what it names or shares stays as it was.
TEST_F(KeptReportsTest, NothingButTheLaunchersOwnFileIsRead) {
  TempFolder outside;
  // The target is a well-formed report, so a Read that followed either link would return report 7;
  // its content alone gives no ground to refuse it.
  const std::string target = outside.Write("target", FormatKeptReport(ReportNumber(7)));
  std::filesystem::create_hard_link(target, Slot(0));
  std::error_code unsupported;  // Wine makes no symbolic links
  // Where the link cannot be made, the error is dropped, slot 1 stays empty and the remaining
  // checks still hold.
  std::filesystem::create_symlink(target, Slot(1), unsupported);
  corvane::testing::WriteFile(Slot(2), "not a report");
  ASSERT_TRUE(reports_.Keep(ReportNumber(1)));
  EXPECT_EQ(reports_.Read(), std::vector<KeptReport>{ReportNumber(1)});
  EXPECT_EQ(ReadWhole(target), FormatKeptReport(ReportNumber(7)));
  // The hard link had raised the count to 2; back at 1, slot 0's name no longer leads to the
  // target.
  EXPECT_EQ(std::filesystem::hard_link_count(target), 1u);
  EXPECT_FALSE(std::filesystem::exists(Slot(2)));
}

}  // namespace
}  // namespace corvane::service::fleet
