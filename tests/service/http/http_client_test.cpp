// TIdHTTP::Get and TIdHTTP::Post against scripted servers: each row is the server's script, the
// requests the client must have sent, and the outcome.
#include "service/http/http_client.h"

#include <gtest/gtest.h>

#include <chrono>
#include <functional>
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

// Runs an HTTP client over loopback against servers that play back a list of steps, then compares
// the bytes received and the result with literal expectations. Exchange and ThroughAScriptedProxy
// build a script, run the client in an inner block, join the server and only then read what it
// recorded. OutcomeOf flattens a return value or an exception into an Outcome, so one table can
// hold successes and failures. A few tests call HostHeaderValue, GetRequestBytes, PostRequestBytes
// and ReplyVerdict directly, with no socket. The expected strings are exact, so a change to header
// order, wording or a cap shows up here.
constexpr const char* kUpdateTarget = "/external/update.php?sistema=M";
constexpr const char* kClockTarget = "/external/relogio.php";

// The port is a parameter because the scripted server's is known only at run time. It is always
// written into Host here, so this fits a loopback server on a port other than 80; HostHeaderValue
// leaves 80 out.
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
  // The cookie line goes after the fixed headers and brings its own line end; the final CRLF below
  // is the blank line that closes the head. An empty cookie therefore adds no line at all.
  if (!cookie.empty()) request += "Cookie: " + cookie + "\r\n";
  return request + "\r\n";
}

// Field order matters: OutcomeOf fills this by position as body, error, status, raised. A success
// leaves error and raised empty and status 0. An empty body is still a success, because only
// std::nullopt means that nothing was returned.
struct Outcome {
  std::optional<std::string> body;  // set on success
  std::string error;                // the failure's text otherwise
  int status = 0;                   // the failure's status code, when it carries one
  std::string raised;               // the failure's class
};

// What a request gives, or the failure it raises.
Outcome OutcomeOf(const std::function<std::string()>& request) {
  Outcome outcome;
  try {
    outcome.body = request();
  } catch (const EProtocolError& error) {
    // C++ takes the first handler that matches, so the specific classes come before Exception.
    // Moving Exception up would label their failures "Exception" and, for EProtocolError, lose the
    // status code.
    outcome = {std::nullopt, error.what(), error.Code(), "EProtocolError"};
  } catch (const EMaxLineLength& error) {
    outcome = {std::nullopt, error.what(), 0, "EMaxLineLength"};
  } catch (const EConnClosedGracefully& error) {
    outcome = {std::nullopt, error.what(), 0, "EConnClosedGracefully"};
  } catch (const EReadTimeout& error) {
    outcome = {std::nullopt, error.what(), 0, "EReadTimeout"};
  } catch (const Exception& error) {
    // Catches whatever the handlers above did not name, socket errors included: a refused
    // connection is reported with raised set to "Exception", not "ESocketError". Tables that
    // expect "Exception" rely on this, so adding a handler for another class changes their
    // expected values.
    outcome = {std::nullopt, error.what(), 0, "Exception"};
  }
  return outcome;
}

// outcomes has one entry per target, in the order asked. requests is what the server recorded,
// which can be longer: CheckClosed adds an entry of its own after the request.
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
  // The server has to exist before the client, since the client takes its port from it.
  ScriptedServer server(std::move(script));
  Exchanged run;
  run.port = server.Port();
  {
    // The inner block ends the client's life before Join, so the connection is gone by the time
    // the test waits for the script to finish. Without the block, a step that lasts as long as the
    // connection could keep Join waiting.
    TIdHTTP http(testing::LoopbackHttpLimits());
    http.Host = "127.0.0.1";
    http.Port = server.Port();
    // Set after construction so that it replaces the bound in LoopbackHttpLimits; the other limits
    // from there stay in force.
    http.Limits.request = request_timeout;
    for (const std::string& target : targets) {
      // One client serves all targets, so cookies from one reply can reach the next request. A
      // failure is stored rather than thrown, so later targets are still asked.
      run.outcomes.push_back(OutcomeOf([&] { return http.Get(target); }));
    }
    std::this_thread::sleep_for(hold);
  }
  // Trouble and Received are read only after Join, when the script has ended and the record is
  // complete.
  server.Join();
  EXPECT_EQ(server.Trouble(), "");
  run.requests = server.Received();
  return run;
}

// Accepts one connection, reads one request, sends the reply and then plays after. By default that
// is Close, which ends a body that has no length. Rows pass {} when the reply's own framing, such
// as Content-Length or a last chunk, tells the client where to stop, so no scripted close is
// needed.
std::vector<Step> OneReply(std::string reply, std::vector<Step> after = {Close()}) {
  std::vector<Step> script{Accept(), ReadRequest(), Send(std::move(reply))};
  script.insert(script.end(), after.begin(), after.end());
  return script;
}

// Exactly one of body and error carries the expectation: Gives sets body and leaves error empty,
// Fails does the reverse. Build rows through those two so the unused fields match what OutcomeOf
// leaves behind.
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

// status stays 0 for failures that carry no HTTP status, such as a closed connection, a line that
// is too long or a body over its cap. For an EProtocolError pass the code, or -1 when the status
// line has no readable number.
Row Fails(const char* name, std::vector<Step> script, std::string error, int status = 0) {
  return {name, std::move(script), std::nullopt, std::move(error), status};
}

