#include "service/fleet/kept_reports.h"

#include <algorithm>

#include "platform/filesystem.h"

namespace corvane::service::fleet {
namespace {

constexpr std::string_view kHeader = "corvane-report 1\n";

// The decimal digits of a line "<name> <digits>\n" at the front of text, moving past it.
std::optional<std::uint64_t> TakeNumberLine(std::string_view& text, std::string_view name) {
  if (text.substr(0, name.size() + 1) != std::string(name) + " ") return std::nullopt;
  text.remove_prefix(name.size() + 1);
  const std::size_t end = text.find('\n');
  if (end == 0 || end == std::string_view::npos || end > 19) return std::nullopt;
  std::uint64_t value = 0;
  for (const char c : text.substr(0, end)) {
    if (c < '0' || c > '9') return std::nullopt;
    value = value * 10 + static_cast<std::uint64_t>(c - '0');
  }
  text.remove_prefix(end + 1);
  return value;
}

}  // namespace

std::string FormatKeptReport(const KeptReport& report) {
  return std::string(kHeader) + "sequence " + std::to_string(report.sequence) + "\nat " +
         std::to_string(report.at < 0 ? 0 : report.at) + "\nfields " + report.fields + "\n";
}

std::optional<KeptReport> ParseKeptReport(std::string_view bytes) {
  if (bytes.size() > kLargestKeptReport || bytes.substr(0, kHeader.size()) != kHeader) return std::nullopt;
  bytes.remove_prefix(kHeader.size());
  const std::optional<std::uint64_t> sequence = TakeNumberLine(bytes, "sequence");
  const std::optional<std::uint64_t> at = sequence ? TakeNumberLine(bytes, "at") : std::nullopt;
  constexpr std::string_view kFields = "fields ";
  if (!at || *at > static_cast<std::uint64_t>(INT64_MAX) || bytes.substr(0, kFields.size()) != kFields ||
      bytes.empty() || bytes.back() != '\n') {
    return std::nullopt;
  }
  const std::string_view fields = bytes.substr(kFields.size(), bytes.size() - kFields.size() - 1);
  if (fields.empty()) return std::nullopt;
  for (const char c : fields) {
    if (c <= ' ' || c > '~') return std::nullopt;
  }
  return KeptReport{*sequence, static_cast<std::int64_t>(*at), std::string(fields)};
}

KeptReports::KeptReports(std::string folder, std::string separator)
    : folder_(std::move(folder)), separator_(std::move(separator)) {}

std::string KeptReports::SlotPath(std::size_t slot) const {
  return folder_ + separator_ + "report-" + (slot < 10 ? "0" : "") + std::to_string(slot);
}

std::optional<KeptReport> KeptReports::ReadSlot(std::size_t slot) const {
  const std::string path = SlotPath(slot);
  if (!platform::FileExists(path) && !platform::IsLink(path)) return std::nullopt;
  const std::optional<std::string> bytes =
      platform::ReadWholeFile(path, kLargestKeptReport, platform::FileOwner::kLauncher);
  std::optional<KeptReport> report = bytes ? ParseKeptReport(*bytes) : std::nullopt;
  if (!report) platform::DeleteFile(path);
  return report;
}

std::vector<KeptReport> KeptReports::Read() const {
  std::vector<KeptReport> reports;
  for (std::size_t slot = 0; slot < kMostKeptReports; ++slot) {
    if (std::optional<KeptReport> report = ReadSlot(slot)) reports.push_back(std::move(*report));
  }
  std::sort(reports.begin(), reports.end(),
            [](const KeptReport& a, const KeptReport& b) { return a.sequence < b.sequence; });
  return reports;
}

std::uint64_t KeptReports::NextSequence() const {
  std::uint64_t highest = 0;
  for (const KeptReport& report : Read()) highest = std::max(highest, report.sequence);
  return highest + 1;
}

bool KeptReports::Keep(const KeptReport& report) const {
  const std::string bytes = FormatKeptReport(report);
  if (bytes.size() > kLargestKeptReport) return false;
  // A free slot, else the oldest report's.
  std::size_t chosen = kMostKeptReports;
  std::uint64_t oldest = UINT64_MAX;
  for (std::size_t slot = 0; slot < kMostKeptReports; ++slot) {
    const std::optional<KeptReport> kept = ReadSlot(slot);
    if (!kept) {
      chosen = slot;
      break;
    }
    if (kept->sequence < oldest) {
      oldest = kept->sequence;
      chosen = slot;
    }
  }
  return platform::WriteFileReplacing(SlotPath(chosen), bytes);
}

void KeptReports::Forget(const KeptReport& report) const {
  for (std::size_t slot = 0; slot < kMostKeptReports; ++slot) {
    const std::optional<KeptReport> kept = ReadSlot(slot);
    if (kept && *kept == report) platform::DeleteFile(SlotPath(slot));
  }
}

}  // namespace corvane::service::fleet
