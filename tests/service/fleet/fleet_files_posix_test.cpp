// What someone else may plant at the names a launcher with fleet reports keeps its files under,
// on POSIX: a pipe, a link or another user's file at the install id's name or at a kept report's
// slot is removed or replaced, never read, written through or waited on.
#include <gtest/gtest.h>

#include <filesystem>

#include "service/fleet/install_id.h"
#include "service/fleet/kept_reports.h"
#include "tests/common/planted_entries.h"

namespace corvane::service::fleet {
namespace {

using corvane::testing::InChild;
using corvane::testing::PlantedEntries;
using corvane::testing::ReadWhole;

const KeptReport kReport{1, 1797600000, "i=x&n=1"};
// What the planted entries hold, or name: a kept report too, which must never be read as one.
const KeptReport kPlanted{7, 1797600007, "i=y&n=7"};

TEST(FleetFilesPlanted, AnInstallIdIsMadeInPlaceOfEachNeverThroughIt) {
  PlantedEntries planted(FormatKeptReport(kPlanted));
  for (const std::string& path : {planted.pipe, planted.symbolic_link, planted.foreign}) {
    SCOPED_TRACE(path);
    EXPECT_EQ(InChild([&] { return KeptInstallId(path).has_value(); }), "true");
    EXPECT_TRUE(IsInstallId(ReadWhole(path)));
    EXPECT_TRUE(std::filesystem::is_regular_file(std::filesystem::symlink_status(path)));
  }
  EXPECT_EQ(ReadWhole(planted.target), FormatKeptReport(kPlanted)) << "the file elsewhere is untouched";
}

TEST(FleetFilesPlanted, AKeptReportSlotHoldingAnyOfThemIsNeverRead) {
  PlantedEntries planted(FormatKeptReport(kPlanted));
  const std::string folder = planted.folder.path().string();
  // Each planted entry at a slot's name of its own.
  std::filesystem::rename(planted.pipe, folder + "/report-00");
  std::filesystem::rename(planted.symbolic_link, folder + "/report-01");
  std::filesystem::rename(planted.foreign, folder + "/report-02");
  const KeptReports reports(folder, "/");
  EXPECT_EQ(InChild([&] { return reports.Read().empty(); }), "true");
  EXPECT_EQ(InChild([&] { return reports.Keep(kReport); }), "true");
  EXPECT_EQ(reports.Read(), std::vector<KeptReport>{kReport});
  EXPECT_EQ(ReadWhole(planted.target), FormatKeptReport(kPlanted)) << "the file elsewhere is untouched";
}

}  // namespace
}  // namespace corvane::service::fleet