TEST(HttpServiceRequest, OneRequestOutcomes) {
  // The line is 7 + 16400 = 16407 characters before its CRLF, enough to pass the cap on a single
  // line while staying far below the cap on the whole head.
  const std::string big_header = "X-Big: " + std::string(16400, 'h') + "\r\n";
  // Some rows turn on small details. In "chunked" the sizes 2 and 3 give "#," and "1,2", and the "
  // x" after the 3 is ignored. A Content-Length of 50 with 5 bytes before the close still gives
  // those 5, while a chunked body cut short fails. The s suffix on the NUL row keeps the bytes
  // after \0 in the string. The oversized bodies are 1048577 bytes, one over the cap, and a
  // failing status wins over that cap.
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
  // The loop variable is not const because each script is moved into the server; a row can be run
  // only once.
  for (Row& row : rows) {
    SCOPED_TRACE(row.name);
    Exchanged run = Exchange(std::move(row.script), {kUpdateTarget});
    // Stops the test before outcomes[0] is read if the entry is missing.
    ASSERT_EQ(run.outcomes.size(), 1u);
    // Compares optionals, so the 204 row must give an empty string: a failure's std::nullopt would
    // not equal it.
    EXPECT_EQ(run.outcomes[0].body, row.body);
    EXPECT_EQ(run.outcomes[0].error, row.error);
    EXPECT_EQ(run.outcomes[0].status, row.status);
    // Nothing is followed or retried: exactly one request went out.
    EXPECT_EQ(run.requests.size(), 1u);
  }
}

