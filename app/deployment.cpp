#include "app/deployment.h"

#include "build_config.h"

namespace corvane::app {

Deployment Deployment::FromBuildConfig() {
  Deployment deployment;
  deployment.service_host = build_config::kServiceHost;
  deployment.service_port = build_config::kServicePort;
  deployment.ftp_host = build_config::kFtpHost;
  deployment.ftp_port = build_config::kFtpPort;
  deployment.install_dir = build_config::kInstallDir;
  deployment.library_crc32 = build_config::kLibraryCrc32;
  deployment.settings_file = build_config::kSettingsFile;
  deployment.path_separator = build_config::kPathSeparator;
  deployment.update_public_key = build_config::kUpdatePublicKey;
  deployment.service_public_key = build_config::kServicePublicKey;
  deployment.busy_server_tries = build_config::kBusyServerTries;
  deployment.delta_max_bytes = build_config::kDeltaMaxBytes;
  deployment.file_base_url = build_config::kFileBaseUrl;
  deployment.http_proxy = build_config::kHttpProxy;
  deployment.linux_locale = build_config::kLinuxLocale;
  service::TDateTime build_date = 0;
  if (service::TryEncodeDate(build_config::kBuildYear, build_config::kBuildMonth, build_config::kBuildDay, build_date)) {
    deployment.clock_floor = build_date - kClockFloorDaysBeforeBuild;
  }
  NetworkLimits& limits = deployment.limits;
  limits.connect = std::chrono::milliseconds(build_config::kConnectTimeoutMs);
  limits.http_request = std::chrono::milliseconds(build_config::kHttpRequestTimeoutMs);
  limits.ftp_reply = std::chrono::milliseconds(build_config::kFtpReplyTimeoutMs);
  limits.ftp_data_stall = std::chrono::milliseconds(build_config::kFtpDataStallTimeoutMs);
  limits.ftp_data_floor_bytes_per_second = build_config::kFtpDataFloorBytesPerSecond;
  limits.ftp_data_floor_window = std::chrono::milliseconds(build_config::kFtpDataFloorWindowMs);
  limits.ftp_transfer = std::chrono::milliseconds(build_config::kFtpTransferTimeoutMs);
  limits.update_phase_budget = std::chrono::milliseconds(build_config::kUpdatePhaseBudgetMs);
  return deployment;
}

}  // namespace corvane::app
