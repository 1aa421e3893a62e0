#include "service/http/http_client.h"

#include "platform/errors.h"
#include "service/http/http_client_exchange.h"
#include "service/http/request_head.h"

namespace corvane::service {

namespace {

constexpr std::uint16_t kDefaultHttpPort = 80;
constexpr std::size_t kReceiveBlock = 16384;

bool IsSuccess(http::Outcome outcome) {
  return outcome == http::Outcome::kSuccess || outcome == http::Outcome::kEmptySuccess;
}

}  // namespace

bool IsCloseToken(const std::string* value) {
  return value != nullptr && platform::EqualsIgnoringCase(platform::TrimBlanks(*value), "close");
}

// Receives the reply into reader until it is settled, every wait within the deadline (a
// failing reply's body, read only to discard it, within kHttpFailingBodyTimeout as well);
// on_head is called once, as soon as the head is in. True when the peer closed.
bool ReceiveReply(platform::TcpStream& connection, const platform::Deadline& deadline, http::ResponseReader& reader,
                  const std::function<void(const http::ResponseHead&)>& on_head) {
  bool peer_closed = false;
  bool head_seen = false;
  char buffer[kReceiveBlock];
  while (reader.State() == http::ReaderState::kNeedMore) {
    // Every wait gets what is left of the request's bound, so a reply that trickles in, or
    // one that never ends, cannot hold the request past it.
    if (deadline.Passed()) throw EReadTimeout();
    std::chrono::milliseconds wait = deadline.Left();
    // The shorter bound applies to each wait anew, not to their sum; the deadline is what bounds
    // the whole.
    if (reader.HeadComplete() && !IsSuccess(http::DecideOutcome(reader.Head()))) {
      wait = deadline.Within(kHttpFailingBodyTimeout);
    }
    const std::size_t received = connection.Receive(buffer, sizeof buffer, wait);
    if (received == 0) {
      peer_closed = true;
      // The close is reported to the reader rather than ending the loop here, since the reader
      // settles whether it completes the reply or cuts it off.
      reader.FeedEnd();
    } else {
      reader.Feed(std::string_view(buffer, received));
    }
    // Tested after feeding, so a reply that arrives whole in one block still reaches on_head
    // before the loop ends.
    if (reader.HeadComplete() && !head_seen) {
      on_head(reader.Head());
      head_seen = true;
    }
  }
  return peer_closed;
}

std::string HostHeaderValue(const std::string& host, std::uint16_t port) {
  // A colon is taken as the mark of an IPv6 address, so host must come without a port: "::1" with
  // port 8080 gives "[::1]:8080".
  std::string value = host.find(':') != std::string::npos ? "[" + host + "]" : host;
  if (port != kDefaultHttpPort) value += ":" + std::to_string(port);
  return value;
}

std::string GetRequestBytes(const std::string& target, const std::string& host_header,
                            const std::string& cookie_header, const std::string& proxy_authorization) {
  http::RequestHead head{target,
                         {{"Content-Type", "text/html"},
                          {"Host", host_header},
                          {"Accept", "text/html, */*"},
                          {"User-Agent", std::string(kLauncherUserAgent)}}};
  if (!cookie_header.empty()) head.headers.emplace_back("Cookie", cookie_header);
  if (!proxy_authorization.empty()) head.headers.emplace_back("Proxy-Authorization", proxy_authorization);
  return http::RequestHeadBytes(head);
}

void RaiseForHeadOverItsCaps(http::ReaderState state) {
  if (state == http::ReaderState::kLineTooLong) throw EMaxLineLength();
  if (state == http::ReaderState::kHeadTooLong) {
    throw Exception("Reply head longer than " + std::to_string(http::kMaxHeadLength) + " bytes or " +
                    std::to_string(http::kMaxHeaderLines) + " header lines");
  }
}

std::string AbsoluteRequestTarget(const std::string& host_header, const std::string& target) {
  // Nothing is put between the two parts, so target has to begin with "/".
  return "http://" + host_header + target;
}

std::string ReplyVerdict(http::ReaderState state, const http::ResponseHead& head, const std::string& body) {
  // Judged by the number alone, for a head that was cut off and may lack the headers DecideOutcome
  // looks at.
  const bool success_status = head.status_code >= 200 && head.status_code <= 299;
  switch (state) {
    case http::ReaderState::kNeedMore:
    case http::ReaderState::kComplete:
      break;
    case http::ReaderState::kLineTooLong:
    case http::ReaderState::kHeadTooLong:
      // Throws for both of these states, so the break after it is not reached.
      RaiseForHeadOverItsCaps(state);
      break;
    case http::ReaderState::kClosedBeforeStatus:
    case http::ReaderState::kClosedInChunkedBody:
      throw EConnClosedGracefully();
    case http::ReaderState::kClosedInHead:
      if (success_status) throw Exception("Undefined situation");
      throw EProtocolError(head.status_code, head.status_line);
    case http::ReaderState::kBodyTooLong:
      // An oversized body is the error only when the body was wanted; a failing reply reports its
      // status instead.
      if (http::DecideOutcome(head) == http::Outcome::kSuccess) {
        throw Exception("Reply body longer than " + std::to_string(http::kMaxBodyLength) +
                        " bytes");
      }
      throw EProtocolError(head.status_code, head.status_line);
  }

  switch (http::DecideOutcome(head)) {
    case http::Outcome::kSuccess:
      return body;
    case http::Outcome::kEmptySuccess:
      return {};
    case http::Outcome::kRedirect:
    case http::Outcome::kAuthRequired:
    case http::Outcome::kFailure:
      break;
  }
  throw EProtocolError(head.status_code, head.status_line);
}

TIdHTTP::TIdHTTP(const HttpLimits& limits)
    : Limits(limits), state_(std::make_unique<State>()) {}
// Defined here, where State is complete, as the unique_ptr needs in order to delete it.
TIdHTTP::~TIdHTTP() = default;

// The reference points into the reader, which the next Get resets; copy what has to outlast that.
const http::ResponseHead& TIdHTTP::Response() const { return state_->reader.Head(); }

std::string TIdHTTP::Get(const std::string& target, platform::Deadline* budget) {
  Request<GetRequestBytes>(*this, *state_, target, budget);
  const http::ResponseReader& reader = state_->reader;
  return ReplyVerdict(reader.State(), reader.Head(), reader.Body());
}

}  // namespace corvane::service