TEST(HttpServiceRequest, HostHeaderNamesThePortOnlyWhenItIsNot80) {
  // Brackets go round an IPv6 literal even when the port is left out, since its own colons would
  // otherwise run into the port's: "::1" with 18080 becomes "[::1]:18080". Port 1 is there to show
  // that only 80 is dropped, not low ports in general.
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

TEST(HttpServiceRequest, RequestBytesCarryACookieHeaderOnlyWhenThereAreCookies) {
  // The bytes are spelled out here instead of being built with RequestBytes, so a mistake in that
  // helper cannot hide one in GetRequestBytes. The host column is a finished Host value, port and
  // brackets included, and is expected to be copied as it stands.
  const std::tuple<const char*, const char*, const char*, std::string> rows[] = {
      {kUpdateTarget, "updates.corvane.example", "",
       "GET /external/update.php?sistema=M HTTP/1.1\r\n"
       "Content-Type: text/html\r\n"
       "Host: updates.corvane.example\r\n"
       "Accept: text/html, */*\r\n"
       "User-Agent: Mozilla/3.0 (compatible; Indy Library)\r\n"
       "\r\n"},
      {kClockTarget, "[::1]:18080", "sid=abc123; lang=pt",
       "GET /external/relogio.php HTTP/1.1\r\n"
       "Content-Type: text/html\r\n"
       "Host: [::1]:18080\r\n"
       "Accept: text/html, */*\r\n"
       "User-Agent: Mozilla/3.0 (compatible; Indy Library)\r\n"
       "Cookie: sid=abc123; lang=pt\r\n"
       "\r\n"},
  };
  for (const auto& [target, host, cookie, bytes] : rows) EXPECT_EQ(GetRequestBytes(target, host, cookie), bytes) << target;
}

// Matches what OutcomeOf yields on success: error and raised stay empty and status stays 0, so all
// four fields can be compared in every row.
Outcome Gave(std::string body) {
  Outcome outcome;
  outcome.body = std::move(body);
  return outcome;
}

// The class name comes first here, although raised is the last field of Outcome. It must be one of
// the labels that OutcomeOf writes, not necessarily the name of the class thrown.
Outcome Raised(std::string raised, std::string error, int status = 0) {
  Outcome outcome;
  outcome.raised = std::move(raised);
  outcome.error = std::move(error);
  outcome.status = status;
  return outcome;
}

// Builds a parsed head by hand, so a verdict can be checked without a reader or a connection. The
// code and the line are set separately and nothing checks that they agree: the unreadable case
// pairs -1 with "HTTP/1.1 OK".
http::ResponseHead HeadOf(std::int32_t code, const char* status_line,
                          std::vector<std::pair<std::string, std::string>> headers = {}) {
  http::ResponseHead head;
  head.status_code = code;
  head.status_line = status_line;
  head.headers = std::move(headers);
  return head;
}

// How a reply read to its end, or stopped, is judged: by the reader's state first, then by
// the status and headers. The body "#" stands for what the reader kept.
TEST(HttpServiceRequest, VerdictByReaderStateThenOutcome) {
  using http::ReaderState;
  const http::ResponseHead ok = HeadOf(200, "HTTP/1.1 200 OK");
  const http::ResponseHead no_content = HeadOf(204, "HTTP/1.1 204 No Content");
  const http::ResponseHead ok_elsewhere = HeadOf(200, "HTTP/1.1 200 OK", {{"Location", "/x"}});
  const http::ResponseHead found = HeadOf(302, "HTTP/1.1 302 Found");
  const http::ResponseHead unauthorized = HeadOf(401, "HTTP/1.1 401 Unauthorized");
  const http::ResponseHead oops = HeadOf(500, "HTTP/1.1 500 Oops");
  const http::ResponseHead unreadable = HeadOf(-1, "HTTP/1.1 OK");
  // These caps are repeated as literals so that changing a limit, or the wording that callers see,
  // fails the test.
  const std::string kHeadTooLong = "Reply head longer than 65536 bytes or 256 header lines";
  const std::string kBodyTooLong = "Reply body longer than 1048576 bytes";
  // Pairs of rows fix the precedence. A line or head over its cap is raised as such even for a
  // 500. A close inside the head, or a body over its cap, gives way to the status when the reply
  // is already a failure: kClosedInHead with 200 or 204 gives "Undefined situation", with 302 or
  // 500 the status line. A 200 with a Location header counts as a failure in this choice too.
  struct Row {
    const char* name;
    ReaderState state;
    http::ResponseHead head;
    Outcome outcome;
  } rows[] = {
      {"ok", ReaderState::kComplete, ok, Gave("#")},
      {"ok_still_reading", ReaderState::kNeedMore, ok, Gave("#")},
      {"no_content_gives_nothing", ReaderState::kComplete, no_content, Gave("")},
      {"ok_with_location", ReaderState::kComplete, ok_elsewhere, Raised("EProtocolError", "HTTP/1.1 200 OK", 200)},
      {"redirect", ReaderState::kComplete, found, Raised("EProtocolError", "HTTP/1.1 302 Found", 302)},
      {"unauthorized", ReaderState::kComplete, unauthorized,
       Raised("EProtocolError", "HTTP/1.1 401 Unauthorized", 401)},
      {"failure", ReaderState::kComplete, oops, Raised("EProtocolError", "HTTP/1.1 500 Oops", 500)},
      {"unreadable_status", ReaderState::kComplete, unreadable, Raised("EProtocolError", "HTTP/1.1 OK", -1)},
      {"line_too_long_before_status", ReaderState::kLineTooLong, http::ResponseHead{},
       Raised("EMaxLineLength", "Max line length exceeded.")},
      {"line_too_long_in_failing_reply", ReaderState::kLineTooLong, oops,
       Raised("EMaxLineLength", "Max line length exceeded.")},
      {"head_too_long", ReaderState::kHeadTooLong, oops, Raised("Exception", kHeadTooLong)},
      {"closed_before_status", ReaderState::kClosedBeforeStatus, http::ResponseHead{},
       Raised("EConnClosedGracefully", "Connection Closed Gracefully.")},
      {"closed_in_chunked_body", ReaderState::kClosedInChunkedBody, ok,
       Raised("EConnClosedGracefully", "Connection Closed Gracefully.")},
      {"ok_closed_in_head", ReaderState::kClosedInHead, ok, Raised("Exception", "Undefined situation")},
      {"no_content_closed_in_head", ReaderState::kClosedInHead, no_content,
       Raised("Exception", "Undefined situation")},
      {"redirect_closed_in_head", ReaderState::kClosedInHead, found,
       Raised("EProtocolError", "HTTP/1.1 302 Found", 302)},
      {"failure_closed_in_head", ReaderState::kClosedInHead, oops,
       Raised("EProtocolError", "HTTP/1.1 500 Oops", 500)},
      {"ok_body_too_long", ReaderState::kBodyTooLong, ok, Raised("Exception", kBodyTooLong)},
      {"ok_with_location_body_too_long", ReaderState::kBodyTooLong, ok_elsewhere,
       Raised("EProtocolError", "HTTP/1.1 200 OK", 200)},
      {"failure_body_too_long", ReaderState::kBodyTooLong, oops,
       Raised("EProtocolError", "HTTP/1.1 500 Oops", 500)},
  };
  for (const Row& row : rows) {
    SCOPED_TRACE(row.name);
    // Each row passes the same body "#". The 204 row expects "" in return, which shows that the
    // verdict drops the body for that status rather than handing back what was kept.
    const Outcome outcome = OutcomeOf([&] { return ReplyVerdict(row.state, row.head, "#"); });
    EXPECT_EQ(outcome.body, row.outcome.body);
    EXPECT_EQ(outcome.error, row.outcome.error);
    EXPECT_EQ(outcome.status, row.outcome.status);
    EXPECT_EQ(outcome.raised, row.outcome.raised);
  }
}

TEST(HttpServiceRequest, SendsTheRequestBytesInOrder) {
  // The expected text needs run.port, so it can be built only after the exchange has run.
  Exchanged run =
      Exchange(OneReply("HTTP/1.1 200 OK\r\nContent-Length: 1\r\n\r\n#"), {kUpdateTarget});
  ASSERT_EQ(run.requests.size(), 1u);
  EXPECT_EQ(run.requests[0], RequestBytes(kUpdateTarget, run.port));
}

// The server goes silent for 5 s and then closes: only a wait of its own shorter than that (the
// failing body's 2 s, well inside the 30 s request bound) ends the request as "Read Timeout".
TEST(HttpServiceRequest, FailingBodyThatNeverEndsGivesReadTimeout) {
  // The head promises 100 bytes and 3 arrive, so the client is still waiting for 97 when the
  // server falls silent. The failure reported is then the timeout, not the 500 status; Post, by
  // contrast, gives the 500 back in the same situation.
  Exchanged run =
      Exchange(OneReply("HTTP/1.1 500 Oops\r\nContent-Length: 100\r\n\r\nabc", {Stall(5000)}),
               {kUpdateTarget}, 30000ms);
  EXPECT_EQ(run.outcomes[0].error, "Read Timeout");
}

// A server that keeps the request going a little at a time, or not at all, is given up on when
// the request's bound runs out: the bound holds the whole request, not each wait.
TEST(HttpServiceRequest, ReplyThatTricklesOrStopsFailsAtTheRequestBound) {
  // In the Drip rows fresh data keeps arriving, so a timer restarted on every read would not run
  // out. They cover each place where the reader can loop: within a header line, over header lines,
  // over 100 Continue heads, in a plain body and over chunks. The Stall rows send nothing for 1500
  // ms, well beyond the 400 ms bound.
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
    // A timeout must not lead to a second attempt.
    EXPECT_EQ(run.requests.size(), 1u);
  }
}

