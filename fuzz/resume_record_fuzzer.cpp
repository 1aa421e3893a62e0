// Reads arbitrary bytes as the record beside a staged file; whatever is taken for a record is
// written back as the same bytes.
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <optional>
#include <string_view>

#include "service/fetch/resume_record.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  using namespace corvane::service;
  const std::string_view bytes(reinterpret_cast<const char*>(data), size);
  const std::optional<ResumeRecord> record = ParseResumeRecord(bytes);
  if (record && (record->size < 0 || FormatResumeRecord(*record) != bytes)) std::abort();
  return 0;
}
