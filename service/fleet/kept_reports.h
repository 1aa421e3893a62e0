// Reports of starts that the service did not take (no 204), kept in the staging folder to be
// sent at a later start with their age. At most kMostKeptReports are kept, each in a slot file
// of its own (report-00 to report-15) of at most kLargestKeptReport bytes; the oldest gives way
// to a new one. A slot is read only as the launcher's own file (platform::FileOwner::kLauncher):
// anything else there, and anything that does not read as a kept report, is removed (the name,
// never what a link names) and never sent.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace corvane::service::fleet {

inline constexpr std::size_t kMostKeptReports = 16;
inline constexpr std::size_t kLargestKeptReport = 1024;

struct KeptReport {
  std::uint64_t sequence = 0;  // higher: kept later
  std::int64_t at = 0;         // when the start it reports ended, in seconds since 1970 (UTC)
  std::string fields;          // ReportFields, without age

  bool operator==(const KeptReport&) const = default;
};

// The slot file's bytes: "corvane-report 1\nsequence N\nat T\nfields F\n". Pure.
std::string FormatKeptReport(const KeptReport& report);
// The report a slot file holds; nothing for any other bytes (at most kLargestKeptReport, the
// fields printable ASCII without blanks, the numbers decimal). Pure.
std::optional<KeptReport> ParseKeptReport(std::string_view bytes);

class KeptReports {
 public:
  // folder: the staging folder; separator: the deployment's path separator.
  KeptReports(std::string folder, std::string separator);

  // Every report kept, oldest first.
  std::vector<KeptReport> Read() const;
  // Keeps report in a free slot, or in the oldest one's place when none is free; false when it
  // could not be written (or is too large), and then nothing else changed.
  bool Keep(const KeptReport& report) const;
  // Removes a report once the service took it.
  void Forget(const KeptReport& report) const;
  // The sequence a new report takes: one past the highest kept.
  std::uint64_t NextSequence() const;

 private:
  std::string SlotPath(std::size_t slot) const;
  // The report in slot, removing whatever stands there that is none.
  std::optional<KeptReport> ReadSlot(std::size_t slot) const;

  std::string folder_;
  std::string separator_;
};

}  // namespace corvane::service::fleet