// Inside the update phase a request also ends with the phase's budget, whichever comes first;
// a budget already spent fails the request before it connects.
TEST(HttpServiceRequest, RequestEndsWithTheUpdateBudget) {
  // requests is how many requests the server must have seen. The 0 ms row pairs an empty script
  // with 0: the server is there only to supply a port, and a client that connected anyway would
  // send a request that nobody reads.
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
      // Far longer than the 400 ms budget, so a prompt "Read Timeout" can come only from the
      // budget and not from the request's own bound.
      http.Limits.request = 60000ms;
      platform::Deadline budget(row.budget);
      try {
        // The budget is passed by address and must outlive the call. Calls that leave it out are
        // held by Limits.request alone.
        http.Get(kUpdateTarget, &budget);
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
  // Gives a loopback port with no listener, so the connect itself fails and no scripted server is
  // needed.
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
  // Two Accept steps, because the second request opens a new connection. Of the four cookies, sid
  // (Path=/) and lang (no Path, set from the same /external directory) apply to the clock target.
  // admin is limited to /admin and far to another domain, so neither may be sent. The mixed
  // spellings check that header names match in any case and that set-cookie2 counts as well.
  Exchanged run = Exchange(
      {Accept(), ReadRequest(),
       Send("HTTP/1.1 200 OK\r\nSet-Cookie: sid=abc123; Path=/\r\n"
            "set-cookie2: lang=pt\r\nSET-COOKIE: admin=1; Path=/admin\r\n"
            "Set-Cookie: far=1; Domain=elsewhere.example\r\nContent-Length: 1\r\n\r\n#"),
       Accept(), ReadRequest(), Send("HTTP/1.1 200 OK\r\nContent-Length: 2\r\n\r\n#,"), Close()},
      {kUpdateTarget, kClockTarget});
  ASSERT_EQ(run.requests.size(), 2u);
  // The cookie store starts empty, so the first request must not carry the header at all, not even
  // with an empty value.
  EXPECT_EQ(run.requests[0].find("Cookie:"), std::string::npos);
  const std::string& second = run.requests[1];
  // The match runs from the line end before Cookie to the blank line, so it also proves that
  // Cookie is the last header and that nothing follows lang.
  EXPECT_NE(second.find("\r\nCookie: sid=abc123; lang=pt\r\n\r\n"), std::string::npos) << second;
  EXPECT_EQ(run.outcomes[1].body, "#,");
}

// What a client for updates.corvane.example:8080 sent to a scripted proxy and what its request
// gave. The proxy takes each request on a connection of its own (read: the steps that read it),
// gives the next of answers and closes.
struct Proxied {
  // The head and the body of a request are separate entries when read contains ReadBody: a Post
  // answered after one 407 gives four entries (head, form, head, form), while a Get gives two.
  std::vector<std::string> received;
  Outcome outcome;
};

// Repeats Accept, read, Send and Close for each answer, so two answers to a Get make eight steps
// on two connections. The number of answers is thus the number of attempts the client is expected
// to make. request runs the call under test on a client already set up for the proxy, and its
// failure, if there is one, lands in outcome.
Proxied ThroughAScriptedProxy(const std::vector<std::string>& answers, const std::vector<Step>& read,
                              const std::string& credentials, const std::function<std::string(TIdHTTP&)>& request) {
  std::vector<Step> script;
  for (const std::string& answer : answers) {
    script.push_back(Accept());
    script.insert(script.end(), read.begin(), read.end());
    script.insert(script.end(), {Send(answer), Close()});
  }
  ScriptedServer proxy(std::move(script));
  Proxied run;
  {
    TIdHTTP http(testing::LoopbackHttpLimits());
    http.Host = "updates.corvane.example";  // never dialled: only the proxy is
    // Not 80, so the port must appear both in the absolute URL of the request line and in the Host
    // header.
    http.Port = 8080;
    http.ProxyParams.ProxyServer = "127.0.0.1";
    http.ProxyParams.ProxyPort = proxy.Port();
    // The whole header value, scheme word included, goes out as given. An empty string means that
    // there are no credentials.
    http.ProxyParams.ProxyAuthorization = credentials;
    run.outcome = OutcomeOf([&] { return request(http); });
  }
  proxy.Join();
  EXPECT_EQ(proxy.Trouble(), "");
  run.received = proxy.Received();
  return run;
}

// Through a proxy: the connection goes to the proxy, the request line names the absolute URL
// and the Host header the service; a 407 is asked once more with the credentials given, and
// only when there are some.
TEST(HttpServiceRequest, ThroughAProxy) {
  // Basic is the second scheme offered, after Negotiate, so the client has to look through the
  // whole list and not just at its first entry.
  const std::string ask =
      "HTTP/1.1 407 Proxy Authentication Required\r\nProxy-Authenticate: Negotiate, Basic realm=\"office\"\r\n"
      "Content-Length: 0\r\n\r\n";
  // The word Basic appears only as the quoted value of a Digest parameter. It must not be taken
  // for an offered scheme, or the credentials would go to a proxy that never asked for them in
  // that form.
  const std::string ask_another_scheme =
      "HTTP/1.1 407 Proxy Authentication Required\r\nProxy-Authenticate: Digest realm=\"office\", nonce=\"Basic\"\r\n"
      "Content-Length: 0\r\n\r\n";
  const std::string ask_for_nothing = "HTTP/1.1 407 Proxy Authentication Required\r\nContent-Length: 0\r\n\r\n";
  const std::string ok = "HTTP/1.1 200 OK\r\nContent-Length: 1\r\n\r\n#";
  // Ends after the last fixed header, without the blank line, so that a row can append either
  // "\r\n" or the Proxy-Authorization line followed by it.
  const std::string request =
      "GET http://updates.corvane.example:8080/external/relogio.php HTTP/1.1\r\n"
      "Content-Type: text/html\r\n"
      "Host: updates.corvane.example:8080\r\n"
      "Accept: text/html, */*\r\n"
      "User-Agent: Mozilla/3.0 (compatible; Indy Library)\r\n";
  // requests lists every attempt in order. The first never carries credentials, even when there
  // are some; they appear only after a 407 that offers Basic. In "refused again" a second 407 ends
  // it at two requests, so wrong credentials are not sent over and over.
  struct {
    const char* name;
    std::vector<std::string> answers;
    std::optional<std::string> credentials;
    std::vector<std::string> requests;
    std::optional<std::string> body;
  } rows[] = {
      {"open proxy", {ok}, std::nullopt, {request + "\r\n"}, "#"},
      {"credentials after the 407", {ask, ok}, "Basic YW5hOnMzY3JldA==",
       {request + "\r\n", request + "Proxy-Authorization: Basic YW5hOnMzY3JldA==\r\n\r\n"}, "#"},
      {"refused again", {ask, ask}, "Basic YW5hOndyb25n",
       {request + "\r\n", request + "Proxy-Authorization: Basic YW5hOndyb25n\r\n\r\n"}, std::nullopt},
      {"no credentials to give", {ask}, std::nullopt, {request + "\r\n"}, std::nullopt},
      {"a 407 for another scheme gets none", {ask_another_scheme}, "Basic YW5hOnMzY3JldA==", {request + "\r\n"},
       std::nullopt},
      {"a 407 that names no scheme gets none", {ask_for_nothing}, "Basic YW5hOnMzY3JldA==", {request + "\r\n"},
       std::nullopt},
  };
  for (const auto& row : rows) {
    SCOPED_TRACE(row.name);
    const Proxied run = ThroughAScriptedProxy(row.answers, {ReadRequest()}, row.credentials.value_or(""),
                                              [](TIdHTTP& http) { return http.Get(kClockTarget); });
    const Outcome& outcome = run.outcome;
    EXPECT_EQ(run.received, row.requests);
    EXPECT_EQ(outcome.body, row.body);
    // Checked only for failing rows, because a success leaves status at 0.
    if (!row.body) {
      EXPECT_EQ(outcome.status, 407);
    }
  }
}

// The head of the last reply stays readable after Get (the service's signature travels in it),
// and a request that fails before its reply leaves none of the earlier one behind.
TEST(HttpServiceRequest, ResponseHoldsTheLastReplysHeaderLines) {
  // The signature header comes twice, with different case and with spaces around its first value,
  // to show what the parsed list keeps and what it strips.
  ScriptedServer server({Accept(), ReadRequest(),
                         Send("HTTP/1.1 200 OK\r\nX-Corvane-Signature:  00112233AABBCCDD:c2ln \r\n"
                              "x-corvane-signature: again\r\nContent-Length: 1\r\n\r\n#"),
                         Close()});
  TIdHTTP http(testing::LoopbackHttpLimits());
  http.Host = "127.0.0.1";
  http.Port = server.Port();
  // Response can be called before any request and then has no headers.
  EXPECT_TRUE(http.Response().headers.empty());
  EXPECT_EQ(http.Get(kUpdateTarget), "#");
  // Spaces around the value are gone, names keep the case they arrived in, and the repeated header
  // stays as a second entry in order of arrival. Code that looks up a header here must ignore case
  // itself and decide what a duplicate means.
  const std::vector<std::pair<std::string, std::string>> expected = {
      {"X-Corvane-Signature", "00112233AABBCCDD:c2ln"}, {"x-corvane-signature", "again"}, {"Content-Length", "1"}};
  EXPECT_EQ(http.Response().headers, expected);
  EXPECT_EQ(http.Response().status_code, 200);
  server.Join();

  // The same client now points at a port with no listener, so this request fails while connecting,
  // before any reply could replace the old head.
  http.Port = ClosedLoopbackPort();
  EXPECT_THROW(http.Get(kUpdateTarget), ESocketError);
  // The earlier headers and the 200 must be gone, with -1 in place of the code. Otherwise a caller
  // could take the previous reply's signature for one that belongs to the failed request.
  EXPECT_TRUE(http.Response().headers.empty());
  EXPECT_EQ(http.Response().status_code, -1);
}

// After a reply the client closes the connection when the server asks for it (or has closed
// it); otherwise it stays open until the next request, which opens a new one.
TEST(HttpServiceRequest, ConnectionClosedOnlyWhenTheReplySaysSo) {
  // headers is put in before Content-Length and must be empty or a complete line with its CRLF.
  // The values vary in case and padding ("Close", " close ", "CLOSE") because all of them have to
  // count as a request to close.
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
    // The two times depend on each other: the client is held for 1000 ms after its reply, longer
    // than the 500 given to CheckClosed. With a shorter hold, the client's destruction would close
    // the connection and a "keep_alive" row could read "<closed>".
    Exchanged run =
        Exchange({Accept(), ReadRequest(),
                  Send("HTTP/1.1 200 OK\r\n" + row.headers + "Content-Length: 1\r\n\r\n#"),
                  CheckClosed(500)},
                 {kUpdateTarget}, 5000ms, 1000ms);
    // The second entry is not a request but the mark "<open>" or "<closed>" left by CheckClosed.
    ASSERT_EQ(run.requests.size(), 2u);
    EXPECT_EQ(run.requests[1], row.after_reply);
    EXPECT_EQ(run.outcomes[0].body, "#");
  }
  // The first reply does not ask for a close, yet the script expects a second Accept: a connection
  // left open is not reused. The bodies "#" and "$" differ so that an answer read from the wrong
  // connection would show.
  Exchanged two =
      Exchange({Accept(), ReadRequest(), Send("HTTP/1.1 200 OK\r\nContent-Length: 1\r\n\r\n#"),
                Accept(), ReadRequest(), Send("HTTP/1.1 200 OK\r\nContent-Length: 1\r\n\r\n$")},
               {kUpdateTarget, kClockTarget});
  ASSERT_EQ(two.outcomes.size(), 2u);
  EXPECT_EQ(two.outcomes[0].body, "#");
  EXPECT_EQ(two.outcomes[1].body, "$");
}

