#include "service/http/http_file_fetch.h"

#include <algorithm>
#include <limits>
#include <memory>
#include <set>
#include <string_view>

#include "platform/errors.h"
#include "platform/filesystem.h"
#include "service/ftp/password_setting.h"
#include "service/ftp/resume_record.h"
#include "service/ftp/resumed_transfer.h"
#include "service/http/chunked_decoder.h"
#include "service/http/content_range.h"
#include "service/http/file_request.h"
#include "service/http/http_client.h"
#include "service/http/proxy_credentials.h"
#include "service/transfer_watch.h"

namespace corvane::service {

namespace {

constexpr std::size_t kReceiveBlock = kFtpReceiveBlock;

// The proxy's credentials from the settings file, by the FTP password's rules: the file
// itself, readable by its owner only. Nothing when it cannot be read or holds none.
std::optional<http::BasicCredentials> ReadProxyCredentialsFile(const std::string& settings_file) {
  const std::optional<std::string> content = platform::ReadWholeFile(settings_file, kSettingsFileLimit);
  if (!content || !platform::IsPrivateToOwner(settings_file)) return std::nullopt;
  return http::ReadProxyCredentials(*content);
}

// Where a request's connection goes: the origin server, or the proxy.
struct Route {
  std::optional<http::Authority> proxy;
};

}  // namespace

std::optional<http::Authority> ProxyFor(const HttpFileDeployment& deployment, const http::Authority& destination) {
  switch (deployment.proxy.mode) {
    case http::ProxyMode::kDirect:
      return std::nullopt;
    case http::ProxyMode::kFixed:
      return deployment.proxy.proxy;
    case http::ProxyMode::kSystem:
      break;
  }
  const auto read = [&](const char* name) {
    return deployment.read_environment ? deployment.read_environment(name) : std::nullopt;
  };
  const std::optional<std::string> http_proxy = read("http_proxy");
  const http::EnvironmentProxy environment =
      http::ParseHttpProxyEnvironment(http_proxy ? http_proxy->c_str() : nullptr);
  switch (environment.state) {
    case http::EnvironmentProxyState::kNone:
      return std::nullopt;
    case http::EnvironmentProxyState::kUnreadable:
      // The value is never put in the message: it may carry a user's name.
      throw Exception("The system's proxy setting http_proxy does not read");
    case http::EnvironmentProxyState::kProxy:
      break;
  }
  const std::optional<std::string> no_proxy = read("no_proxy");
  if (http::GoesDirect(no_proxy ? no_proxy->c_str() : nullptr, destination.host, destination.port)) {
    return std::nullopt;
  }
  return environment.proxy;
}

namespace {

Route RouteFor(const HttpFileDeployment& deployment, const http::HttpUrl& url) {
  return {ProxyFor(deployment, url.authority)};
}

// A limit cut to what is left of the budget; raises EReadTimeout when none is left.
std::chrono::milliseconds WithinBudget(const FetchTime& time, std::chrono::milliseconds limit) {
  if (time.budget == nullptr) return limit;
  if (time.budget->Passed()) throw EReadTimeout();
  return time.budget->Within(limit);
}

bool IsRedirect(std::int32_t status) {
  return status == 301 || status == 302 || status == 303 || status == 307 || status == 308;
}

// One request on a connection of its own, read up to the end of its answer's head.
class FileExchange {
 public:
  FileExchange(const HttpFileClient& client, const Route& route, const http::FileRequest& request,
               const FetchTime& time) {
    const http::Authority& peer = route.proxy ? *route.proxy : request.url.authority;
    connection_.Connect(peer.host, peer.port, WithinBudget(time, client.Limits.connect));
    const platform::Deadline deadline(WithinBudget(time, client.Limits.reply));
    connection_.SendAll(http::FileRequestBytes(request), deadline.Left());
    ReadHead(deadline);
  }

  const http::ResponseHead& Head() const { return reader_.Head(); }
  platform::TcpStream& Connection() { return connection_; }
  // The body's bytes that came with the head.
  std::string_view BodyStart() const { return std::string_view(buffer_.get() + body_start_, buffer_end_ - body_start_); }
  bool PeerClosed() const { return peer_closed_; }

