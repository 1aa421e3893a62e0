// A launcher that fetches every file whole: nothing to go on from, so no range is asked for and
// no validator recorded.
#include "service/http/ranged_answer.h"

namespace corvane::service::http {

bool AsksForTheRest(std::uint64_t, std::string_view) { return false; }

ResumeAnswer ReadAnswerToTheRest(std::uint64_t, const ResponseHead&) { return ResumeAnswer::kByStatus; }

std::optional<std::string> RecordedValidatorOf(const ResponseHead&) { return std::nullopt; }

}  // namespace corvane::service::http