// --- Post -----------------------------------------------------------------------------------

constexpr const char* kReportTarget = "/external/report.php";
constexpr const char* kFormType = "application/x-www-form-urlencoded";
// 45 bytes long, so PostHead writes "Content-Length: 45". It is a std::string rather than a
// character pointer because its size is needed there.
const std::string kForm = "i=AAECAwQFBgcICQoLDA0ODw&result=current&age=0";

// The header order is not that of a Get: Host comes first and there is no Accept line. extra holds
// further complete lines, each with its CRLF, and lands between Content-Length and the blank line;
// leaving it empty gives just the blank line.
std::string PostHead(const std::string& request_target, const std::string& host, const std::string& extra = "") {
  return "POST " + request_target + " HTTP/1.1\r\nHost: " + host +
         "\r\nUser-Agent: Mozilla/3.0 (compatible; Indy Library)\r\n"
         "Content-Type: application/x-www-form-urlencoded\r\nContent-Length: " +
         std::to_string(kForm.size()) + "\r\n" + extra + "\r\n";
}

// Posts the form; its status, as text for Outcome's body.
std::string PostTheForm(TIdHTTP& http, platform::Deadline* budget = nullptr) {
  // Post returns a number and OutcomeOf takes a function that returns text, so the status becomes
  // a string such as "204". With a null budget only the client's own request bound applies.
  return std::to_string(http.Post(kReportTarget, kFormType, kForm, budget));
}

