// The record kept beside a staged file whose transfer may be taken up again at a later start:
// what the staged bytes belong to, the size the source gave for the whole file and, from a
// source that gives one, the validator the bytes came with. Pure code over bytes; the
// resumed-transfer seam reads and writes the file (service/fetch/resumed_transfer.h).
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
  // The whole file's size as the source declared it (FTP's SIZE, HTTP's Content-Length).
  std::int64_t size = 0;
  // What identifies the file's version at the source, when it gives one (HTTP's strong ETag or
  // Last-Modified); empty for FTP, whose SIZE is all it gives. Any bytes.
  std::string validator = {};

  bool operator==(const ResumeRecord&) const = default;
};

// "corvane-resume 1", then "release " and the release in lower-case hexadecimal, then "size "
// and the size in decimal, then, only with a validator, "validator " and the validator in
// lower-case hexadecimal; each line ended by a line feed. A record without a validator is the
// one earlier launchers wrote.
std::string FormatResumeRecord(const ResumeRecord& record);

// The record, or nothing for bytes that are not exactly a record as FormatResumeRecord writes
// it (cut, extended, a size that is negative or does not fit, anything else).
std::optional<ResumeRecord> ParseResumeRecord(std::string_view bytes);

}  // namespace corvane::service
