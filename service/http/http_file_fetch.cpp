#include "service/http/http_file_fetch.h"

#include <algorithm>
#include <limits>
#include <memory>
#include <set>
#include <string_view>

#include "platform/errors.h"
#include "platform/filesystem.h"
#include "service/settings_file.h"
#include "service/http/ranged_answer.h"
#include "service/http/http_client.h"
#include "service/http/proxy_challenge.h"
#include "service/http/proxy_credentials.h"

namespace corvane::service {

namespace {

// Where a request's connection goes: the origin server, or the proxy.
struct Route {
  std::optional<http::Authority> proxy;
};

}  // namespace

// Gives nothing for a direct connection. The no_proxy list counts in system mode only; a fixed
// proxy is used for every destination.
std::optional<http::Authority> ProxyFor(const HttpFileDeployment& deployment, const http::Authority& destination) {
  switch (deployment.proxy.mode) {
    case http::ProxyMode::kDirect:
      return std::nullopt;
    case http::ProxyMode::kFixed:
      return deployment.proxy.proxy;
    case http::ProxyMode::kSystem:
      break;
  }
  const platform::SystemProxySettings system =
      deployment.system_proxy ? deployment.system_proxy() : platform::SystemProxySettings{};
  // A setting the platform marks unusable is treated like a value that does not parse, so both end
  // in the exception below instead of a direct connection.
  const http::EnvironmentProxy environment = system.unusable
                                                 ? http::EnvironmentProxy{http::EnvironmentProxyState::kUnreadable, {}}
                                                 : http::ParseHttpProxyEnvironment(
                                                       system.http_proxy ? system.http_proxy->c_str() : nullptr);
  switch (environment.state) {
    case http::EnvironmentProxyState::kNone:
      return std::nullopt;
    case http::EnvironmentProxyState::kUnreadable:
      // The value is never put in the message: it may carry a user's name.
      throw Exception("The system's proxy setting http_proxy does not read");
    case http::EnvironmentProxyState::kProxy:
      break;
  }
  // Asked after the value has been read, so an unreadable http_proxy raises even for a destination
  // that no_proxy lists.
  if (http::GoesDirect(system.no_proxy ? system.no_proxy->c_str() : nullptr, destination.host, destination.port)) {
    return std::nullopt;
  }
  return environment.proxy;
}

namespace {

Route RouteFor(const HttpFileDeployment& deployment, const http::HttpUrl& url) {
  return {ProxyFor(deployment, url.authority)};
}

// 300 and 304 are left out, so Ask follows no Location on them and judges them by status.
bool IsRedirect(std::int32_t status) {
  return status == 301 || status == 302 || status == 303 || status == 307 || status == 308;
}

}  // namespace

// One request on a connection of its own, read up to the end of its answer's head; then, once
// the answer is taken for the file, its body by its framing.
class HttpFileSource::Exchange {
 public:
  // Connects, sends and reads the head, or throws, so an Exchange that exists has a complete head.
  Exchange(const HttpFileClient& client, const Route& route, const http::FileRequest& request, const FetchTime& time)
      : buffer_(std::make_unique<char[]>(kFileBlock)) {
    const http::Authority& peer = route.proxy ? *route.proxy : request.url.authority;
    connection_.Connect(peer.host, peer.port, time.Within(client.Limits.connect));
    // Started after the connection is made: connecting does not use up Limits.reply, while time
    // bounds both steps.
    const platform::Deadline deadline(time.Within(client.Limits.reply));
    connection_.SendAll(http::FileRequestBytes(request), deadline.Left());
    ReadHead(deadline);
  }

  const http::ResponseHead& Head() const { return reader_.Head(); }

  // Has to come before the first Receive, which otherwise reads by the default framing, until the
  // close.
  void TakeBodyAs(const http::FileFraming& framing) {
    framing_ = framing;
    remaining_ = framing.kind == http::BodyFraming::kContentLength ? framing.length : 0;
  }