// The form as sent, body and all, and the reply's status given back whatever it is, also when the
// body after a whole head is cut, over its cap or too slow; a request that gets no whole head
// raises as Get does.
TEST(HttpServicePost, SendsTheFormAndGivesTheStatusOfAWholeHead) {
  // 300 lines pass the cap of 256 header lines, but at 13 bytes or fewer each they come to under
  // 4000 bytes, far below the 65536 allowed for a head. The row therefore fails by the count and
  // not by the size.
  std::string many_lines;
  for (int line = 0; line < 300; ++line) many_lines += "X-Line: " + std::to_string(line) + "\r\n";
  // The dividing point is the blank line that ends the head. After it, the status is returned
  // whatever befalls the body: a cut chunk, a chunk line of over 20000 characters, 1048577 bytes,
  // or silence. Before it, the request raises, even when the status line was already readable. A
  // close within the head of a 200 gives EConnClosedGracefully here, where Get reports "Undefined
  // situation".
  struct Row {
    const char* name;
    std::vector<Step> reply;
    std::optional<std::string> status;  // the status given, or else
    std::string raised;                 // the class raised
  } rows[] = {
      {"taken", {Send("HTTP/1.1 204 No Content\r\n\r\n"), Close()}, "204", ""},
      {"refused by the service",
       {Send("HTTP/1.1 500 Internal Server Error\r\nContent-Length: 5\r\n\r\noops\n"), Close()}, "500", ""},
      {"too many", {Send("HTTP/1.1 429 Too Many Requests\r\nRetry-After: 3600\r\nContent-Length: 0\r\n\r\n"), Close()},
       "429", ""},
      {"after a 100 Continue",
       {Send("HTTP/1.1 100 Continue\r\n\r\nHTTP/1.1 204 No Content\r\n\r\n"), Close()}, "204", ""},
      {"chunked body cut", {Send("HTTP/1.1 200 OK\r\nTransfer-Encoding: chunked\r\n\r\n9\r\nok"), Close()},
       "200", ""},
      {"chunked body line over its cap",
       {Send("HTTP/1.1 200 OK\r\nTransfer-Encoding: chunked\r\n\r\n5;" + std::string(20000, 'x')), Close()}, "200",
       ""},
      {"body over its cap", {Send("HTTP/1.1 503 Busy\r\n\r\n" + std::string(1024 * 1024 + 1, '#')), Close()}, "503",
       ""},
      {"body that stops", {Send("HTTP/1.1 500 Oops\r\nContent-Length: 100\r\n\r\nabc"), Stall(1500)}, "500", ""},
      {"closed in the head", {Send("HTTP/1.1 204 No Con"), Close()}, std::nullopt, "EConnClosedGracefully"},
      {"closed before the status", {Close()}, std::nullopt, "EConnClosedGracefully"},
      {"closed in the head of a 200", {Send("HTTP/1.1 200 OK\r\nContent-Length: 5\r\n"), Close()}, std::nullopt,
       "EConnClosedGracefully"},
      {"head line over its cap",
       {Send("HTTP/1.1 200 OK\r\nX-Big: " + std::string(16400, 'h') + "\r\n\r\n"), Close()}, std::nullopt,
       "EMaxLineLength"},
      {"head over its line count", {Send("HTTP/1.1 200 OK\r\n" + many_lines + "\r\n"), Close()}, std::nullopt,
       "Exception"},
      {"head that stops", {Send("HTTP/1.1 204 No"), Stall(1500)}, std::nullopt, "EReadTimeout"},
  };
  for (Row& row : rows) {
    SCOPED_TRACE(row.name);
    // ReadBody takes the form off the connection before the reply is sent and records it as an
    // entry of its own, apart from the head.
    std::vector<Step> script{Accept(), ReadRequest(), ReadBody()};
    script.insert(script.end(), row.reply.begin(), row.reply.end());
    ScriptedServer server(std::move(script));
    Outcome outcome;
    {
      TIdHTTP http(testing::LoopbackHttpLimits());
      http.Host = "127.0.0.1";
      http.Port = server.Port();
      // Shorter than the 1500 ms Stall, so both rows that stop run into this bound: the one with a
      // whole head still gives "500", the one stuck in its head raises EReadTimeout.
      http.Limits.request = 1000ms;
      outcome = OutcomeOf([&] { return PostTheForm(http); });
    }
    server.Join();
    EXPECT_EQ(server.Trouble(), "");
    // Prints the failure's text on a mismatch, since a missing status alone would not tell why.
    EXPECT_EQ(outcome.body, row.status) << outcome.error;
    EXPECT_EQ(outcome.raised, row.raised);
    // Comparing the whole list also proves that the form went out once only, with no second
    // attempt after a 429 or a 500.
    EXPECT_EQ(server.Received(),
              (std::vector<std::string>{PostHead(kReportTarget, "127.0.0.1:" + std::to_string(server.Port())), kForm}));
  }
}

