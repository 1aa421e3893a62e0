// The report of a start as the body of its POST: the fields in their order, every value
// percent-encoded so that none can add a field of its own.
#include "service/fleet/start_report.h"

#include <gtest/gtest.h>

#include <string>

namespace corvane::service::fleet {
namespace {

TEST(StartReport, FieldsInTheirOrderThenTheAge) {
  StartReport report;
  report.install_id = "AAECAwQFBgcICQoLDA0ODw";
  report.from = "1.0.0.0";
  report.to = "1.0.1.0";
  report.result = StartResult::kFailed;
  report.stage = StartStage::kProduct;
  report.code = "timeout";
  report.bytes = 40964;
  // The routes keep the order given here and are joined by a comma, which is itself encoded as %2C
  // in the field's value.
  report.routes = {FileRoute::kPatchFallback, FileRoute::kResumed};
  report.ms = 8123;
  const std::string fields = ReportFields(report);
  EXPECT_EQ(fields,
            "i=AAECAwQFBgcICQoLDA0ODw&from=1.0.0.0&to=1.0.1.0&result=failed&stage=product&code=timeout"
            "&bytes=40964&route=patch-fallback%2Cresumed&ms=8123");
  // The age is appended to fields that are already formatted, so the same text can be sent again
  // later with a different age.
  EXPECT_EQ(ReportBody(fields, 0), fields + "&age=0");
  EXPECT_EQ(ReportBody(fields, 86400), fields + "&age=86400");
}

TEST(StartReport, EmptyValuesStayAsEmptyFields) {
  // Only the id is set, so this also pins the defaults: an unset result reads as current, an unset
  // stage as empty text, and the numbers as 0. No field is left out for being empty.
  StartReport report;
  report.install_id = "AAECAwQFBgcICQoLDA0ODw";
  EXPECT_EQ(ReportFields(report),
            "i=AAECAwQFBgcICQoLDA0ODw&from=&to=&result=current&stage=&code=&bytes=0&route=&ms=0");
}

TEST(StartReport, EveryTextIsNamedAsItIs) {
  struct Row {
    StartResult result;
    const char* text;
  } results[] = {{StartResult::kCurrent, "current"},
                 {StartResult::kUpdated, "updated"},
                 {StartResult::kPartial, "partial"},
                 {StartResult::kFailed, "failed"}};
  // The texts product, patch-fallback and resumed are not in this test; the first test checks them
  // through ReportFields.
  for (const Row& row : results) EXPECT_EQ(ResultText(row.result), row.text);
  EXPECT_EQ(StageText(StartStage::kNone), "");
  EXPECT_EQ(StageText(StartStage::kService), "service");
  EXPECT_EQ(StageText(StartStage::kLibrary), "library");
  EXPECT_EQ(RouteText(FileRoute::kWhole), "whole");
  EXPECT_EQ(RouteText(FileRoute::kPatch), "patch");
}

TEST(StartReport, PercentEncodingKeepsOnlyTheUnreservedBytes) {
  struct Row {
    // A std::string rather than a char pointer, because one row holds a NUL in its first byte and
    // needs its length of 3 given. Each byte is encoded by itself with capital hex digits: 0xE3
    // becomes %E3, not the %C3%A3 that a conversion to UTF-8 would give.
    std::string bytes;
    const char* encoded;
  } rows[] = {
      {"1.0.1.0", "1.0.1.0"},
      {"AZaz09-._~", "AZaz09-._~"},
      {"v 2", "v%202"},
      {"a&result=updated", "a%26result%3Dupdated"},  // no field of its own
      {"+%", "%2B%25"},
      {"vers\xE3o", "vers%E3o"},  // Windows-1252, as a version resource gives it
      {std::string("\0\n\x7F", 3), "%00%0A%7F"},
      {"", ""},
  };
  // A failure prints the encoded text, since the raw bytes may hold a NUL or control characters.
  for (const Row& row : rows) EXPECT_EQ(PercentEncoded(row.bytes), row.encoded) << row.encoded;
}

}  // namespace
}  // namespace corvane::service::fleet
