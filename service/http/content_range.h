// Going on from staged bytes over HTTP ("Range: bytes=N-" with "If-Range"): the validators a
// request can carry and the one recorded with the bytes of an answer, the answer's
// Content-Range header, and what the fetch does with the answer. Pure code, linked only into a
// launcher that resumes transfers over HTTP (ranged_answer.h).
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

#include "service/http/http_response.h"

namespace corvane::service::http {

struct ContentRange {
  // "bytes first-last/complete": the body holds bytes first to last (both included) of the
  // file. False for "bytes */complete", the answer to a range the file cannot satisfy.
  bool satisfied = false;
  std::uint64_t first = 0;  // satisfied only
  std::uint64_t last = 0;   // satisfied only
  // The file's length; nothing for a "*" in its place (only in the satisfied form).
  std::optional<std::uint64_t> complete;

  bool operator==(const ContentRange&) const = default;
};

// A Content-Range value (RFC 9110 section 14.4), blanks around it ignored: "bytes", one space,
// then "first-last/complete", "first-last/*" or "*/complete". The unit is compared without
// regard to case; the numbers are decimal digits only (leading zeros allowed, no sign, no
// blanks) that fit 64 bits. Refused, as the RFC calls it invalid: last below first, or a
// complete length not above last.
std::optional<ContentRange> ParseContentRange(std::string_view value);

// What a fetch that asked for the bytes from staged_length on does with the answer whose head
// is given.
enum class ResumeAnswer {
  // 206 with one Content-Range whose range begins at staged_length: its body goes after the
  // staged bytes.
  kAppend,
  // 200 (the file changed since the staged bytes came, or the server ignores ranges): the body
  // is the whole file, written from byte 0.
  kStartAgain,
  // 416 with one Content-Range "bytes */L", L the staged length: the staged file is whole and
  // goes on to its checks; the body is not part of the file.
  kStagedWhole,
  // Any other 416: the staged bytes are dropped and the file is fetched whole in the same run.
  kDropStagedFetchWhole,
  // Any other 206 (a range beginning elsewhere, a Content-Range that does not read or comes more
  // than once, or none, as in a multipart answer): the fetch fails as a cut transfer does,
  // nothing appended and the staged bytes kept for a later start.
  kFailAsCut,
  // Any other status says nothing about the range: the fetch decides it as it decides the
  // answer to a whole request (404 absent, a redirect followed, 407 answered with credentials,
  // anything else a failure).
  kByStatus,
};

ResumeAnswer DecideResumeAnswer(std::uint64_t staged_length, const ResponseHead& head);

// Whether If-Range can carry a recorded validator: a strong entity tag (a quoted string of the
// characters RFC 9110 allows in one), or a date as Last-Modified gives it (printable ASCII and
// inner spaces, no quote). A weak tag (W/"...") is no validator here: RFC 9110 forbids it in
// If-Range.
bool IsIfRangeValidator(std::string_view validator);

// Whether a request goes on from the staged bytes: a staged length above 0 and a validator
// If-Range can carry. Without a validator there is no Range either: a range alone would append
// the bytes of whatever the file is now to those of what it was.
bool ResumesFrom(std::uint64_t staged_length, std::string_view validator);

// The validator to record with the bytes of a 200 or 206 answer: its ETag when that is a strong
// tag, else its Last-Modified when If-Range can carry it; nothing when neither is so (the next
// start then fetches the file whole).
std::optional<std::string> ValidatorToRecord(const ResponseHead& head);

}  // namespace corvane::service::http
