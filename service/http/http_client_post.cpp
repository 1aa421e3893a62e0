// TIdHTTP::Post, in a file of its own: a launcher that never posts links nothing of it.
#include <string>
#include <string_view>

#include "platform/errors.h"
#include "service/http/http_client.h"
#include "service/http/http_client_exchange.h"
#include "service/http/request_head.h"

namespace corvane::service {

std::string PostRequestBytes(const std::string& target, const std::string& host_header,
                             const std::string& cookie_header, const std::string& proxy_authorization,
                             std::string_view content_type, std::string_view body) {
  http::RequestHead head{target,
                         {{"Host", host_header},
                          {"User-Agent", std::string(kLauncherUserAgent)},
                          {"Content-Type", std::string(content_type)},
                          {"Content-Length", std::to_string(body.size())}}};
  if (!cookie_header.empty()) head.headers.emplace_back("Cookie", cookie_header);
  if (!proxy_authorization.empty()) head.headers.emplace_back("Proxy-Authorization", proxy_authorization);
  // The one writer of request heads gives GET's request line, the method of every other request.
  std::string bytes = http::RequestHeadBytes(head);
  bytes.replace(0, std::string_view("GET").size(), "POST");
  bytes.append(body);
  return bytes;
}

int TIdHTTP::Post(const std::string& target, std::string_view content_type, std::string_view body,
                  platform::Deadline* budget) {
  const http::ResponseReader& reader = state_->reader;
  try {
    Request<PostRequestBytes>(*this, *state_, target, budget, content_type, body);
  } catch (const Exception&) {
    // Once the head is in, its status is the answer, whatever became of the body.
    if (!reader.HeadComplete()) throw;
    state_->connection.Close();
  }
  if (!reader.HeadComplete()) {
    RaiseForHeadOverItsCaps(reader.State());
    throw EConnClosedGracefully();
  }
  return reader.Head().status_code;
}

}  // namespace corvane::service