  // Gives one piece, from the bytes left over from the head or from a single read of the
  // connection. In the piece, arrived counts bytes as they came and delivered counts bytes of the
  // file; they differ for chunked bodies.
  BodyPiece Receive(char* room, std::size_t capacity, std::chrono::milliseconds wait) {
    if (framing_.kind == http::BodyFraming::kNone) return {.ended = true};
    if (framing_.kind == http::BodyFraming::kContentLength) {
      // Bytes past the declared length are not part of the file: they are never read.
      capacity = static_cast<std::size_t>(std::min<std::uint64_t>(capacity, remaining_));
    }
    // Chunked data is read into buffer_, which holds kFileBlock bytes, so a larger room must not
    // raise the read above that.
    capacity = std::min(capacity, kFileBlock);
    // The body's bytes that came with the head go first.
    std::size_t arrived = std::min(capacity, buffer_end_ - body_start_);
    const char* raw = buffer_.get() + body_start_;
    // If a block of 1000 bytes held 300 of head, 700 are left: with a capacity of 400 the first
    // call takes 400 and the second 300, before the connection is read again.
    if (arrived > 0) {
      body_start_ += arrived;
    } else if (!peer_closed_) {
      // Chunked data is decoded out of the block into the room given: it is never longer than
      // the bytes that carry it.
      char* into = framing_.kind == http::BodyFraming::kChunked ? buffer_.get() : room;
      // The bytes left over from the head are used up by now, so a chunked read may overwrite
      // buffer_ from its start.
      arrived = connection_.Receive(into, capacity, wait);
      raw = into;
      // Remembered, so that later calls give an empty piece without reading a closed connection
      // again.
      if (arrived == 0) peer_closed_ = true;
    }
    BodyPiece piece{.arrived = arrived};
    switch (framing_.kind) {
      case http::BodyFraming::kContentLength:
        // A direct read already put the bytes into room; those left over from the head still have
        // to be copied there.
        if (raw != room) std::copy_n(raw, arrived, room);
        piece.delivered = arrived;
        // Cannot wrap, as capacity was cut to remaining_ above.
        remaining_ -= arrived;
        piece.ended = remaining_ == 0;
        break;
      case http::BodyFraming::kChunked: {
        decoded_.clear();
        std::string_view input(raw, arrived);
        // The 10 bytes "5", CR LF, "hello", CR LF deliver 5. A piece holding just a size line
        // delivers none although bytes arrived, so delivered being 0 does not mean the end.
        const http::ChunkedStatus status = chunked_.Decode(input, decoded_);
        std::copy(decoded_.begin(), decoded_.end(), room);
        piece.delivered = decoded_.size();
        if (status == http::ChunkedStatus::kLineTooLong) throw EMaxLineLength();
        if (status == http::ChunkedStatus::kBodyTooLong) RaiseLongerThan(kLargestFile);
        piece.ended = status == http::ChunkedStatus::kDone;
        break;
      }
      case http::BodyFraming::kUntilClose:
        if (raw != room) std::copy_n(raw, arrived, room);
        // ended stays false here: this framing ends with the close, seen as a piece where nothing
        // arrived, and WholeAtClose then tells that it counts as whole.
        piece.delivered = arrived;
        break;
      case http::BodyFraming::kNone:
        break;
    }
    return piece;
  }

  // With a declared length, a close before ended means the file was cut, hence false. Without any
  // framing a cut cannot be told from the end.
  bool WholeAtClose() const {
    return framing_.kind == http::BodyFraming::kUntilClose ||
           (framing_.kind == http::BodyFraming::kChunked && chunked_.CompleteAtClose());
  }

  void Close() { connection_.Close(); }

 private:
  // Reads the head in blocks; the reader takes nothing past it, and what it leaves of the last
  // block is the body's start.
  void ReadHead(const platform::Deadline& deadline) {
    while (!reader_.HeadComplete()) {
      if (deadline.Passed()) throw EReadTimeout();
      // Each block may overwrite the last, since the reader takes every byte of a block while the
      // head is incomplete.
      const std::size_t got = connection_.Receive(buffer_.get(), kFileBlock, deadline.Left());
      if (got == 0) {
        peer_closed_ = true;
        reader_.FeedEnd();
        // Throws here: the reader was still waiting for more, so FeedEnd has set one of the two
        // closed states.
        RaiseForHead();
        return;
      }
      body_start_ = reader_.Feed(std::string_view(buffer_.get(), got));
      buffer_end_ = got;
      // A head over its caps never becomes complete, so without this check the loop would go on
      // reading until the deadline.
      RaiseForHead();
    }
  }

  void RaiseForHead() const {
    RaiseForHeadOverItsCaps(reader_.State());
    if (reader_.State() == http::ReaderState::kClosedBeforeStatus ||
        reader_.State() == http::ReaderState::kClosedInHead) {
      throw EConnClosedGracefully();
    }
  }

