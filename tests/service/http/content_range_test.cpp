// The answer to a request that goes on from staged bytes: its Content-Range, and what the fetch
// does with each kind of answer.
#include "service/http/content_range.h"

#include <gtest/gtest.h>

#include <initializer_list>
#include <string>

namespace corvane::service::http {
namespace {

constexpr std::uint64_t kMax = 18446744073709551615u;

TEST(ContentRange, ReadsBothForms) {
  struct Row {
    const char* value;
    ContentRange range;
  } rows[] = {
      {"bytes 0-499/1234", {true, 0, 499, 1234}},
      {"bytes 500-1233/1234", {true, 500, 1233, 1234}},
      {"bytes 500-999/*", {true, 500, 999, std::nullopt}},
      {"bytes */1234", {false, 0, 0, 1234}},
      {"bytes */0", {false, 0, 0, 0}},
      {"BYTES 1-1/2", {true, 1, 1, 2}},
      {" \tbytes 1-2/3\t ", {true, 1, 2, 3}},
      {"bytes 007-008/0009", {true, 7, 8, 9}},
      {"bytes 0-18446744073709551614/18446744073709551615", {true, 0, kMax - 1, kMax}},
      {"bytes 18446744073709551615-18446744073709551615/*", {true, kMax, kMax, std::nullopt}},
      {"bytes */18446744073709551615", {false, 0, 0, kMax}},
  };
  for (const Row& row : rows) {
    SCOPED_TRACE(row.value);
    EXPECT_EQ(ParseContentRange(row.value), row.range);
  }
}

TEST(ContentRange, RefusesWhatIsNotStrictlyEitherForm) {
  const char* values[] = {
      "", "bytes", "bytes ", "bytes  0-1/2", "bytes\t0-1/2", "bytes=0-1/2", "bytes0-1/2", "items 0-1/2",
      "bytes 0-1", "bytes 0-1/", "bytes -1/2", "bytes 0-/2", "bytes 0 -1/2", "bytes 0- 1/2", "bytes 0-1 /2",
      "bytes 0-1/ 2", "bytes +0-1/2", "bytes 0-+1/2", "bytes 0-1/-2", "bytes 0x0-1/2", "bytes 0-1/2 x",
      "bytes 0-1/2,3-4/5", "bytes */*", "bytes */", "bytes *", "bytes *-1/2", "bytes * /2", "bytes */2-3",
      // Invalid by the RFC: last below first, a complete length not above last.
      "bytes 1-0/2", "bytes 0-1/1", "bytes 5-9/9",
      // Numbers that do not fit 64 bits.
      "bytes 0-18446744073709551616/*", "bytes 0-1/18446744073709551616", "bytes */18446744073709551616",
      "bytes 0-1/99999999999999999999999",
  };
  for (const char* value : values) {
    SCOPED_TRACE(value);
    EXPECT_EQ(ParseContentRange(value), std::nullopt);
  }
}

TEST(ContentRange, EveryCutOfARangeIsRefused) {
  const std::string whole = "bytes 1000-1999/2000";
  ASSERT_TRUE(ParseContentRange(whole).has_value());
  for (std::size_t length = 0; length < whole.size(); ++length) {
    SCOPED_TRACE(length);
    EXPECT_EQ(ParseContentRange(whole.substr(0, length)), std::nullopt);
  }
}

ResponseHead HeadOf(std::int32_t status, std::initializer_list<std::pair<std::string, std::string>> headers) {
  ResponseHead head;
  head.status_code = status;
  head.headers = headers;
  return head;
}

TEST(ContentRange, DecidesWhatAResumedAnswerMeans) {
  constexpr std::uint64_t kStaged = 1000;
  struct Row {
    const char* name;
    ResponseHead head;
    ResumeAnswer answer;
  } rows[] = {
      {"206_from_staged", HeadOf(206, {{"Content-Range", "bytes 1000-1999/2000"}}), ResumeAnswer::kAppend},
      {"206_length_unknown", HeadOf(206, {{"content-range", "bytes 1000-1499/*"}}), ResumeAnswer::kAppend},
      {"206_from_start", HeadOf(206, {{"Content-Range", "bytes 0-1999/2000"}}), ResumeAnswer::kFailAsCut},
      {"206_past_staged", HeadOf(206, {{"Content-Range", "bytes 1001-1999/2000"}}), ResumeAnswer::kFailAsCut},
      {"206_before_staged", HeadOf(206, {{"Content-Range", "bytes 999-1999/2000"}}), ResumeAnswer::kFailAsCut},
      {"206_without_range", HeadOf(206, {{"Content-Type", "multipart/byteranges; boundary=x"}}),
       ResumeAnswer::kFailAsCut},
      {"206_unsatisfied_form", HeadOf(206, {{"Content-Range", "bytes */2000"}}), ResumeAnswer::kFailAsCut},
      {"206_unreadable", HeadOf(206, {{"Content-Range", "bytes 1000-1999"}}), ResumeAnswer::kFailAsCut},
      {"206_twice_alike",
       HeadOf(206, {{"Content-Range", "bytes 1000-1999/2000"}, {"Content-Range", "bytes 1000-1999/2000"}}),
       ResumeAnswer::kFailAsCut},
      {"206_twice_second_bad", HeadOf(206, {{"Content-Range", "bytes 1000-1999/2000"}, {"Content-Range", "x"}}),
       ResumeAnswer::kFailAsCut},
      {"200", HeadOf(200, {}), ResumeAnswer::kStartAgain},
      {"200_with_range", HeadOf(200, {{"Content-Range", "bytes 1000-1999/2000"}}), ResumeAnswer::kStartAgain},
      {"416_staged_length", HeadOf(416, {{"Content-Range", "bytes */1000"}}), ResumeAnswer::kStagedWhole},
      {"416_shorter", HeadOf(416, {{"Content-Range", "bytes */999"}}), ResumeAnswer::kDropStagedFetchWhole},
      {"416_longer", HeadOf(416, {{"Content-Range", "bytes */1001"}}), ResumeAnswer::kDropStagedFetchWhole},
      {"416_without_range", HeadOf(416, {}), ResumeAnswer::kDropStagedFetchWhole},
      {"416_satisfied_form", HeadOf(416, {{"Content-Range", "bytes 0-999/1000"}}),
       ResumeAnswer::kDropStagedFetchWhole},
      {"416_unreadable", HeadOf(416, {{"Content-Range", "bytes */1000x"}}), ResumeAnswer::kDropStagedFetchWhole},
      {"416_twice", HeadOf(416, {{"Content-Range", "bytes */1000"}, {"Content-Range", "bytes */1000"}}),
       ResumeAnswer::kDropStagedFetchWhole},
  };
  for (const Row& row : rows) {
    SCOPED_TRACE(row.name);
    EXPECT_EQ(DecideResumeAnswer(kStaged, row.head), row.answer);
  }
  for (std::int32_t status : {-1, 100, 201, 204, 301, 302, 304, 400, 404, 407, 500, 503}) {
    SCOPED_TRACE(status);
    EXPECT_EQ(DecideResumeAnswer(kStaged, HeadOf(status, {{"Content-Range", "bytes 1000-1999/2000"}})),
              ResumeAnswer::kByStatus);
  }
}

}  // namespace
}  // namespace corvane::service::http