// The cookies an earlier reply set go with the form, after its own headers.
TEST(HttpServicePost, CarriesTheCookiesOfAnEarlierReply) {
  // The first reply is a Get's and leaves its connection open; the Post arrives on a second one,
  // hence the second Accept and a ReadBody only there.
  ScriptedServer server({Accept(), ReadRequest(),
                         Send("HTTP/1.1 200 OK\r\nSet-Cookie: sid=abc123; Path=/\r\nContent-Length: 1\r\n\r\n#"),
                         Accept(), ReadRequest(), ReadBody(), Send("HTTP/1.1 204 No Content\r\n\r\n"), Close()});
  TIdHTTP http(testing::LoopbackHttpLimits());
  http.Host = "127.0.0.1";
  http.Port = server.Port();
  EXPECT_EQ(http.Get(kUpdateTarget), "#");
  EXPECT_EQ(http.Post(kReportTarget, kFormType, kForm), 204);
  server.Join();
  EXPECT_EQ(server.Trouble(), "");
  // One entry for the Get and two for the Post, its head and its form. The assertion guards the
  // indexing below.
  ASSERT_EQ(server.Received().size(), 3u);
  EXPECT_EQ(server.Received()[1],
            PostHead(kReportTarget, "127.0.0.1:" + std::to_string(server.Port()), "Cookie: sid=abc123\r\n"));
  EXPECT_EQ(server.Received()[2], kForm);
}

// Covers the case where both optional headers are present, which fixes their order. An empty body
// still gets "Content-Length: 0", so the server knows that nothing follows the head. Only the head
// is returned: the form itself is not part of these bytes.
TEST(HttpServicePost, RequestBytesPutTheCookiesThenTheProxyCredentialsAfterTheForm) {
  EXPECT_EQ(PostRequestBytes("/external/report.php", "updates.corvane.example", "sid=1", "Basic YW5h", "text/plain",
                             ""),
            "POST /external/report.php HTTP/1.1\r\n"
            "Host: updates.corvane.example\r\n"
            "User-Agent: Mozilla/3.0 (compatible; Indy Library)\r\n"
            "Content-Type: text/plain\r\n"
            "Content-Length: 0\r\n"
            "Cookie: sid=1\r\n"
            "Proxy-Authorization: Basic YW5h\r\n\r\n");
}

