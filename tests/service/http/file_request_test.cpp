// The GET request for an update file, and the validator recorded with the bytes it brings.
#include "service/http/file_request.h"

#include "service/http/content_range.h"

#include <gtest/gtest.h>

#include <utility>
#include <vector>

#include <initializer_list>
#include <string>

namespace corvane::service::http {
namespace {

const std::string kUserAgentLine = "User-Agent: Mozilla/3.0 (compatible; Indy Library)\r\n";
constexpr const char* kDate = "Sun, 06 Nov 1994 08:49:37 GMT";

FileRequest RequestFor(const char* url) {
  FileRequest request;
  request.url = *ParseHttpUrl(url);
  return request;
}

TEST(FileRequest, BytesOfEachKindOfRequest) {
  struct Row {
    const char* name;
    FileRequest request;
    std::string bytes;
  } rows[] = {
      {"direct_whole", RequestFor("http://files.example.com.br/corvane/corvane.exe"),
       "GET /corvane/corvane.exe HTTP/1.1\r\nHost: files.example.com.br\r\n" + kUserAgentLine + "\r\n"},
      {"proxied_whole", {*ParseHttpUrl("http://127.0.0.1:18080/c/libmySQL.dll"), true, 0, "", "", false},
       "GET http://127.0.0.1:18080/c/libmySQL.dll HTTP/1.1\r\nHost: 127.0.0.1:18080\r\n" + kUserAgentLine + "\r\n"},
      {"proxied_ipv6", {*ParseHttpUrl("http://[::1]:18080/x"), true, 0, "", "", false},
       "GET http://[::1]:18080/x HTTP/1.1\r\nHost: [::1]:18080\r\n" + kUserAgentLine + "\r\n"},
      {"resumed_by_tag", {*ParseHttpUrl("http://h/c/corvane.exe"), false, 4096, "\"5f3a-1c\"", "", true},
       "GET /c/corvane.exe HTTP/1.1\r\nHost: h\r\n" + kUserAgentLine +
           "Range: bytes=4096-\r\nIf-Range: \"5f3a-1c\"\r\n\r\n"},
      {"resumed_by_date", {*ParseHttpUrl("http://h/c/corvane.exe"), false, 18446744073709551615u, kDate, "", true},
       "GET /c/corvane.exe HTTP/1.1\r\nHost: h\r\n" + kUserAgentLine +
           "Range: bytes=18446744073709551615-\r\nIf-Range: " + kDate + "\r\n\r\n"},
      // The RFC 7617 example.
      {"proxied_with_credentials",
       {*ParseHttpUrl("http://h/c/x"), true, 0, "", BasicAuthorizationValue(BasicCredentials{"Aladdin", "open sesame"}),
        false},
       "GET http://h/c/x HTTP/1.1\r\nHost: h\r\n" + kUserAgentLine +
           "Proxy-Authorization: Basic QWxhZGRpbjpvcGVuIHNlc2FtZQ==\r\n\r\n"},
      {"resumed_proxied_with_credentials",
       {*ParseHttpUrl("http://h/c/x"), true, 7, "\"t\"", BasicAuthorizationValue(BasicCredentials{"u", "p"}), true},
       "GET http://h/c/x HTTP/1.1\r\nHost: h\r\n" + kUserAgentLine +
           "Range: bytes=7-\r\nIf-Range: \"t\"\r\nProxy-Authorization: Basic dTpw\r\n\r\n"},
  };
  for (const Row& row : rows) {
    SCOPED_TRACE(row.name);
    EXPECT_EQ(FileRequestBytes(row.request), row.bytes);
  }
}

// Staged bytes without a validator If-Range can carry are not gone on from, and a request that
// does not ask for the rest (a launcher without resumed transfers) never sends a Range.
TEST(FileRequest, NoRangeWithoutAValidatorIfRangeCarries) {
  const std::string whole = FileRequestBytes(RequestFor("http://h/c/corvane.exe"));
  for (const char* validator : {"", "W/\"5f3a-1c\"", "\"5f3a", "\"a\r\nX: y\"", "Sun, 06 Nov\r\nX: y", " Sun"}) {
    SCOPED_TRACE(validator);
    EXPECT_FALSE(ResumesFrom(4096, validator));
  }
  EXPECT_FALSE(ResumesFrom(0, "\"5f3a-1c\"")) << "nothing staged";
  FileRequest not_asking = RequestFor("http://h/c/corvane.exe");
  not_asking.staged_length = 4096;
  not_asking.validator = "\"5f3a-1c\"";
  EXPECT_EQ(FileRequestBytes(not_asking), whole);
  FileRequest nothing_staged = RequestFor("http://h/c/corvane.exe");
  nothing_staged.validator = "\"5f3a-1c\"";
  nothing_staged.ask_for_the_rest = true;
  EXPECT_EQ(FileRequestBytes(nothing_staged), whole);
}

TEST(FileRequest, IfRangeValidators) {
  struct Row {
    std::string validator;
    bool usable;
  } rows[] = {
      {"\"5f3a-1c\"", true},
      {"\"\"", true},
      {"\"a\x80\xff\"", true},
      {kDate, true},
      {"Sunday, 06-Nov-94 08:49:37 GMT", true},
      {"W/\"5f3a-1c\"", false},
      {"w/\"5f3a-1c\"", false},
      {"\"a\"b\"", false},
      {"\"a b\"", false},
      {"\"abc", false},
      {"abc\"", false},
      {"", false},
      {" Sun, 06 Nov 1994", false},
      {"Sun, 06 Nov 1994 ", false},
      {"Sun,\t06 Nov 1994", false},
      {"Sun, 06 Nov 1994\x7f", false},
      {std::string("Sun\0", 4), false},
  };
  for (const Row& row : rows) {
    SCOPED_TRACE(row.validator);
    EXPECT_EQ(IsIfRangeValidator(row.validator), row.usable);
  }
}

ResponseHead HeadWith(std::initializer_list<std::pair<std::string, std::string>> headers) {
  ResponseHead head;
  head.status_code = 200;
  head.headers = headers;
  return head;
}

TEST(FileRequest, RecordsAStrongTagElseTheDate) {
  struct Row {
    const char* name;
    ResponseHead head;
    std::optional<std::string> validator;
  } rows[] = {
      {"strong_tag", HeadWith({{"Last-Modified", kDate}, {"ETag", "\"5f3a-1c\""}}), "\"5f3a-1c\""},
      {"tag_any_case", HeadWith({{"etag", "\"5f3a-1c\""}}), "\"5f3a-1c\""},
      {"weak_tag", HeadWith({{"ETag", "W/\"5f3a-1c\""}, {"Last-Modified", kDate}}), kDate},
      {"unquoted_tag", HeadWith({{"ETag", "5f3a-1c"}, {"Last-Modified", kDate}}), kDate},
      {"date_only", HeadWith({{"Last-Modified", kDate}}), kDate},
      {"weak_tag_only", HeadWith({{"ETag", "W/\"5f3a-1c\""}}), std::nullopt},
      {"date_with_a_quote", HeadWith({{"Last-Modified", "\"x\" 1994"}}), std::nullopt},
      {"neither", HeadWith({{"Content-Length", "10"}}), std::nullopt},
  };
  for (const Row& row : rows) {
    SCOPED_TRACE(row.name);
    EXPECT_EQ(ValidatorToRecord(row.head), row.validator);
  }
}


// A file's body framing, stricter than the service reply's: the rows a hostile or confused
// server may send.
TEST(FileRequest, FramingOfAFilesBody) {
  using Headers = std::vector<std::pair<std::string, std::string>>;
  const struct {
    const char* name;
    Headers headers;
    std::optional<FileFraming> framing;
  } rows[] = {
      {"length", {{"Content-Length", "70000"}}, FileFraming{BodyFraming::kContentLength, 70000}},
      {"length past 32 bits", {{"Content-Length", "4294967301"}}, FileFraming{BodyFraming::kContentLength, 4294967301u}},
      {"length with blanks", {{"content-length", " 3 "}}, FileFraming{BodyFraming::kContentLength, 3}},
      {"zero", {{"Content-Length", "0"}}, FileFraming{BodyFraming::kNone, 0}},
      {"the same length twice", {{"Content-Length", "3"}, {"Content-Length", "003"}},
       FileFraming{BodyFraming::kContentLength, 3}},
      {"two lengths that differ", {{"Content-Length", "3"}, {"Content-Length", "4"}}, std::nullopt},
      {"a length that does not read", {{"Content-Length", "3x"}}, std::nullopt},
      {"a signed length", {{"Content-Length", "+3"}}, std::nullopt},
      {"a list of lengths", {{"Content-Length", "3, 3"}}, std::nullopt},
      {"nineteen digits", {{"Content-Length", "1000000000000000000"}}, std::nullopt},
      {"empty", {{"Content-Length", ""}}, std::nullopt},
      {"chunked wins over a length", {{"Content-Length", "3"}, {"Transfer-Encoding", "chunked"}},
       FileFraming{BodyFraming::kChunked, 0}},
      {"chunked last of the codings", {{"Transfer-Encoding", "gzip, Chunked"}}, FileFraming{BodyFraming::kChunked, 0}},
      {"chunked not last: until close", {{"Transfer-Encoding", "chunked, gzip"}},
       FileFraming{BodyFraming::kUntilClose, 0}},
      {"neither: until close", {}, FileFraming{BodyFraming::kUntilClose, 0}},
  };
  for (const auto& row : rows) {
    ResponseHead head;
    head.status_code = 200;
    head.headers = row.headers;
    EXPECT_EQ(FramingOfFile(head), row.framing) << row.name;
  }
}

}  // namespace
}  // namespace corvane::service::http
