// Fetching an update file over HTTP against scripted servers: each row is the server's script
// (standing for the file server, or for a proxy in front of it), the requests the fetch must
// have sent, and what it staged or raised.
#include "service/http/http_file_fetch.h"

#include <gtest/gtest.h>

#include <chrono>
#include <filesystem>
#include <fstream>
#include <map>
#include <optional>
#include <string>
#include <vector>

#include "components/progress_bar.h"
#include "platform/errors.h"
#include "service/fetch/resume_record.h"
#include "tests/common/client_limits.h"
#include "tests/common/scripted_server.h"
#include "tests/common/test_files.h"

namespace corvane::service {
namespace {

using namespace std::chrono_literals;
using namespace testing;

// Ends with one line break of its own, so the blank line that closes a request's head has to come
// from the caller, as DirectRequest does.
constexpr const char* kUserAgent = "User-Agent: Mozilla/3.0 (compatible; Indy Library)\r\n";

// A request as the fetch sends it for the file's target on the scripted server.
std::string DirectRequest(const std::string& target, std::uint16_t port) {
  // Requests are compared byte for byte, so the order of the lines counts and one header more or
  // less in the fetch's request fails every row that sends one. The port is in the Host line
  // because it is not 80.
  return "GET " + target + " HTTP/1.1\r\nHost: 127.0.0.1:" + std::to_string(port) + "\r\n" + kUserAgent + "\r\n";
}

// The declared length is taken from the body, so the two agree. A row that needs them to disagree
// writes its answer by hand, or appends bytes to this result.
std::string Ok(const std::string& body) {
  return "HTTP/1.1 200 OK\r\nContent-Length: " + std::to_string(body.size()) + "\r\n\r\n" + body;
}

// Gives each answer a connection of its own: accept, read one request, send, close. Two answers
// make eight steps, so a fetch that follows a redirect or tries again must connect anew. The close
// is also what ends a body that has neither a declared length nor chunks.
std::vector<Step> Answers(std::vector<std::string> answers) {
  std::vector<Step> script;
  for (std::string& answer : answers) {
    script.push_back(Accept());
    script.push_back(ReadRequest());
    script.push_back(Send(std::move(answer)));
    script.push_back(Close());
  }
  return script;
}

// Long enough to pass two whole blocks and leave a short tail: 70000 = 2 * 32768 + 4464. Tests
// that count blocks rely on this size.
const std::string kBody = PatternBytes(70000);

// A row may have both staged bytes and a failure text: a body cut before its first whole block
// leaves an empty file and raises. An empty string in staged therefore means an empty file, and no
// value means that no file was made.
struct FetchRow {
  const char* name;
  std::vector<Step> script;
  // The targets asked for on the scripted server, in order.
  std::vector<std::string> targets;
  std::optional<std::string> staged;  // the staged file's bytes; nothing: raises
  std::string raised = "";            // the failure's text
  // Compared only for a fetch that succeeds. It stays 0 where the answer declares no usable
  // length, as with a chunked body or one that runs until the close.
  std::int32_t progress_max = 0;
};

// GoogleTest finds this by argument-dependent lookup when it prints a parameter. Without it a
// failing row would be shown as a dump of the struct's raw bytes.
void PrintTo(const FetchRow& row, std::ostream* out) { *out << row.name; }

// Cuts the body into chunks of at most 30000 bytes and ends with the zero chunk. 70000 bytes
// become chunks of 30000, 30000 and 10000, written as 7530, 7530 and 2710 in hex. The chunk edges
// do not fall on the edges of the 32768-byte blocks, so the fetch has to join chunks to fill a
// block. An empty body gives the zero chunk alone.
std::string Chunked(const std::string& body) {
  std::string text = "HTTP/1.1 200 OK\r\nTransfer-Encoding: chunked\r\n\r\n";
  for (std::size_t at = 0; at < body.size(); at += 30000) {
    const std::string piece = body.substr(at, 30000);
    char size[16];
    // Chunk sizes are hexadecimal in HTTP. A piece is at most 30000 bytes, so four digits and the
    // terminator fit the buffer easily.
    std::snprintf(size, sizeof size, "%zx", piece.size());
    text += std::string(size) + "\r\n" + piece + "\r\n";
  }
  return text + "0\r\n\r\n";
}

std::string Redirect(int status, const std::string& location) {
  return "HTTP/1.1 " + std::to_string(status) + " Moved\r\nLocation: " + location + "\r\nContent-Length: 0\r\n\r\n";
}

// The base path /corvane/ joined with the file name that the fixture asks for. It must change
// together with those two.
const std::string kFile = "/corvane/corvane.exe";

std::vector<FetchRow> Rows() {
  std::vector<std::string> six_redirects;
  std::vector<std::string> five_redirects;
  // Answer n leads to /hopn. The file and /hop1 to /hop5 make six requests, and the sixth answer,
  // which points to /hop6, is raised as the failure, so /hop6 is never asked for.
  for (int i = 1; i <= 6; ++i) six_redirects.push_back(Redirect(302, "/hop" + std::to_string(i)));
  // The same chain one hop shorter, with status 307 and a real file at its end: five redirects and
  // one body are six answers for six requests.
  for (int i = 1; i <= 5; ++i) five_redirects.push_back(Redirect(307, "/hop" + std::to_string(i)));
  five_redirects.push_back(Ok("five hops"));
  // Fields left out at the end of a row mean no failure text and a maximum of 0. 404 and 410 raise
  // a progress bar text of their own, while other statuses that are not accepted raise the
  // answer's status line. In the loop row the second answer leads back to the first URL, so the
  // fetch stops after two requests instead of going round until the hop limit.
  return {
      {"declared length: the bar's maximum", Answers({Ok(kBody)}), {kFile}, kBody, "", 70000},
      {"bytes past the declared length are not the file", Answers({Ok("abc") + "DEF"}), {kFile}, "abc", "", 3},
      {"chunked body", Answers({Chunked(kBody)}), {kFile}, kBody},
      {"body until the server closes", Answers({"HTTP/1.1 200 OK\r\n\r\n" + kBody}), {kFile}, kBody},
      {"empty file", Answers({Ok("")}), {kFile}, ""},
      // A body cut keeps the whole blocks that arrived, as every source's fetch does: here none.
      {"declared length above the bytes that come", Answers({"HTTP/1.1 200 OK\r\nContent-Length: 9\r\n\r\nabc"}),
       {kFile}, "", "Connection Closed Gracefully."},
      {"chunked body cut", Answers({"HTTP/1.1 200 OK\r\nTransfer-Encoding: chunked\r\n\r\n10\r\nabc"}), {kFile},
       "", "Connection Closed Gracefully."},
      {"absent: 404", Answers({"HTTP/1.1 404 Not Found\r\nContent-Length: 0\r\n\r\n"}), {kFile}, std::nullopt,
       "TProgressBar property out of range"},
      {"absent: 410", Answers({"HTTP/1.1 410 Gone\r\nContent-Length: 0\r\n\r\n"}), {kFile}, std::nullopt,
       "TProgressBar property out of range"},
      {"server error", Answers({"HTTP/1.1 503 Service Unavailable\r\nContent-Length: 0\r\n\r\n"}), {kFile},
       std::nullopt, "HTTP/1.1 503 Service Unavailable"},
      {"a partial answer to a whole request", Answers({"HTTP/1.1 206 Partial Content\r\nContent-Length: 1\r\n\r\nx"}),
       {kFile}, std::nullopt, "HTTP/1.1 206 Partial Content"},
      {"relative redirect followed", Answers({Redirect(301, "../mirror/corvane.exe"), Ok("moved")}),
       {kFile, "/mirror/corvane.exe"}, "moved", "", 5},
      {"five redirects followed", Answers(five_redirects),
       {kFile, "/hop1", "/hop2", "/hop3", "/hop4", "/hop5"}, "five hops", "", 9},
      {"a sixth redirect fails", Answers(six_redirects), {kFile, "/hop1", "/hop2", "/hop3", "/hop4", "/hop5"},
       std::nullopt, "HTTP/1.1 302 Moved"},
      {"redirect back to a URL asked for", Answers({Redirect(302, "/other"), Redirect(302, kFile)}),
       {kFile, "/other"}, std::nullopt, "HTTP/1.1 302 Moved"},
      {"redirect to another scheme", Answers({Redirect(302, "https://127.0.0.1/corvane.exe")}), {kFile},
       std::nullopt, "HTTP/1.1 302 Moved"},
      {"redirect without a Location is a failure",
       Answers({"HTTP/1.1 302 Found\r\nContent-Length: 0\r\n\r\n"}), {kFile}, std::nullopt, "HTTP/1.1 302 Found"},
      {"Content-Length that does not read", Answers({"HTTP/1.1 200 OK\r\nContent-Length: 3x\r\n\r\nabc"}),
       {kFile}, std::nullopt, "The answer's Content-Length does not read"},
      {"two Content-Lengths that differ",
       Answers({"HTTP/1.1 200 OK\r\nContent-Length: 3\r\nContent-Length: 2\r\n\r\nabc"}), {kFile}, std::nullopt,
       "The answer's Content-Length does not read"},
      {"chunked wins over Content-Length",
       Answers({"HTTP/1.1 200 OK\r\nContent-Length: 2\r\nTransfer-Encoding: chunked\r\n\r\n3\r\nabc\r\n0\r\n\r\n"}),
       {kFile}, "abc"},
      {"head cut", Answers({"HTTP/1.1 200 OK\r\nContent-Len"}), {kFile}, std::nullopt,
       "Connection Closed Gracefully."},
  };
}

// What one run left behind, copied out so that it can be checked after the server, client and
// progress bar are gone.
struct Fetched {
  std::vector<std::string> requests;
  std::optional<std::string> staged;
  std::string raised;
  std::int32_t progress_max = 0;
  // The counts passed to OnWork, in the order they came.
  std::vector<std::int32_t> work;
};

class HttpFileFetchTest : public ::testing::Test {
 protected:
  // Runs one fetch against a scripted server and returns what can be seen of it. An Exception
  // becomes text in raised, so a test checks failures and successes in the same way. The adjust
  // callback changes the deployment, adjust_client the client, both before the fetch starts.
  Fetched Fetch(std::vector<Step> script, const std::function<void(HttpFileDeployment&)>& adjust = nullptr,
                const std::function<void(HttpFileClient&)>& adjust_client = nullptr) {
    // Has to come before the deployment, because the base URL needs the port the server listens
    // on.
    ScriptedServer server(std::move(script));
    HttpFileDeployment deployment;
    deployment.base = *http::ParseFileBaseUrl("http://127.0.0.1:" + std::to_string(server.Port()) + "/corvane/");
    // The file does not exist unless a test writes it, so by default there are no proxy
    // credentials to find.
    deployment.settings_file = folder / "settings.ini";
    // Called once the base URL is set, so a callback can read the server's port from
    // deployment.base before it puts another host there.
    if (adjust) adjust(deployment);
    Fetched fetched;
    {
      // The inner block ends the client before the server is joined, so a connection the client
      // still held cannot keep waiting a script step that looks for the close.
      HttpFileClient client(LoopbackFtpLimits());
      // Captures fetched by reference, which holds because fetched is declared outside the block
      // and outlives the client.
      client.OnWork = [&](TWorkMode, std::int32_t count) { fetched.work.push_back(count); };
      if (adjust_client) adjust_client(client);
      components::TProgressBar progress;
      try {
        // The returned flag is not looked at here. The test of range requests needs it and so
        // makes its own call.
        FetchUpdateFileOverHttp(client, progress, deployment, "corvane.exe", staged, fetch_);
      } catch (const Exception& error) {
        fetched.raised = error.what();
      }
      // Read after the catch, so it is filled in for failed fetches too, and inside the block,
      // because the bar ends with it.
      fetched.progress_max = progress.Max();
    }
    // The server's record of requests and troubles is read only after its script has ended.
    // Reading it earlier could miss the last request.
    server.Join();
    EXPECT_EQ(server.Trouble(), "");
    fetched.requests = server.Received();
    // The check for existence keeps a file that was never made apart from one that was made and
    // stayed empty.
    if (std::filesystem::exists(staged)) fetched.staged = ReadWhole(staged);
    return fetched;
  }

