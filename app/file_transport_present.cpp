// A launcher built with CORVANE_FILE_TRANSPORT=http: the update files come from a web server,
// cache or CDN under the deployment's base URL, through the deployment's proxy, and the
// service's requests go through that proxy too.
#include "app/file_transport.h"

#include <memory>
#include <optional>

#include "platform/errors.h"
#include "platform/system_proxy.h"
#include "service/http/http_file_fetch.h"

namespace corvane::app {

namespace {

// The system's proxy settings, read once in a start, when first asked for.
platform::SystemProxySettings SystemProxyOfThisStart() {
  static const platform::SystemProxySettings settings = platform::ReadSystemProxySettings();
  return settings;
}

// The deployment's files and proxy; nothing when its settings do not read (the configure
// refuses such settings).
std::optional<service::HttpFileDeployment> HttpFilesOf(const Deployment& deployment) {
  const std::optional<service::http::HttpUrl> base = service::http::ParseFileBaseUrl(deployment.file_base_url);
  const std::optional<service::http::ProxySetting> proxy = service::http::ParseProxySetting(deployment.http_proxy);
  if (!base || !proxy) return std::nullopt;
  return service::HttpFileDeployment{*base, *proxy, deployment.settings_file, SystemProxyOfThisStart};
}

// A deployment whose built-in base URL or proxy setting does not read (the configure refuses
// such settings): every fetch fails.
class UnreadableSettingsSource : public service::FileSource {
 public:
  service::FileAnswer Ask(const std::string&, const service::StagedPart&, const service::FetchTime&) override {
    throw Exception("The built-in file base URL or proxy setting does not read");
  }
  void StartBody(const service::FetchTime&) override {}
  service::BodyPiece Receive(char*, std::size_t, std::chrono::milliseconds) override { return {}; }
  bool WholeAtClose() const override { return false; }
  void EndBody() override {}
  void DropBody() override {}
};

}  // namespace

std::unique_ptr<service::FileSource> MakeUpdateFileSource(const Deployment& deployment, service::TIdFTP& ftp) {
  const std::optional<service::HttpFileDeployment> files = HttpFilesOf(deployment);
  if (!files) return std::make_unique<UnreadableSettingsSource>();
  return std::make_unique<service::HttpFileSource>(ftp, *files);
}

void RouteServiceRequests(const Deployment& deployment, service::TIdHTTP& http) {
  const std::optional<service::HttpFileDeployment> files = HttpFilesOf(deployment);
  const std::optional<service::http::Authority> service_host =
      service::http::ParseAuthority(service::HostHeaderValue(http.Host, http.Port), service::http::kHttpDefaultPort);
  if (!files || !service_host) return;
  try {
    if (const std::optional<service::http::Authority> proxy = service::ProxyFor(*files, *service_host)) {
      http.ProxyParams.ProxyServer = proxy->host;
      http.ProxyParams.ProxyPort = proxy->port;
      http.ProxyParams.ProxyAuthorization =
          service::ProxyAuthorizationFromSettings(deployment.settings_file).value_or("");
    }
  } catch (const Exception& failure) {
    // A system proxy setting that does not read: the service's requests fail as the files'
    // fetches do, rather than go around the proxy.
    http.RouteFailure = failure.what();
  }
}

}  // namespace corvane::app
