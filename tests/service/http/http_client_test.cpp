// TIdHTTP::Get against scripted servers: each row is the server's script, the requests
// the client must have sent, and the outcome.
#include "service/http/http_client.h"

#include <gtest/gtest.h>

#include <chrono>
#include <optional>
#include <string>
#include <thread>
#include <tuple>
#include <vector>

#include "platform/errors.h"
#include "tests/common/client_limits.h"
#include "tests/common/scripted_server.h"

namespace corvane::service {
namespace {

using namespace std::chrono_literals;
using namespace std::string_literals;
using namespace testing;

constexpr const char* kUpdateTarget = "/external/update.php?sistema=M";
constexpr const char* kClockTarget = "/external/relogio.php";

std::string RequestBytes(const std::string& target, std::uint16_t port,
                         const std::string& cookie = "") {
  std::string request = "GET " + target +
                        " HTTP/1.1\r\n"
                        "Content-Type: text/html\r\n"
                        "Host: 127.0.0.1:" +
                        std::to_string(port) +
                        "\r\n"
                        "Accept: text/html, */*\r\n"
                        "User-Agent: Mozilla/3.0 (compatible; Indy Library)\r\n";
  if (!cookie.empty()) request += "Cookie: " + cookie + "\r\n";
  return request + "\r\n";
}

struct Outcome {
  std::optional<std::string> body;  // set on success
  std::string error;                // the failure's text otherwise
  int status = 0;                   // the failure's status code, when it carries one
};

struct Exchanged {
  std::uint16_t port = 0;
  std::vector<std::string> requests;
  std::vector<Outcome> outcomes;
};

// hold: how long the client stays alive after its last request, so the server can see
// whether the client closed the connection by itself.
Exchanged Exchange(std::vector<Step> script, const std::vector<std::string>& targets,
                   std::chrono::milliseconds request_timeout = 5000ms,
                   std::chrono::milliseconds hold = 0ms) {
  ScriptedServer server(std::move(script));
  Exchanged run;
  run.port = server.Port();
  {
    TIdHTTP http(testing::LoopbackHttpLimits());
    http.Host = "127.0.0.1";
    http.Port = server.Port();
    http.Limits.request = request_timeout;
    for (const std::string& target : targets) {
      Outcome outcome;
      try {
        outcome.body = http.Get(target);
      } catch (const EProtocolError& error) {
        outcome.error = error.what();
        outcome.status = error.Code();
      } catch (const Exception& error) {
        outcome.error = error.what();
      }
      run.outcomes.push_back(outcome);
    }
    std::this_thread::sleep_for(hold);
  }
  server.Join();
  EXPECT_EQ(server.Trouble(), "");
  run.requests = server.Received();
  return run;
}

std::vector<Step> OneReply(std::string reply, std::vector<Step> after = {Close()}) {
  std::vector<Step> script{Accept(), ReadRequest(), Send(std::move(reply))};
  script.insert(script.end(), after.begin(), after.end());
  return script;
}

struct Row {
  const char* name;
  std::vector<Step> script;
  std::optional<std::string> body;
  std::string error;
  int status;
};

Row Gives(const char* name, std::vector<Step> script, std::string body) {
  return {name, std::move(script), std::move(body), "", 0};
}

Row Fails(const char* name, std::vector<Step> script, std::string error, int status = 0) {
  return {name, std::move(script), std::nullopt, std::move(error), status};
}

TEST(HttpServiceRequest, OneRequestOutcomes) {
  const std::string big_header = "X-Big: " + std::string(16400, 'h') + "\r\n";
  Row rows[] = {
      Gives("content_length", OneReply("HTTP/1.1 200 OK\r\nContent-Length: 5\r\n\r\n#,1,2", {}),
            "#,1,2"),
      Gives("content_length_short_on_close",
            OneReply("HTTP/1.1 200 OK\r\nContent-Length: 50\r\n\r\n#,1,2"), "#,1,2"),
      Gives("chunked",
            OneReply("HTTP/1.1 200 OK\r\nTransfer-Encoding: chunked\r\n\r\n"
                     "2\r\n#,\r\n3 x\r\n1,2\r\n0\r\n\r\n",
                     {}),
            "#,1,2"),
      Gives("until_close", OneReply("HTTP/1.0 200 OK\r\nServer: t\r\n\r\n#,1,2\r\n"), "#,1,2\r\n"),
      Gives("nul_bytes_kept", OneReply("HTTP/1.1 200 OK\r\n\r\n#\0,1"s), "#\0,1"s),
      Gives("continue_then_ok",
            OneReply("HTTP/1.1 100 Continue\r\n\r\nHTTP/1.1 200 OK\r\nContent-Length: 1\r\n\r\n#",
                     {}),
            "#"),
      Gives("no_content_reads_no_body", OneReply("HTTP/1.1 204 No Content\r\n\r\n", {}), ""),
      Fails(
          "redirect_with_location",
          OneReply(
              "HTTP/1.1 302 Found\r\nLocation: http://127.0.0.1:1/x\r\nContent-Length: 0\r\n\r\n"),
          "HTTP/1.1 302 Found", 302),
      Fails("redirect_without_location",
            OneReply("HTTP/1.1 301 Moved\r\nContent-Length: 0\r\n\r\n"), "HTTP/1.1 301 Moved", 301),
      Fails("ok_with_location",
            OneReply("HTTP/1.1 200 OK\r\nLocation: /elsewhere\r\nContent-Length: 1\r\n\r\n#"),
            "HTTP/1.1 200 OK", 200),
      Fails("not_found_page",
            OneReply("HTTP/1.1 404 Not Found\r\nContent-Type: text/html\r\n\r\n<html>#,1,2</html>"),
            "HTTP/1.1 404 Not Found", 404),
      Fails("not_modified", OneReply("HTTP/1.1 304 Not Modified\r\nContent-Length: 0\r\n\r\n", {}),
            "HTTP/1.1 304 Not Modified", 304),
      Fails("unauthorized",
            OneReply("HTTP/1.1 401 Unauthorized\r\nWWW-Authenticate: Basic\r\nContent-Length: "
                     "2\r\n\r\nno"),
            "HTTP/1.1 401 Unauthorized", 401),
      Fails("unreadable_status", OneReply("HTTP/1.1 OK\r\nContent-Length: 0\r\n\r\n"),
            "HTTP/1.1 OK", -1),
      Fails("closed_before_status_line", {Accept(), ReadRequest(), Close()},
            "Connection Closed Gracefully."),
      Fails("closed_in_chunked_body",
            OneReply("HTTP/1.1 200 OK\r\nTransfer-Encoding: chunked\r\n\r\n9\r\n#,1"),
            "Connection Closed Gracefully."),
      Fails("ok_cut_before_end_of_headers", OneReply("HTTP/1.1 200 OK\r\nContent-Length: 5\r\n"),
            "Undefined situation"),
      Fails("failure_cut_before_end_of_headers", OneReply("HTTP/1.1 500 Oops\r\nServer: x\r\n"),
            "HTTP/1.1 500 Oops", 500),
      Fails("header_line_too_long", OneReply("HTTP/1.1 200 OK\r\n" + big_header + "\r\n#"),
            "Max line length exceeded."),
      Fails("body_over_one_mebibyte",
            OneReply("HTTP/1.1 200 OK\r\n\r\n" + std::string(1024 * 1024 + 1, '#')),
            "Reply body longer than 1048576 bytes"),
      Fails("failing_body_over_cap_still_fails_by_status",
            OneReply("HTTP/1.1 503 Busy\r\n\r\n" + std::string(1024 * 1024 + 1, '#')),
            "HTTP/1.1 503 Busy", 503),
  };
  for (Row& row : rows) {
    SCOPED_TRACE(row.name);
    Exchanged run = Exchange(std::move(row.script), {kUpdateTarget});
    ASSERT_EQ(run.outcomes.size(), 1u);
    EXPECT_EQ(run.outcomes[0].body, row.body);
    EXPECT_EQ(run.outcomes[0].error, row.error);
    EXPECT_EQ(run.outcomes[0].status, row.status);
    // Nothing is followed or retried: exactly one request went out.
    EXPECT_EQ(run.requests.size(), 1u);
  }
}

TEST(HttpServiceRequest, HostHeaderNamesThePortOnlyWhenItIsNot80) {
  const std::tuple<const char*, std::uint16_t, const char*> rows[] = {
      {"updates.corvane.example", 80, "updates.corvane.example"},
      {"updates.corvane.example", 8080, "updates.corvane.example:8080"},
      {"127.0.0.1", 80, "127.0.0.1"},
      {"127.0.0.1", 1, "127.0.0.1:1"},
      {"::1", 80, "[::1]"},
      {"::1", 18080, "[::1]:18080"},
  };
  for (const auto& [host, port, value] : rows) EXPECT_EQ(HostHeaderValue(host, port), value) << host << " " << port;
}

TEST(HttpServiceRequest, SendsTheRequestBytesInOrder) {
  Exchanged run =
      Exchange(OneReply("HTTP/1.1 200 OK\r\nContent-Length: 1\r\n\r\n#"), {kUpdateTarget});
  ASSERT_EQ(run.requests.size(), 1u);
  EXPECT_EQ(run.requests[0], RequestBytes(kUpdateTarget, run.port));
}

// The server goes silent for 5 s and then closes: only a wait of its own shorter than that (the
// failing body's 2 s, well inside the 30 s request bound) ends the request as "Read Timeout".
TEST(HttpServiceRequest, FailingBodyThatNeverEndsGivesReadTimeout) {
  Exchanged run =
      Exchange(OneReply("HTTP/1.1 500 Oops\r\nContent-Length: 100\r\n\r\nabc", {Stall(5000)}),
               {kUpdateTarget}, 30000ms);
  EXPECT_EQ(run.outcomes[0].error, "Read Timeout");
}

// A server that keeps the request going a little at a time, or not at all, is given up on when
// the request's bound runs out: the bound holds the whole request, not each wait.
TEST(HttpServiceRequest, ReplyThatTricklesOrStopsFailsAtTheRequestBound) {
  struct Row {
    const char* name;
    std::vector<Step> script;
  } rows[] = {
      {"silent_after_the_request", {Accept(), ReadRequest(), Stall(1500)}},
      {"head_stops", {Accept(), ReadRequest(), Send("HTTP/1.1 200 OK\r\n"), Stall(1500)}},
      {"head_one_byte_at_a_time",
       {Accept(), ReadRequest(), Send("HTTP/1.1 200 OK\r\nX-Drip: "), Drip("x", 50)}},
      {"head_one_header_at_a_time",
       {Accept(), ReadRequest(), Send("HTTP/1.1 200 OK\r\n"), Drip("X-Drip: x\r\n", 50)}},
      {"continue_heads_forever",
       {Accept(), ReadRequest(), Drip("HTTP/1.1 100 Continue\r\n\r\n", 50)}},
      {"body_one_byte_at_a_time",
       {Accept(), ReadRequest(), Send("HTTP/1.1 200 OK\r\n\r\n#,1"), Drip(",", 50)}},
      {"chunked_body_one_chunk_at_a_time",
       {Accept(), ReadRequest(), Send("HTTP/1.1 200 OK\r\nTransfer-Encoding: chunked\r\n\r\n"),
        Drip("1\r\n#\r\n", 50)}},
  };
  for (Row& row : rows) {
    SCOPED_TRACE(row.name);
    Exchanged run = Exchange(std::move(row.script), {kUpdateTarget}, 400ms);
    EXPECT_EQ(run.outcomes[0].error, "Read Timeout");
    EXPECT_EQ(run.requests.size(), 1u);
  }
}

// Inside the update phase a request also ends with the phase's budget, whichever comes first;
// a budget already spent fails the request before it connects.
TEST(HttpServiceRequest, RequestEndsWithTheUpdateBudget) {
  struct Row {
    const char* name;
    std::chrono::milliseconds budget;
    std::vector<Step> script;
    std::size_t requests;
  } rows[] = {
      {"head_one_byte_at_a_time", 400ms,
       {Accept(), ReadRequest(), Send("HTTP/1.1 200 OK\r\nX-Drip: "), Drip("x", 50)}, 1},
      {"budget_already_spent", 0ms, {}, 0},
  };
  for (Row& row : rows) {
    SCOPED_TRACE(row.name);
    ScriptedServer server(std::move(row.script));
    std::string error;
    {
      TIdHTTP http(testing::LoopbackHttpLimits());
      http.Host = "127.0.0.1";
      http.Port = server.Port();
      http.Limits.request = 60000ms;
      platform::Deadline budget(row.budget);
      http.Budget = &budget;
      try {
        http.Get(kUpdateTarget);
      } catch (const Exception& failure) {
        error = failure.what();
      }
    }
    server.Join();
    EXPECT_EQ(server.Trouble(), "");
    EXPECT_EQ(error, "Read Timeout");
    EXPECT_EQ(server.Received().size(), row.requests);
  }
}

TEST(HttpServiceRequest, RefusedConnectionGivesTheSocketErrorText) {
  const std::uint16_t port = ClosedLoopbackPort();
  TIdHTTP http(testing::LoopbackHttpLimits());
  http.Host = "127.0.0.1";
  http.Port = port;
  try {
    http.Get(kUpdateTarget);
    ADD_FAILURE() << "no failure";
  } catch (const EProtocolError&) {
    ADD_FAILURE() << "not a socket failure";
  } catch (const Exception& error) {
    EXPECT_STREQ(error.what(), "Socket Error # 10061\r\nConnection refused.");
  }
}

// The update request's reply sets cookies; the clock request, on a new connection, sends back
// those that apply to its host and path.
TEST(HttpServiceRequest, CookiesOfTheFirstReplyGoWithTheSecondRequest) {
  Exchanged run = Exchange(
      {Accept(), ReadRequest(),
       Send("HTTP/1.1 200 OK\r\nSet-Cookie: sid=abc123; Path=/\r\n"
            "set-cookie2: lang=pt\r\nSET-COOKIE: admin=1; Path=/admin\r\n"
            "Set-Cookie: far=1; Domain=elsewhere.example\r\nContent-Length: 1\r\n\r\n#"),
       Accept(), ReadRequest(), Send("HTTP/1.1 200 OK\r\nContent-Length: 2\r\n\r\n#,"), Close()},
      {kUpdateTarget, kClockTarget});
  ASSERT_EQ(run.requests.size(), 2u);
  EXPECT_EQ(run.requests[0].find("Cookie:"), std::string::npos);
  const std::string& second = run.requests[1];
  EXPECT_NE(second.find("\r\nCookie: sid=abc123; lang=pt\r\n\r\n"), std::string::npos) << second;
  EXPECT_EQ(run.outcomes[1].body, "#,");
}

// After a reply the client closes the connection when the server asks for it (or has closed
// it); otherwise it stays open until the next request, which opens a new one.
TEST(HttpServiceRequest, ConnectionClosedOnlyWhenTheReplySaysSo) {
  struct Row {
    const char* name;
    std::string headers;
    const char* after_reply;
  } rows[] = {
      {"keep_alive", "", "<open>"},
      {"connection_close", "Connection: Close\r\n", "<closed>"},
      {"connection_close_padded", "Connection:  close \r\n", "<closed>"},
      {"proxy_connection_close", "Proxy-Connection: CLOSE\r\n", "<closed>"},
      {"connection_other", "Connection: keep-alive\r\n", "<open>"},
  };
  for (const Row& row : rows) {
    SCOPED_TRACE(row.name);
    Exchanged run =
        Exchange({Accept(), ReadRequest(),
                  Send("HTTP/1.1 200 OK\r\n" + row.headers + "Content-Length: 1\r\n\r\n#"),
                  CheckClosed(500)},
                 {kUpdateTarget}, 5000ms, 1000ms);
    ASSERT_EQ(run.requests.size(), 2u);
    EXPECT_EQ(run.requests[1], row.after_reply);
    EXPECT_EQ(run.outcomes[0].body, "#");
  }
  Exchanged two =
      Exchange({Accept(), ReadRequest(), Send("HTTP/1.1 200 OK\r\nContent-Length: 1\r\n\r\n#"),
                Accept(), ReadRequest(), Send("HTTP/1.1 200 OK\r\nContent-Length: 1\r\n\r\n$")},
               {kUpdateTarget, kClockTarget});
  ASSERT_EQ(two.outcomes.size(), 2u);
  EXPECT_EQ(two.outcomes[0].body, "#");
  EXPECT_EQ(two.outcomes[1].body, "$");
}

}  // namespace
}  // namespace corvane::service
