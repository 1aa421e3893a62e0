// The deployment's built-in values: the two servers, the install folder, the library's
// checksum, the settings file, the update and service public keys, the Linux system locale,
// the bounds on every network wait and the update phase's budget, whether cut transfers resume and busy servers are tried again,
// whether files are updated by delta patches, and the earliest moment the clock is set to.
// Deployment::FromBuildConfig reads them from the generated build_config.h, of which it is the
// one reader. It is built once per configuration (corvane_deployment; the signed end-to-end
// launcher has its own), and each launcher links the one it is built for.
#pragma once

#include <chrono>
#include <cstdint>
#include <string>

#include "service/date_time.h"

namespace corvane::app {

inline constexpr const char* kProductFileName = "corvane.exe";
inline constexpr const char* kLibraryFileName = "libmySQL.dll";
inline constexpr const char* kStagingFolderName = "temp";
// The clock is never set to a moment this many days before the launcher's build date.
inline constexpr int kClockFloorDaysBeforeBuild = 2;

// The bounds on the network waits, which the window hands to its HTTP and FTP clients, and the
// update phase's budget, which the phase hands to them as each starts. No figures here: the
// shipped ones are the defaults of cmake/DeploymentSettings.cmake.
struct NetworkLimits {
  std::chrono::milliseconds connect{};
  std::chrono::milliseconds http_request{};
  std::chrono::milliseconds ftp_reply{};
  std::chrono::milliseconds ftp_data_stall{};
  std::int32_t ftp_data_floor_bytes_per_second = 0;
  std::chrono::milliseconds ftp_data_floor_window{};
  std::chrono::milliseconds ftp_transfer{};
  // The update phase's time for everything but file data arriving at the floor rate or faster.
  std::chrono::milliseconds update_phase_budget{};
};

struct Deployment {
  std::string service_host;
  std::uint16_t service_port = 80;
  std::string ftp_host;
  std::uint16_t ftp_port = 21;
  std::string install_dir;
  std::uint32_t library_crc32 = 0;
  std::string settings_file;
  std::string path_separator;
  // The update publisher's minisign public key (base64); empty: updates are checked by their
  // CRC-32 only.
  std::string update_public_key;
  // The update web service's minisign public key (base64), a key of its own; empty: the
  // service's replies are taken as they come.
  std::string service_public_key;
  NetworkLimits limits;
  // In a launcher that tries a busy update FTP server again (update_server_connect.h), the
  // connection attempts of one file, the first included.
  int busy_server_tries = 3;
  // In a launcher that updates by patches (patch_staging.h), the largest window and result a patch may declare (the build's CORVANE_DELTA_MAX_MB).
  std::uint64_t delta_max_bytes = 0;
  // The folder the update files are fetched from over HTTP ("http://host/folder/"); empty:
  // from the update FTP server.
  std::string file_base_url;
  // The proxy the files are fetched through: empty (direct), "host:port" or "system".
  std::string http_proxy;
  // The locale a Linux launcher that runs above its caller reads dates by when the system
  // names none (platform/locale.h).
  std::string linux_locale;
  // The earliest moment the clock is set to: two days before the launcher's build date (the
  // server's time is local wall-clock time, and time zones span 26 hours). 0: any.
  service::TDateTime clock_floor = 0;

  // The values fixed into this build (build_config.h).
  static Deployment FromBuildConfig();

  std::string InstallDir() const { return install_dir; }
  std::string StagingDir() const { return install_dir + path_separator + kStagingFolderName; }
  std::string InstalledFile(const std::string& name) const { return InstallDir() + path_separator + name; }
  std::string StagedFile(const std::string& name) const { return StagingDir() + path_separator + name; }
  bool SignedUpdates() const { return !update_public_key.empty(); }
};

}  // namespace corvane::app