  platform::TcpStream connection_;
  http::HeadReader reader_;
  std::unique_ptr<char[]> buffer_;
  std::size_t body_start_ = 0;
  std::size_t buffer_end_ = 0;
  bool peer_closed_ = false;
  http::FileFraming framing_;
  std::uint64_t remaining_ = 0;
  http::ChunkedDecoder chunked_{http::kMaxLineLength, static_cast<std::size_t>(kLargestFile)};
  std::string decoded_;
};

HttpFileSource::HttpFileSource(const HttpFileClient& client, HttpFileDeployment deployment)
    : client_(client), deployment_(std::move(deployment)) {}
HttpFileSource::~HttpFileSource() = default;

FileAnswer HttpFileSource::Ask(const std::string& remote_name, const StagedPart& staged, const FetchTime& time) {
  exchange_.reset();
  std::optional<http::HttpUrl> url = http::FileUrl(deployment_.base, remote_name);
  if (!url) throw Exception("No URL carries the file name \"" + remote_name + "\" as it is");
  http::ProxyChallenge challenge([this] { return ProxyAuthorizationFromSettings(deployment_.settings_file); });
  std::set<std::string> asked;
  int redirects = 0;
  for (;;) {
    asked.insert(http::AbsoluteFormOf(*url));
    const Route route = RouteFor(deployment_, *url);
    http::FileRequest request;
    request.url = *url;
    request.through_proxy = route.proxy.has_value();
    request.ask_for_the_rest = http::AsksForTheRest(staged.length, staged.validator);
    request.staged_length = staged.length;
    request.validator = staged.validator;
    if (route.proxy) request.proxy_authorization = challenge.Authorization();
    auto exchange = std::make_unique<Exchange>(client_, route, request, time);
    const http::ResponseHead& head = exchange->Head();
    const std::int32_t status = head.status_code;

    if (challenge.AnswerAgain(head, route.proxy.has_value())) continue;
    if (status == 407) throw EProtocolError(status, head.status_line);
    if (IsRedirect(status) && head.Find("Location") != nullptr) {
      std::optional<http::HttpUrl> next = http::ResolveLocation(*url, *head.Find("Location"));
      // A public server may not send the launcher into this machine or its private network.
      const bool into_private = next && http::NamesAPrivateHost(next->authority.host) &&
                                !http::NamesAPrivateHost(url->authority.host);
      if (!next || into_private || ++redirects > kHttpMostRedirects || asked.count(http::AbsoluteFormOf(*next)) != 0) {
        throw EProtocolError(status, head.status_line);
      }
      url = next;
      continue;
    }
    FileAnswer answer;
    if (request.ask_for_the_rest) {
      switch (http::ReadAnswerToTheRest(staged.length, head)) {
        case http::ResumeAnswer::kAppend:
          answer.resumed_at = staged.length;
          break;
        case http::ResumeAnswer::kStartAgain:
          break;
        case http::ResumeAnswer::kStagedWhole:
          return {.kind = FileAnswer::Kind::kStagedWhole};
        case http::ResumeAnswer::kDropStagedFetchWhole:
          return {.kind = FileAnswer::Kind::kDropStaged};
        case http::ResumeAnswer::kFailAsCut:
          // Nothing is appended; the staged bytes and their record stay for a later start.
          throw EProtocolError(status, head.status_line);
        case http::ResumeAnswer::kByStatus:
          break;
      }
    }
    if (answer.resumed_at == 0) {
      if (status == 404 || status == 410) return {.kind = FileAnswer::Kind::kAbsent};
      if (status != 200) throw EProtocolError(status, head.status_line);
    }
    const std::optional<http::FileFraming> framing = http::FramingOfFile(head);
    if (!framing) throw Exception("The answer's Content-Length does not read");
    if (framing->kind == http::BodyFraming::kContentLength) {
      // At most 18 digits each: the sum holds.
      answer.size = static_cast<std::int64_t>(answer.resumed_at + framing->length);
      answer.size_frames_body = true;
      // Without a validator no later start could go on from what arrives: no record.
      if (const std::optional<std::string> validator = http::RecordedValidatorOf(head)) {
        answer.recordable = true;
        answer.validator = *validator;
      }
    }
    exchange->TakeBodyAs(*framing);
    exchange_ = std::move(exchange);
    return answer;
  }
}

BodyPiece HttpFileSource::Receive(char* room, std::size_t capacity, std::chrono::milliseconds wait) {
  // Valid from an Ask that gave a body until EndBody; outside that span exchange_ is null.
  return exchange_->Receive(room, capacity, wait);
}

bool HttpFileSource::WholeAtClose() const { return exchange_->WholeAtClose(); }

// May be called more than once, or when no body was kept.
void HttpFileSource::EndBody() {
  if (exchange_) exchange_->Close();
  exchange_.reset();
}

std::optional<std::string> ProxyAuthorizationFromSettings(const std::string& settings_file) {
  // Read as the FTP password is (settings_file.h).
  const std::optional<std::string> settings = ReadPrivateSettings(settings_file);
  const std::optional<http::BasicCredentials> credentials =
      settings ? http::ReadProxyCredentials(*settings) : std::nullopt;
  // Missing settings and settings without proxy credentials give the same result: nothing to
  // answer a 407 with.
  if (!credentials) return std::nullopt;
  return http::BasicAuthorizationValue(*credentials);
}

bool FetchUpdateFileOverHttp(HttpFileClient& client, components::TProgressBar& progress,
                             const HttpFileDeployment& deployment, const std::string& remote_name,
                             const std::string& staged_path, const FileFetch& fetch) {
  // The source lives for this one call, so a connection still open when FetchFile returns or
  // throws goes with it.
  HttpFileSource source(client, deployment);
  return FetchFile(source, client, progress, remote_name, staged_path, fetch);
}

}  // namespace corvane::service
