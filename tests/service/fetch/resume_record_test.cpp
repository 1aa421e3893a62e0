// The record beside a staged file that a later start may go on from: written and read back
// whole, and nothing taken from bytes that are not exactly such a record.
#include "service/fetch/resume_record.h"

#include <gtest/gtest.h>

#include <string>

namespace corvane::service {
namespace {

TEST(ResumeRecord, ReadsBackWhatItWrites) {
  const ResumeRecord records[] = {
      {"product 7 1.0.1.0 -1017775333", 6815744},
      {"", 0},
      {std::string("\0\n\r\xff,\"", 6), 2147483647},
      {"product 7 1.0.1.0 -1017775333", 6815744, "\"5f3a-67b0c\""},
      {"library 3283349179", 9223372036854775807, std::string("W/\0\n", 4)},
  };
  for (const ResumeRecord& record : records) {
    SCOPED_TRACE(record.release);
    EXPECT_EQ(ParseResumeRecord(FormatResumeRecord(record)), record);
  }
  EXPECT_EQ(FormatResumeRecord({"ab", 12}), "corvane-resume 1\nrelease 6162\nsize 12\n");
  EXPECT_EQ(FormatResumeRecord({"ab", 4294967296, "\"x\""}),
            "corvane-resume 1\nrelease 6162\nsize 4294967296\nvalidator 227822\n");
}

TEST(ResumeRecord, EveryCutOrExtensionIsNoRecord) {
  const std::string whole = FormatResumeRecord({"library 3283349179", 40964});
  for (std::size_t length = 0; length < whole.size(); ++length) {
    SCOPED_TRACE(length);
    EXPECT_EQ(ParseResumeRecord(whole.substr(0, length)), std::nullopt);
  }
  // With a validator every cut but the one before its line is no record; that one is the record
  // without it, which no server's later answer can match.
  const std::string with_validator = FormatResumeRecord({"library 3283349179", 40964, "\"tag\""});
  for (std::size_t length = whole.size() + 1; length < with_validator.size(); ++length) {
    SCOPED_TRACE(length);
    EXPECT_EQ(ParseResumeRecord(with_validator.substr(0, length)), std::nullopt);
  }
  EXPECT_EQ(ParseResumeRecord(with_validator + "validator 22\n"), std::nullopt);
  EXPECT_EQ(ParseResumeRecord(whole + "\n"), std::nullopt);
  EXPECT_EQ(ParseResumeRecord(whole + "size 1\n"), std::nullopt);
}

TEST(ResumeRecord, ForgedOrDamagedFieldsAreNoRecord) {
  const char* texts[] = {
      "corvane-resume 2\nrelease 6162\nsize 12\n",
      "corvane-resume 1\r\nrelease 6162\r\nsize 12\r\n",
      "corvane-resume 1\nrelease 6G62\nsize 12\n",
      "corvane-resume 1\nrelease 616\nsize 12\n",
      "corvane-resume 1\nrelease 6A62\nsize 12\n",
      "corvane-resume 1\nrelease 6162\nsize 012\n",
      "corvane-resume 1\nrelease 6162\nsize -12\n",
      "corvane-resume 1\nrelease 6162\nsize +12\n",
      "corvane-resume 1\nrelease 6162\nsize 9223372036854775808\n",
      "corvane-resume 1\nrelease 6162\nsize 99999999999999999999\n",
      "corvane-resume 1\nrelease 6162\nsize 12\nvalidator \n",
      "corvane-resume 1\nrelease 6162\nsize 12\nvalidator 2G\n",
      "corvane-resume 1\nrelease 6162\nsize 12\nvalidator 222\n",
      "corvane-resume 1\nrelease 6162\nsize 12\ncomment 22\n",
      "corvane-resume 1\nrelease 6162\nvalidator 22\nsize 12\n",
      "corvane-resume 1\nrelease 6162\nsize \n",
      "corvane-resume 1\nsize 12\nrelease 6162\n",
      "corvane-resume 1\nrelease  6162\nsize 12\n",
  };
  for (const char* text : texts) {
    SCOPED_TRACE(text);
    EXPECT_EQ(ParseResumeRecord(text), std::nullopt);
  }
  const std::string long_release(kMaxResumeRecordBytes, 'a');
  EXPECT_EQ(ParseResumeRecord(FormatResumeRecord({long_release, 1})), std::nullopt);
}

}  // namespace
}  // namespace corvane::service