// Through a proxy as Get goes: the absolute target, the service in the Host header, a 407 that
// asks for Basic answered once with the credentials, and the status of the last reply given back.
TEST(HttpServicePost, ThroughAProxy) {
  const std::string ask =
      "HTTP/1.1 407 Proxy Authentication Required\r\nProxy-Authenticate: Basic realm=\"office\"\r\n"
      "Content-Length: 0\r\n\r\n";
  const std::string ask_another_scheme =
      "HTTP/1.1 407 Proxy Authentication Required\r\nProxy-Authenticate: NTLM\r\nContent-Length: 0\r\n\r\n";
  const std::string taken = "HTTP/1.1 204 No Content\r\n\r\n";
  const std::string target = "http://updates.corvane.example:8080/external/report.php";
  const std::string host = "updates.corvane.example:8080";
  // The first attempt, without credentials; answered below is the same head with the extra line,
  // so the two attempts may differ in nothing else.
  const std::string plain = PostHead(target, host);
  const std::string answered = PostHead(target, host, "Proxy-Authorization: Basic YW5hOnMzY3JldA==\r\n");
  // The form is sent again with the second attempt, so received alternates head and form. A final
  // 407 is an ordinary status for Post and comes back as "407", where Get raises EProtocolError
  // for it.
  struct {
    const char* name;
    std::vector<std::string> answers;
    std::string credentials;
    std::vector<std::string> received;
    std::string status;
  } rows[] = {
      {"open proxy", {taken}, "", {plain, kForm}, "204"},
      {"credentials after the 407", {ask, taken}, "Basic YW5hOnMzY3JldA==", {plain, kForm, answered, kForm}, "204"},
      {"refused again", {ask, ask}, "Basic YW5hOnMzY3JldA==", {plain, kForm, answered, kForm}, "407"},
      {"no credentials to give", {ask}, "", {plain, kForm}, "407"},
      {"a 407 for another scheme", {ask_another_scheme}, "Basic YW5hOnMzY3JldA==", {plain, kForm}, "407"},
  };
  for (const auto& row : rows) {
    SCOPED_TRACE(row.name);
    const Proxied run = ThroughAScriptedProxy(row.answers, {ReadRequest(), ReadBody()}, row.credentials,
                                              [](TIdHTTP& http) { return PostTheForm(http); });
    EXPECT_EQ(run.received, row.received);
    EXPECT_EQ(run.outcome.body, row.status) << run.outcome.error;
  }
}

// The request ends with the budget it is given, whichever comes first; a budget already spent, a
// route that cannot be told and a server that is not there fail it before anything is sent.
TEST(HttpServicePost, FailsAsGetDoesBeforeItsReply) {
  // budget set to std::nullopt means that none is passed, which is not the same as 0 ms, a budget
  // already used up. received counts entries: the row whose budget runs out has 2, head and form,
  // because it fails while waiting for the reply; the others have 0 because nothing was sent.
  struct Row {
    const char* name;
    std::vector<Step> script;
    std::optional<std::chrono::milliseconds> budget;
    std::string route_failure;
    bool server_gone;
    std::string raised;
    std::size_t received;
  } rows[] = {
      {"budget that runs out", {Accept(), ReadRequest(), ReadBody(), Send("HTTP/1.1 204 No"), Drip("x", 50)}, 400ms,
       "", false, "EReadTimeout", 2},
      {"budget already spent", {}, 0ms, "", false, "EReadTimeout", 0},
      {"route that cannot be told", {}, std::nullopt, "The system's proxy setting http_proxy does not read", false,
       "Exception", 0},
      {"no server", {}, std::nullopt, "", true, "Exception", 0},
  };
  for (Row& row : rows) {
    SCOPED_TRACE(row.name);
    // Built for every row, also those with an empty script, to have a port and a record that can
    // be shown to be empty.
    ScriptedServer server(std::move(row.script));
    Outcome outcome;
    {
      TIdHTTP http(testing::LoopbackHttpLimits());
      http.Host = "127.0.0.1";
      // With server_gone the client dials a port with no listener instead, so the scripted server
      // stays out of it.
      http.Port = row.server_gone ? ClosedLoopbackPort() : server.Port();
      http.Limits.request = 60000ms;
      // An empty text means that the route is known. Any other text must stop the request before
      // it connects and come back unchanged as the failure's message.
      http.RouteFailure = row.route_failure;
      std::optional<platform::Deadline> budget;
      // The deadline is built only for rows that have a budget, and it lives in this block so that
      // the pointer passed to Post stays valid for the whole call.
      if (row.budget) budget.emplace(*row.budget);
      outcome = OutcomeOf([&] { return PostTheForm(http, budget ? &*budget : nullptr); });
    }
    server.Join();
    EXPECT_EQ(server.Trouble(), "");
    EXPECT_EQ(outcome.raised, row.raised);
    // raised is "Exception" both for an unknown route and for a refused connection, so the text
    // has to tell the two apart.
    if (!row.route_failure.empty()) {
      EXPECT_EQ(outcome.error, row.route_failure);
    }
    if (row.server_gone) {
      EXPECT_EQ(outcome.error, "Socket Error # 10061\r\nConnection refused.");
    }
    EXPECT_EQ(server.Received().size(), row.received);
  }
}

}  // namespace
}  // namespace corvane::service
