// A launcher built with CORVANE_FILE_TRANSPORT=http: the update files come from a web server,
// cache or CDN under the deployment's base URL, through the deployment's proxy.
#include "app/file_transport.h"

#include <memory>
#include <optional>

#include "platform/errors.h"
#include "platform/system_proxy.h"
#include "service/http/http_file_fetch.h"

namespace corvane::app {

UpdateFileFetch MakeUpdateFileFetch(const Deployment& deployment, service::TIdFTP& ftp,
                                    components::TProgressBar& progress) {
  if (deployment.file_base_url.empty()) return FtpUpdateFileFetch(deployment, ftp, progress);
  const std::optional<service::http::HttpUrl> base = service::http::ParseFileBaseUrl(deployment.file_base_url);
  const std::optional<service::http::ProxySetting> proxy = service::http::ParseProxySetting(deployment.http_proxy);
  // The configure refuses settings that do not read; ones that still do not fail every fetch.
  if (!base || !proxy) {
    return [](const std::string&, const std::string&, const service::FileFetch&) -> bool {
      throw Exception("The built-in file base URL or proxy setting does not read");
    };
  }
  auto client = std::make_shared<service::HttpFileClient>(ftp.Limits);
  client->OnWork = [&progress](service::TWorkMode, std::int32_t count) { progress.SetPosition(count); };
  service::HttpFileDeployment http_deployment{*base, *proxy, deployment.settings_file, platform::SystemProxyValue};
  return [client, &progress, http_deployment](const std::string& remote_name, const std::string& staged_path,
                                              const service::FileFetch& fetch) {
    return service::FetchUpdateFileOverHttp(*client, progress, http_deployment, remote_name, staged_path, fetch);
  };
}

}  // namespace corvane::app
