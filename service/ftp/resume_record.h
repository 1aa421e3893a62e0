// The record kept beside a staged file whose transfer may be taken up again at a later start:
// what the staged bytes belong to and the size the server gave for the file. Pure code over
// bytes; the fetch reads and writes the file (service/ftp/update_fetch.h).
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

namespace corvane::service {

// The record's name beside the staged file.
inline constexpr const char* kResumeRecordSuffix = ".resume";
// A record file longer than this is no record.
inline constexpr std::size_t kMaxResumeRecordBytes = 4096;

struct ResumeRecord {
  // What the bytes belong to: the release the update reply names (its version text and
  // checksum), or the library's built-in checksum. Any bytes.
  std::string release;
  // The size the server's SIZE reply gave.
  std::int32_t size = 0;

  bool operator==(const ResumeRecord&) const = default;
};

// "corvane-resume 1", then "release " and the release in lower-case hexadecimal, then "size "
// and the size in decimal, each line ended by a line feed.
std::string FormatResumeRecord(const ResumeRecord& record);

// The record, or nothing for bytes that are not exactly a record as FormatResumeRecord writes
// it (cut, extended, a size that is negative or does not fit, anything else).
std::optional<ResumeRecord> ParseResumeRecord(std::string_view bytes);

}  // namespace corvane::service