  TempFolder folder;
  // Built from folder, so it must stay declared after it: members are initialised in the order of
  // their declaration.
  const std::string staged = folder / "corvane.exe";
  // What the fetch is given besides the names: by default, a whole file's.
  FileFetch fetch_;
};

class HttpFileFetchRows : public HttpFileFetchTest, public ::testing::WithParamInterface<FetchRow> {};

// Runs each row through the plain deployment and compares requests, failure text and staged bytes
// as a whole.
TEST_P(HttpFileFetchRows, StagesTheFileOrRaises) {
  const FetchRow& row = GetParam();
  std::uint16_t port = 0;
  // The port differs from run to run and the server lives only inside Fetch, so the callback takes
  // the port out for the expected Host lines.
  const Fetched fetched = Fetch(row.script, [&](HttpFileDeployment& deployment) { port = deployment.base.authority.port; });
  std::vector<std::string> expected;
  for (const std::string& target : row.targets) expected.push_back(DirectRequest(target, port));
  // Comparing the whole lists also catches a request too many, such as one more hop after a
  // redirect that had to be refused.
  EXPECT_EQ(fetched.requests, expected);
  EXPECT_EQ(fetched.raised, row.raised);
  EXPECT_EQ(fetched.staged, row.staged) << "a fetch that fails before the body stages nothing";
  // A fetch that fails in the body may already have set the maximum from the declared length, as
  // in the row that declares 9 bytes and sends 3, so the bar is compared only after a success.
  if (row.staged && row.raised.empty()) {
    EXPECT_EQ(fetched.progress_max, row.progress_max);
  }
}

INSTANTIATE_TEST_SUITE_P(Rows, HttpFileFetchRows, ::testing::ValuesIn(Rows()),
                         [](const ::testing::TestParamInfo<FetchRow>& info) {
                           // GoogleTest accepts only letters, digits and underscores here, so
                           // "absent: 404" becomes "absent__404". Two rows whose names differ only
                           // in punctuation would clash, and duplicate names are refused.
                           std::string name;
                           // The cast is needed because isalnum is undefined for a negative char.
                           for (char c : std::string(info.param.name)) name += std::isalnum(static_cast<unsigned char>(c)) ? c : '_';
                           return name;
                         });

TEST_F(HttpFileFetchTest, ProgressMovesPerWholeBlock) {
  const Fetched fetched = Fetch(Answers({Ok(kBody)}));
  // The tail of 70000 - 65536 = 4464 bytes is staged but brings no third call, as it does not fill
  // a block.
  EXPECT_EQ(fetched.work, (std::vector<std::int32_t>{32768, 65536}));
}

TEST_F(HttpFileFetchTest, DeclaredLengthPastTheLargestFileFailsBeforeAnyByteIsStaged) {
  // 2147483648 is one more than the largest signed 32-bit value. The two body bytes are sent, yet
  // no file may appear, so the length has to be judged before the file is made.
  const Fetched fetched = Fetch(Answers({"HTTP/1.1 200 OK\r\nContent-Length: 2147483648\r\n\r\nMZ"}));
  EXPECT_EQ(fetched.raised, "Data longer than 2147483647 bytes, the most a file may hold");
  EXPECT_EQ(fetched.staged, std::nullopt);
}

TEST_F(HttpFileFetchTest, BodyLongerThanTheLargestFileFails) {
  // A chunked answer declares no total, so the cap can only be met while the body is being read:
  // the first block of 32768 bytes fits under 40000, a second one would reach 65536.
  const Fetched fetched = Fetch(Answers({Chunked(kBody)}), nullptr,
                                [](HttpFileClient& client) { client.LargestFile = 40000; });
  EXPECT_NE(fetched.raised.find("Data longer than 40000 bytes"), std::string::npos) << fetched.raised;
  // Stops the test here if there is no file, since the next check dereferences the value.
  ASSERT_TRUE(fetched.staged);
  // Compared inside EXPECT_TRUE so that a failure does not print tens of thousands of bytes.
  EXPECT_TRUE(*fetched.staged == kBody.substr(0, kFileBlock)) << "the whole blocks under the cap, and nothing past it";
}

// A patch is held to the delta cap and to its declared length: declared over the cap, its body
// is never read; sent without a declared length, it stops at the cap.
TEST_F(HttpFileFetchTest, PatchHeldToItsCapAndDeclaredLength) {
  // 8000 in hex is 32768, the length of the pattern after it. There is no zero chunk, so however
  // often it is sent the body never comes to an end.
  const std::string chunk = "8000\r\n" + PatternBytes(0x8000) + "\r\n";
  // The second row's text names 40000 and not 2147483647: the patch's own cap is the one that
  // applies. In the third row one chunk fits and a second would make 65536 bytes, so exactly one
  // block stays staged.
  struct {
    const char* name;
    std::vector<Step> script;
    std::string raised;
    std::optional<std::string> staged;
  } rows[] = {
      {"within the cap: whole", Answers({Ok(kBody.substr(0, 30000))}), "", kBody.substr(0, 30000)},
      {"declared at 2 GiB: its body never read",
       Answers({"HTTP/1.1 200 OK\r\nContent-Length: 2147483648\r\n\r\n" + kBody}),
       "Data longer than 40000 bytes, the most a file may hold", std::nullopt},
      {"chunked without end: cut at the cap",
       {Accept(), ReadRequest(), Send("HTTP/1.1 200 OK\r\nTransfer-Encoding: chunked\r\n\r\n"), Drip(chunk, 1)},
       "Data longer than 40000 bytes, the most a file may hold", PatternBytes(0x8000)},
  };
  // Set on the fixture's member, which Fetch hands to each call, so both settings hold for all the
  // rows below.
  fetch_.largest = 40000;
  fetch_.held_to_declared_size = true;
  for (auto& row : rows) {
    SCOPED_TRACE(row.name);
    // Without this, a row that expects no file would find the one staged by the row before it.
    std::filesystem::remove(staged);
    // Moving the script out is fine because a row is run once. It is also why the loop variable is
    // not const.
    const Fetched fetched = Fetch(std::move(row.script));
    EXPECT_EQ(fetched.raised, row.raised);
    ASSERT_EQ(fetched.staged.has_value(), row.staged.has_value());
    if (row.staged) {
      EXPECT_TRUE(*fetched.staged == *row.staged);
    }
  }
}

TEST_F(HttpFileFetchTest, SilentBodyEndsAtTheStallLimit) {
  // Ten bytes are declared and two sent, and the server then leaves the connection open. Only the
  // client's stall limit can end the wait, so the failure is a timeout and not the text for a
  // closed connection.
  const Fetched fetched = Fetch({Accept(), ReadRequest(), Send("HTTP/1.1 200 OK\r\nContent-Length: 10\r\n\r\nab"),
                                 CheckClosed(5000)},
                                nullptr, [](HttpFileClient& client) { client.Limits.data_stall = 200ms; });
  EXPECT_EQ(fetched.raised, "Read Timeout");
  // The file was made when the body began. The two bytes that came do not fill a block and are
  // dropped.
  EXPECT_EQ(fetched.staged, "") << "no whole block arrived";
}

// A public server may not redirect the launcher into this machine or its private network; a
// private one (as the scripted servers here are) may, within it.
TEST_F(HttpFileFetchTest, ARedirectFromAPublicHostIntoAPrivateOneIsRefused) {
  // The scripted server plays the proxy, so its redirect counts as the answer of the public host
  // named in the base URL, with no need to reach that host.
  std::uint16_t proxy_port = 0;
  const Fetched fetched = Fetch(Answers({Redirect(302, "http://127.0.0.1:9/corvane.exe")}),
                                [&](HttpFileDeployment& deployment) {
                                  // The port has to be taken first, because the base URL that
                                  // holds it is replaced two lines below.
                                  proxy_port = deployment.base.authority.port;
                                  deployment.proxy = *http::ParseProxySetting("127.0.0.1:" + std::to_string(proxy_port));
                                  deployment.base = *http::ParseFileBaseUrl("http://files.example.com.br/corvane/");
                                });
  EXPECT_EQ(fetched.raised, "HTTP/1.1 302 Moved");
  // The one request is the first. The redirect's target is refused from its text, before a
  // connection is tried.
  EXPECT_EQ(fetched.requests.size(), 1u) << "never asked there";
  EXPECT_EQ(fetched.staged, std::nullopt);
}

// Through a proxy: the connection goes to the proxy, and the request names the absolute URL of
// a server the test never dials.
TEST_F(HttpFileFetchTest, ThroughAProxyTheRequestNamesTheAbsoluteUrl) {
  std::uint16_t proxy_port = 0;
  const Fetched fetched = Fetch(Answers({Ok("via proxy")}), [&](HttpFileDeployment& deployment) {
    // Saved before the base is overwritten with a host that has no part in the connection.
    proxy_port = deployment.base.authority.port;
    deployment.proxy = *http::ParseProxySetting("127.0.0.1:" + std::to_string(proxy_port));
    deployment.base = *http::ParseFileBaseUrl("http://files.example.com.br/corvane/");
  });
  // The Host line names the file server and not the proxy, and leaves the port out because it is
  // 80. The rest of the head is the same as in a direct request.
  EXPECT_EQ(fetched.requests, std::vector<std::string>{"GET http://files.example.com.br/corvane/corvane.exe HTTP/1.1\r\n"
                                                       "Host: files.example.com.br\r\n" +
                                                       std::string(kUserAgent) + "\r\n"});
  EXPECT_EQ(fetched.staged, "via proxy");
}

// A proxy that asks for credentials gets them from the settings file, once.
TEST_F(HttpFileFetchTest, ProxyAuthenticationFromTheSettingsFile) {
  // Each 407 closes its connection, as Answers does after any answer, so the try with credentials
  // arrives on a new one.
  const std::string ask = "HTTP/1.1 407 Proxy Authentication Required\r\nProxy-Authenticate: Basic realm=\"office\"\r\n"
                          "Content-Length: 0\r\n\r\n";
  // No value in settings means that the file is not written at all, which differs from a file
  // without proxy lines. Both end after one request, since there is nothing to send a second time.
  struct {
    const char* name;
    std::optional<std::string> settings;
    std::vector<std::string> answers;
    std::size_t requests;
    std::optional<std::string> staged;
  } rows[] = {
      {"credentials sent after the 407", "password=ftp\nproxy_user=ana\nproxy_password=s3cret\n", {ask, Ok("in")}, 2,
       "in"},
      {"refused again: no third try", "password=ftp\nproxy_user=ana\nproxy_password=wrong\n", {ask, ask}, 2,
       std::nullopt},
      {"no credentials in the file", "password=ftp\n", {ask}, 1, std::nullopt},
      {"no settings file", std::nullopt, {ask}, 1, std::nullopt},
  };
  for (const auto& row : rows) {
    SCOPED_TRACE(row.name);
    std::filesystem::remove(staged);  // as the update phase clears it before each fetch
    // Clears the file of the row before, or the row without a settings file would still find
    // credentials.
    std::filesystem::remove(folder / "settings.ini");
    if (row.settings) {
      // The stream is a temporary that closes at the end of the statement, so the text is on disk
      // before the permissions change and the fetch reads it.
      std::ofstream(folder / "settings.ini") << *row.settings;
      // The file holds passwords, so it is made readable and writable for its owner alone,
      // whatever the default mode of the test run is.
      std::filesystem::permissions(folder / "settings.ini", std::filesystem::perms::owner_read |
                                                                std::filesystem::perms::owner_write);
    }
    const Fetched fetched = Fetch(Answers(row.answers), [&](HttpFileDeployment& deployment) {
      // Uses the scripted server's port from the base, so it must stay ahead of the line that
      // replaces the base.
      deployment.proxy = *http::ParseProxySetting("127.0.0.1:" + std::to_string(deployment.base.authority.port));
      deployment.base = *http::ParseFileBaseUrl("http://files.example.com.br/corvane/");
    });
    // Must hold before the checks below index into the requests.
    ASSERT_EQ(fetched.requests.size(), row.requests);
    // Credentials are sent only after the proxy has asked, never with the first request.
    EXPECT_EQ(fetched.requests[0].find("Proxy-Authorization"), std::string::npos);
    if (row.requests == 2) {
      EXPECT_NE(fetched.requests[1].find("\r\nProxy-Authorization: Basic "), std::string::npos) << fetched.requests[1];
    }
    if (row.staged) {
      // The token is the Base64 form of user, colon and password as the row's settings give them,
      // so this shows that both values were read from the file and joined correctly.
      EXPECT_NE(fetched.requests[1].find("\r\nProxy-Authorization: Basic YW5hOnMzY3JldA==\r\n"), std::string::npos);
    }
    EXPECT_EQ(fetched.staged, row.staged);
    if (!row.staged) {
      EXPECT_EQ(fetched.raised, "HTTP/1.1 407 Proxy Authentication Required");
      // The failure text is the proxy's status line alone and must not carry a password.
      EXPECT_EQ(fetched.raised.find("s3cret"), std::string::npos);
    }
  }
}

// "system" takes http_proxy and no_proxy from the system's settings the caller read.
TEST_F(HttpFileFetchTest, SystemProxyFromTheEnvironment) {
  // "{port}" in a value stands for the scripted server's port, which is not known until the row
  // runs.
  struct {
    const char* name;
    std::map<std::string, std::string> environment;
    bool through_proxy;
    std::string raised;
    bool unusable = false;
  } rows[] = {
      {"http_proxy set", {{"http_proxy", "http://127.0.0.1:{port}/"}}, true, ""},
      {"host in no_proxy", {{"http_proxy", "http://127.0.0.1:{port}/"}, {"no_proxy", "localhost,127.0.0.1"}}, false,
       ""},
      {"none set", {}, false, ""},
      {"unreadable", {{"http_proxy", "socks5://127.0.0.1:1080"}}, false,
       "The system's proxy setting http_proxy does not read"},
      {"set, but to no name that can be dialled", {}, false, "The system's proxy setting http_proxy does not read",
       true},
  };
  for (const auto& row : rows) {
    SCOPED_TRACE(row.name);
    // Rows that must fail on the setting get an empty script: the fetch has to raise before it
    // connects anywhere.
    const Fetched fetched = Fetch(row.raised.empty() ? Answers({Ok("file")}) : std::vector<Step>{},
                                  [&](HttpFileDeployment& deployment) {
                                    const std::string port = std::to_string(deployment.base.authority.port);
                                    deployment.proxy = *http::ParseProxySetting("system");
                                    // The port is captured by value because it is local to the
                                    // outer callback, which has returned by the time the fetch
                                    // asks for the settings. The row outlives the call, so a
                                    // reference is enough for it.
                                    deployment.system_proxy = [&row, port] {
                                      platform::SystemProxySettings settings;
                                      // Any name other than http_proxy fills no_proxy, so a row
                                      // with a third name would need a change here.
                                      for (const auto& [name, text] : row.environment) {
                                        std::string value = text;
                                        const std::size_t at = value.find("{port}");
                                        // 6 is the length of "{port}".
                                        if (at != std::string::npos) value.replace(at, 6, port);
                                        (name == "http_proxy" ? settings.http_proxy : settings.no_proxy) = value;
                                      }
                                      settings.unusable = row.unusable;
                                      return settings;
                                    };
                                  });
    EXPECT_EQ(fetched.raised, row.raised);
    // A failed row sent no request, so there is nothing to index below.
    if (!row.raised.empty()) continue;
    ASSERT_EQ(fetched.requests.size(), 1u);
    // The proxy and the file server are the same scripted server here, so only the form of the
    // request tells the ways apart: an absolute URL through the proxy, a path such as
    // /corvane/corvane.exe when direct.
    EXPECT_EQ(fetched.requests[0].rfind("GET http://127.0.0.1:", 0) == 0, row.through_proxy) << fetched.requests[0];
  }
}


// Going on from staged bytes by a range request, each row from the same staged "abc" of the
// six-byte file "abcdef", with a record of the release and its ETag unless the row says
// otherwise.
TEST_F(HttpFileFetchTest, GoesOnFromStagedBytesByRange) {
  // The release being fetched. A record naming another one makes the staged bytes useless, and the
  // fetch starts from byte 0. With a release given, a cut also keeps bytes short of a whole block,
  // as the rows left with "ab" and "abcd" show.
  const std::string release = "product 7 1.0.1.0 123";
  const std::string partial = "HTTP/1.1 206 Partial Content\r\n";
  const std::string not_satisfiable = "HTTP/1.1 416 Range Not Satisfiable\r\n";
  // The range starts at 3 because "abc" is staged. If-Range makes the server send the whole file
  // with 200 if its ETag has changed, so bytes of two versions are never joined. A weak ETag
  // cannot be used for this, and such a row asks for no range.
  const std::string range_lines = "Range: bytes=3-\r\nIf-Range: \"v1\"\r\n";
  // Each row gives the record to start from, the answers, and what must be left: the staged bytes,
  // the record and the returned flag.
  struct {
    const char* name;
    std::optional<std::string> record_release;  // nothing: no staged bytes, no record
    std::string record_validator;
    std::vector<std::string> answers;
    // Its length is also the number of requests expected.
    std::vector<bool> ranged;  // per request: whether it asked for a range
    std::optional<std::string> staged;
    bool record_left;
    std::string raised;
    // True only where the bytes staged earlier are still part of the result: a 206 that was
    // appended, or a 416 whose total equals the staged length. A 200 that replaces them gives
    // false, as does any fetch that raises.
    bool kept = false;
  } rows[] = {
      {"206 from the staged length appends", release, "\"v1\"",
       {partial + "Content-Range: bytes 3-5/6\r\nContent-Length: 3\r\n\r\ndef"}, {true}, "abcdef", false, "", true},
      {"200: the file changed, fetched from byte 0", release, "\"v1\"",
       {"HTTP/1.1 200 OK\r\nETag: \"v2\"\r\nContent-Length: 6\r\n\r\nABCDEF"}, {true}, "ABCDEF", false, ""},
      {"416 naming the staged length: the staged file is whole", release, "\"v1\"",
       {not_satisfiable + "Content-Range: bytes */3\r\nContent-Length: 0\r\n\r\n"}, {true}, "abc", true, "", true},
      {"other 416: dropped and fetched whole", release, "\"v1\"",
       {not_satisfiable + "Content-Range: bytes */9\r\nContent-Length: 0\r\n\r\n", Ok("123456789")},
       {true, false}, "123456789", false, ""},
      {"206 from elsewhere fails as a cut", release, "\"v1\"",
       {partial + "Content-Range: bytes 2-5/6\r\nContent-Length: 4\r\n\r\ncdef"}, {true}, "abc", true,
       "HTTP/1.1 206 Partial Content"},
      {"206 without Content-Range fails as a cut", release, "\"v1\"",
       {partial + "Content-Length: 3\r\n\r\ndef"}, {true}, "abc", true, "HTTP/1.1 206 Partial Content"},
      {"cut again: what arrived stays with its record", release, "\"v1\"",
       {partial + "Content-Range: bytes 3-5/6\r\nContent-Length: 3\r\n\r\nd"}, {true}, "abcd", true,
       "Connection Closed Gracefully."},
      {"a record of another release: fetched whole", "library 99", "\"v1\"", {Ok("abcdef")}, {false}, "abcdef",
       false, ""},
      {"a weak validator: fetched whole", release, "W/\"v1\"", {Ok("abcdef")}, {false}, "abcdef", false, ""},
      {"a whole fetch cut keeps a record of its ETag", std::nullopt, "",
       {"HTTP/1.1 200 OK\r\nETag: \"v9\"\r\nContent-Length: 6\r\n\r\nab"}, {false}, "ab", true,
       "Connection Closed Gracefully."},
      {"a whole fetch cut without a validator keeps no record", std::nullopt, "",
       {"HTTP/1.1 200 OK\r\nETag: W/\"v9\"\r\nContent-Length: 6\r\n\r\nab"}, {false}, "ab", false,
       "Connection Closed Gracefully."},
  };
  for (const auto& row : rows) {
    SCOPED_TRACE(row.name);
    std::filesystem::remove(staged);
    // The record lies beside the staged file and must go with it, or the next row would start from
    // bytes or a record it did not set up.
    std::filesystem::remove(staged + kResumeRecordSuffix);
    if (row.record_release) {
      std::ofstream(staged, std::ios::binary) << "abc";
      // The 6 is the whole file's length, of which three bytes are staged.
      std::ofstream(staged + kResumeRecordSuffix, std::ios::binary)
          << FormatResumeRecord({*row.record_release, 6, row.record_validator});
    }
    // Does not use the fixture's Fetch, because this test needs the returned flag and a fetch that
    // names its release.
    ScriptedServer server(Answers(row.answers));
    bool kept = false;
    std::string raised;
    {
      HttpFileClient client(LoopbackFtpLimits());
      components::TProgressBar progress;
      HttpFileDeployment deployment;
      deployment.base = *http::ParseFileBaseUrl("http://127.0.0.1:" + std::to_string(server.Port()) + "/corvane/");
      try {
        kept = FetchUpdateFileOverHttp(client, progress, deployment, "corvane.exe", staged, {{}, release});
      } catch (const Exception& error) {
        raised = error.what();
      }
    }
    server.Join();
    EXPECT_EQ(server.Trouble(), "");
    // Checks the count first, as the loop indexes both lists.
    ASSERT_EQ(server.Received().size(), row.ranged.size());
    for (std::size_t i = 0; i < row.ranged.size(); ++i) {
      // Looks for the two lines together and in this order, so a Range sent without its If-Range
      // does not count as a ranged request.
      EXPECT_EQ(server.Received()[i].find(range_lines) != std::string::npos, row.ranged[i]) << server.Received()[i];
    }
    EXPECT_EQ(raised, row.raised);
    EXPECT_EQ(kept, row.kept);
    EXPECT_EQ(std::filesystem::exists(staged) ? std::optional(ReadWhole(staged)) : std::nullopt, row.staged);
    // The record must be gone after a full fetch, or a later one would take the finished file for
    // a part. After a cut it stays only if a strong ETag is known.
    EXPECT_EQ(std::filesystem::exists(staged + kResumeRecordSuffix), row.record_left);
  }
}

}  // namespace
}  // namespace corvane::service
