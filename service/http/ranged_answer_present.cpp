#include "service/http/ranged_answer.h"

namespace corvane::service::http {

bool AsksForTheRest(std::uint64_t staged_length, std::string_view validator) {
  return ResumesFrom(staged_length, validator);
}

ResumeAnswer ReadAnswerToTheRest(std::uint64_t staged_length, const ResponseHead& head) {
  return DecideResumeAnswer(staged_length, head);
}

std::optional<std::string> RecordedValidatorOf(const ResponseHead& head) { return ValidatorToRecord(head); }

}  // namespace corvane::service::http
