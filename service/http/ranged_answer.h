// Going on from staged bytes over HTTP: the HTTP half of resumed transfers
// (service/fetch/resumed_transfer.h), chosen with it when a launcher that fetches over HTTP is
// linked. ranged_answer_present.cpp asks for the bytes after the staged ones and reads the
// answer by content_range.h; ranged_answer_absent.cpp never asks, records no validator and
// carries none of that code.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

#include "service/http/content_range.h"
#include "service/http/http_response.h"

namespace corvane::service::http {

// Whether the request for a file asks for the bytes after staged_length (Range, with If-Range
// carrying validator): only with staged bytes and a validator If-Range can carry.
bool AsksForTheRest(std::uint64_t staged_length, std::string_view validator);

// What the fetch does with the answer to a request that asked for the rest.
ResumeAnswer ReadAnswerToTheRest(std::uint64_t staged_length, const ResponseHead& head);

// The validator to record with the bytes an answer brings; nothing where no later start goes on.
std::optional<std::string> RecordedValidatorOf(const ResponseHead& head);

}  // namespace corvane::service::http
