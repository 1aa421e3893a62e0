// What the service client's two requests share, for http_client.cpp (Get) and
// http_client_post.cpp (Post) alone: the client's state and the receive loop (in
// http_client.cpp), and the exchange and its answer to a proxy's 407 as templates over the
// writer of the request's bytes, local to each of the two files. A launcher that never posts
// links none of Post's code, and its Get is not routed through a writer chosen at run time.
#pragma once

#include <functional>
#include <optional>
#include <string>
#include <string_view>

#include "platform/ascii.h"
#include "platform/deadline.h"
#include "platform/errors.h"
#include "platform/socket.h"
#include "service/http/cookie_store.h"
#include "service/http/http_client.h"
#include "service/http/http_response.h"
#include "service/http/proxy_challenge.h"

namespace corvane::service {

struct TIdHTTP::State {
  platform::TcpStream connection;
  http::CookieStore cookies;
  // The reply of the last exchange, read as far as it came.
  http::ResponseReader reader;
};

// Whether a Connection or Proxy-Connection value says "close".
bool IsCloseToken(const std::string* value);

// Receives the reply into reader until it is settled, every wait within the deadline (a
// failing reply's body, read only to discard it, within kHttpFailingBodyTimeout as well);
// on_head is called once, as soon as the head is in. True when the peer closed.
bool ReceiveReply(platform::TcpStream& connection, const platform::Deadline& deadline, http::ResponseReader& reader,
                  const std::function<void(const http::ResponseHead&)>& on_head);

namespace {

// What the templates hand to a std::function are classes of their own rather than lambdas:
// std::function keeps its target's type name in the program, and a lambda's is named after the
// template and all its arguments, a hundred bytes and more for each.

// Stores the cookies a reply's head sets, as received from host for request_path.
struct CookiesOfTheReply {
  const std::string& host;
  std::string_view request_path;
  const platform::Deadline& deadline;
  http::CookieStore& cookies;

  void operator()(const http::ResponseHead& head) const {
    for (const auto& [name, value] : head.headers) {
      // Storing is part of the request and within its bound like the reading.
      if (deadline.Passed()) throw EReadTimeout();
      if (platform::EqualsIgnoringCase(name, "set-cookie") || platform::EqualsIgnoringCase(name, "set-cookie2")) {
        cookies.Store(value, host, request_path);
      }
    }
  }
};

// The Proxy-Authorization value a proxy's 407 is answered with: the client's, when it has one.
struct ProxyCredentials {
  const TIdHTTP& client;

  std::optional<std::string> operator()() const {
    if (client.ProxyParams.ProxyAuthorization.empty()) return std::nullopt;
    return client.ProxyParams.ProxyAuthorization;
  }
};

// One exchange on a connection of its own: the request sent, the reply read into state.reader,
// the cookies stored. Its bytes are kRequestBytes(request_target, host_header, cookie_header,
// proxy_authorization, form...), the target as sent (the absolute form through a proxy), the
// Host header's value, the cookies for the target and the Proxy-Authorization value, as
// GetRequestBytes takes them, and then what else the request sends.
template <auto kRequestBytes, class... Form>
void Exchange(const TIdHTTP& client, TIdHTTP::State& state, const std::string& target,
              const platform::Deadline& deadline, const std::string& proxy_authorization, const Form&... form) {
  platform::TcpStream& connection = state.connection;
  connection.Close();
  const auto& proxy = client.ProxyParams;
  const bool through_proxy = !proxy.ProxyServer.empty();
  connection.Connect(through_proxy ? proxy.ProxyServer : client.Host, through_proxy ? proxy.ProxyPort : client.Port,
                     deadline.Within(client.Limits.connect));

  const std::string_view request_path = http::PathOfTarget(target);
  const std::string cookie_header = state.cookies.HeaderFor(client.Host, request_path);
  const std::string host_header = HostHeaderValue(client.Host, client.Port);
  const std::string request_target = through_proxy ? AbsoluteRequestTarget(host_header, target) : target;
  connection.SendAll(kRequestBytes(request_target, host_header, cookie_header, proxy_authorization, form...),
                     deadline.Left());

  http::ResponseReader& reader = state.reader;
  const bool peer_closed =
      ReceiveReply(connection, deadline, reader, CookiesOfTheReply{client.Host, request_path, deadline, state.cookies});

  const http::ResponseHead& head = reader.Head();
  if (peer_closed || IsCloseToken(head.Find("Connection")) || IsCloseToken(head.Find("Proxy-Connection"))) {
    connection.Close();
  }
}

// A request within client.Limits and budget (as TIdHTTP::Get takes it), after its route and
// budget are checked, asked once more when a proxy's 407 is to be answered: state.reader holds
// the last reply.
template <auto kRequestBytes, class... Form>
void Request(const TIdHTTP& client, TIdHTTP::State& state, const std::string& target, platform::Deadline* budget,
             const Form&... form) {
  state.reader = http::ResponseReader();
  if (!client.RouteFailure.empty()) throw Exception(client.RouteFailure);
  if (budget != nullptr && budget->Passed()) throw EReadTimeout();
  const platform::Deadline deadline(budget != nullptr ? budget->Within(client.Limits.request) : client.Limits.request);
  http::ProxyChallenge challenge(ProxyCredentials{client});
  for (;;) {
    state.reader = http::ResponseReader();
    Exchange<kRequestBytes>(client, state, target, deadline, challenge.Authorization(), form...);
    if (!challenge.AnswerAgain(state.reader.Head(), !client.ProxyParams.ProxyServer.empty())) return;
  }
}

}  // namespace
}  // namespace corvane::service