 private:
  // Feeds the head to the reader a byte at a time, so that it takes nothing of the body.
  void ReadHead(const platform::Deadline& deadline) {
    buffer_ = std::make_unique<char[]>(kReceiveBlock);
    while (!reader_.HeadComplete()) {
      if (body_start_ == buffer_end_) {
        if (deadline.Passed()) throw EReadTimeout();
        body_start_ = 0;
        buffer_end_ = connection_.Receive(buffer_.get(), kReceiveBlock, deadline.Left());
        if (buffer_end_ == 0) {
          peer_closed_ = true;
          reader_.FeedEnd();
          RaiseForHead();
          return;
        }
      }
      reader_.Feed(std::string_view(buffer_.get() + body_start_, 1));
      ++body_start_;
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
  http::ResponseReader reader_;
  std::unique_ptr<char[]> buffer_;
  std::size_t body_start_ = 0;
  std::size_t buffer_end_ = 0;
  bool peer_closed_ = false;
};

// The body's bytes go to the staged file in blocks, with the progress reported per block.
class StagedBlocks {
 public:
  // staged_length > 0: the body goes after that many staged bytes, which count as received.
  StagedBlocks(const HttpFileClient& client, const std::string& staged_path, std::uint64_t staged_length)
      : client_(client),
        staged_(staged_length > 0 ? platform::File::OpenToAppend(staged_path)
                                  : platform::File::CreateExclusive(staged_path)),
        block_(kReceiveBlock),
        written_(static_cast<std::int64_t>(staged_length)) {}

  void Add(std::string_view bytes) {
    while (!bytes.empty()) {
      const std::size_t taken = std::min(bytes.size(), kReceiveBlock - block_used_);
      std::copy_n(bytes.data(), taken, block_.data() + block_used_);
      block_used_ += taken;
      written_ += static_cast<std::int64_t>(taken);
      bytes.remove_prefix(taken);
      if (written_ > client_.LargestFile) {
        throw Exception("Data longer than " + std::to_string(client_.LargestFile) + " bytes, the most a file may hold");
      }
      if (block_used_ == kReceiveBlock) {
        if (client_.OnWork) {
          client_.OnWork(TWorkMode::wmRead, static_cast<std::int32_t>(std::min<std::int64_t>(
                                                written_, std::numeric_limits<std::int32_t>::max())));
        }
        staged_.WriteAll(block_.data(), block_used_);
        block_used_ = 0;
      }
    }
  }

  // Writes what is held of the last block.
  void Flush() {
    if (block_used_ > 0) staged_.WriteAll(block_.data(), block_used_);
    block_used_ = 0;
  }

  void Finish(const std::string& staged_path) {
    Flush();
    if (!staged_.Close()) throw EFileError("Cannot close file \"" + staged_path + "\"");
  }

 private:
  const HttpFileClient& client_;
  platform::File staged_;
  std::vector<char> block_;
  std::size_t block_used_ = 0;
  std::int64_t written_ = 0;
};

// Receives a 200 answer's body into the staged file within the data limits.
void ReceiveBody(const HttpFileClient& client, FileExchange& exchange, const http::FileFraming& framing,
                 const std::string& staged_path, std::uint64_t staged_length, const FetchTime& time) {
  if (framing.kind == http::BodyFraming::kContentLength &&
      staged_length + framing.length > static_cast<std::uint64_t>(client.LargestFile)) {
    throw Exception("Data longer than " + std::to_string(client.LargestFile) + " bytes, the most a file may hold");
  }
  StagedBlocks staged(client, staged_path, staged_length);
  TransferWatch watch({client.Limits.data_stall, client.Limits.data_floor_bytes_per_second,
                       client.Limits.data_floor_window, client.Limits.transfer},
                      time);
  http::ChunkedDecoder chunked(http::kMaxLineLength, static_cast<std::size_t>(client.LargestFile));
  std::uint64_t remaining = framing.kind == http::BodyFraming::kContentLength ? framing.length : 0;
  bool ended = framing.kind == http::BodyFraming::kNone ||
               (framing.kind == http::BodyFraming::kContentLength && remaining == 0);
  bool peer_closed = exchange.PeerClosed();
  std::string decoded;

  // Takes the bytes that arrived as the framing says; true once the body is whole.
  const auto take = [&](std::string_view bytes) {
    switch (framing.kind) {
      case http::BodyFraming::kContentLength: {
        // Bytes past the declared length are not part of the file.
        const std::size_t used = static_cast<std::size_t>(std::min<std::uint64_t>(bytes.size(), remaining));
        staged.Add(bytes.substr(0, used));
        remaining -= used;
        return remaining == 0;
      }
      case http::BodyFraming::kChunked: {
        decoded.clear();
        const http::ChunkedStatus status = chunked.Decode(bytes, decoded);
        staged.Add(decoded);
        if (status == http::ChunkedStatus::kLineTooLong) throw EMaxLineLength();
        if (status == http::ChunkedStatus::kBodyTooLong) {
          throw Exception("Data longer than " + std::to_string(client.LargestFile) +
                          " bytes, the most a file may hold");
        }
        return status == http::ChunkedStatus::kDone;
      }
      case http::BodyFraming::kUntilClose:
        staged.Add(bytes);
        return false;
      case http::BodyFraming::kNone:
        break;
    }
    return true;
  };

  try {
    if (!ended && !exchange.BodyStart().empty()) ended = take(exchange.BodyStart());
    auto block = std::make_unique<char[]>(kReceiveBlock);
    while (!ended && !peer_closed) {
      const std::size_t got = exchange.Connection().Receive(block.get(), kReceiveBlock, watch.NextWait());
      if (got == 0) {
        peer_closed = true;
        break;
      }
      ended = take(std::string_view(block.get(), got));
      watch.Arrived(got);
    }
    watch.Settle();
    if (!ended) {
      const bool whole_at_close = framing.kind == http::BodyFraming::kUntilClose ||
                                  (framing.kind == http::BodyFraming::kChunked && chunked.CompleteAtClose());
      if (!whole_at_close) throw EConnClosedGracefully();
    }
  } catch (const Exception&) {
    // What arrived stays staged, for a fetch that goes on from it at a later start; a fetch
    // that does not removes it.
    staged.Flush();
    throw;
  }
  staged.Finish(staged_path);
}

std::string RecordPath(const std::string& staged_path) { return staged_path + kResumeRecordSuffix; }

// The file's answer to remote_name's URL, following redirects and answering a proxy's 407, into
// staged_path. With resume_release, goes on from the staged bytes of that release by a range
// request, and keeps a record of the validator while the bytes arrive; true when the staged
// bytes were kept (appended to, or whole already).
bool Fetch(HttpFileClient& client, components::TProgressBar& progress, const HttpFileDeployment& deployment,
           const std::string& remote_name, const std::string& staged_path, const FetchTime& time,
           const std::optional<std::string>& resume_release) {
  StagedPart staged = resume_release ? ResumableOverHttp(staged_path, *resume_release) : StagedPart{};
  // A validator If-Range cannot carry is no ground to go on from.
  if (!http::IsIfRangeValidator(staged.validator)) staged = {};
  bool dropped_staged = false;
  std::optional<http::HttpUrl> url = http::FileUrl(deployment.base, remote_name);
  if (!url) throw Exception("No URL carries the file name \"" + remote_name + "\" as it is");
  std::optional<http::BasicCredentials> credentials;
  bool credentials_sent = false;
  std::set<std::string> asked;
  int redirects = 0;
  for (;;) {
    asked.insert(http::AbsoluteFormOf(*url));
    const Route route = RouteFor(deployment, *url);
    http::FileRequest request;
    request.url = *url;
    request.through_proxy = route.proxy.has_value();
    request.staged_length = staged.length;
    request.validator = staged.validator;
    if (route.proxy && credentials_sent) request.proxy_credentials = credentials;
    FileExchange exchange(client, route, request, time);
    const http::ResponseHead& head = exchange.Head();
    const std::int32_t status = head.status_code;

    if (status == 407 && route.proxy && !credentials_sent) {
      credentials = ReadProxyCredentialsFile(deployment.settings_file);
      if (!credentials) throw EProtocolError(status, head.status_line);
      credentials_sent = true;
      continue;
    }
    if (IsRedirect(status) && head.Find("Location") != nullptr) {
      std::optional<http::HttpUrl> next = http::ResolveLocation(*url, *head.Find("Location"));
      if (!next || ++redirects > kHttpMostRedirects || asked.count(http::AbsoluteFormOf(*next)) != 0) {
        throw EProtocolError(status, head.status_line);
      }
      url = next;
      continue;
    }
    std::uint64_t append_at = 0;
    if (http::ResumesFromStaged(request)) {
      switch (http::DecideResumeAnswer(staged.length, head)) {
        case http::ResumeAnswer::kAppend:
          append_at = staged.length;
          break;
        case http::ResumeAnswer::kStartAgain:
          break;
        case http::ResumeAnswer::kStagedWhole:
          return true;
        case http::ResumeAnswer::kDropStagedFetchWhole:
          if (dropped_staged) throw EProtocolError(status, head.status_line);
          dropped_staged = true;
          platform::DeleteIfExists(staged_path);
          platform::DeleteIfExists(RecordPath(staged_path));
          staged = {};
          continue;
        case http::ResumeAnswer::kFailAsCut:
          // Nothing is appended; the staged bytes and their record stay for a later start.
          throw EProtocolError(status, head.status_line);
        case http::ResumeAnswer::kByStatus:
          break;
      }
    }
    if (append_at == 0) {
      if (status == 404 || status == 410) throw EInvalidOperation("TProgressBar property out of range");
      if (status != 200) throw EProtocolError(status, head.status_line);
    }

    const std::optional<http::FileFraming> framing = http::FramingOfFile(head);
    if (!framing) throw Exception("The answer's Content-Length does not read");
    const std::uint64_t body_length = framing->kind == http::BodyFraming::kContentLength ? framing->length : 0;
    if (append_at == 0) {
      platform::DeleteIfExists(staged_path);
      if (resume_release) {
        // Written before the body, so that what arrives of it can be gone on from later; without
        // a validator no later start could, and there is no record.
        platform::DeleteIfExists(RecordPath(staged_path));
        if (const std::optional<std::string> validator = http::ValidatorToRecord(head); validator && body_length > 0) {
          RecordForHttp(staged_path, *resume_release, *validator, body_length);
        }
      }
    }
    const std::uint64_t whole_length = body_length > 0 ? append_at + body_length : 0;
    progress.SetMin(0);
    progress.SetPosition(0);
    progress.SetMax(static_cast<std::int32_t>(
        std::min<std::uint64_t>(whole_length, static_cast<std::uint64_t>(std::numeric_limits<std::int32_t>::max()))));
    if (append_at > 0) progress.SetPosition(static_cast<std::int32_t>(append_at));
    ReceiveBody(client, exchange, *framing, staged_path, append_at, time);
    if (resume_release) platform::DeleteIfExists(RecordPath(staged_path));
    return append_at > 0;
  }
}

}  // namespace

std::optional<std::string> ProxyAuthorizationFromSettings(const std::string& settings_file) {
  const std::optional<http::BasicCredentials> credentials = ReadProxyCredentialsFile(settings_file);
  if (!credentials) return std::nullopt;
  return http::BasicAuthorizationValue(*credentials);
}

bool FetchUpdateFileOverHttp(HttpFileClient& client, components::TProgressBar& progress,
                             const HttpFileDeployment& deployment, const std::string& remote_name,
                             const std::string& staged_path, const FileFetch& fetch) {
  if (fetch.resume_release) {
    // A fetch that fails keeps what arrived, and its record, for a later start.
    return Fetch(client, progress, deployment, remote_name, staged_path, fetch.time, fetch.resume_release);
  }
  try {
    Fetch(client, progress, deployment, remote_name, staged_path, fetch.time, std::nullopt);
  } catch (...) {
    // Nothing partial is left to be checked or installed.
    platform::DeleteIfExists(staged_path);
    throw;
  }
  return false;
}

}  // namespace corvane::service
