// What the launcher window works with besides its own components: the deployment's built-in
// values, the outward effects (message box, starting the product, the clock), the observer of
// a run, the service calls of the update phase, and the user's regional settings. The program
// builds the real ones; tests hand in their own.
#pragma once

#include <chrono>
#include <cstdint>
#include <functional>
#include <memory>
#include <string>

#include "platform/clock.h"
#include "platform/deadline.h"
#include "platform/locale.h"
#include "service/date_time.h"

namespace corvane::platform {
class NativeApplication;
}

namespace corvane::app {

inline constexpr const char* kProductFileName = "corvane.exe";
inline constexpr const char* kLibraryFileName = "libmySQL.dll";
inline constexpr const char* kStagingFolderName = "temp";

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
  // The update phase's time for everything but file data arriving at the floor rate or faster.
  std::chrono::milliseconds update_phase_budget{90000};
  // The update FTP server is tried again when it turns the launcher away as busy.
  bool busy_server_retries = false;
  // What arrived of a cut transfer stays staged, and the next start goes on from there.
  bool resume_transfers = false;

  // The values fixed into this build (build_config.h).
  static Deployment FromBuildConfig();

  std::string InstallDir() const { return install_dir; }
  std::string StagingDir() const { return install_dir + path_separator + kStagingFolderName; }
  std::string InstalledFile(const std::string& name) const { return InstallDir() + path_separator + name; }
  std::string StagedFile(const std::string& name) const { return StagingDir() + path_separator + name; }
  bool SignedUpdates() const { return !update_public_key.empty(); }
};

// Every effect of the launcher outside its own window and files. The shipped program carries
// the system's (effects/system_effects.h); a test-hooks build carries the journal, which
// records each effect instead (effects/journal_effects.h).
class Effects {
 public:
  virtual ~Effects() = default;
  // The modal message box; returns when it is dismissed.
  virtual void ShowMessage(platform::NativeApplication& ui, const std::string& caption,
                           const std::string& text) = 0;
  // Starts the product; result > 31 when started.
  virtual unsigned WinExec(const std::string& command_line, int show_state) = 0;
  virtual bool SetLocalDateTime(service::TDateTime value) = 0;
  virtual platform::SystemTime ReadLocalClock() = 0;
  // The year that date texts are completed with.
  virtual int CurrentYear() { return ReadLocalClock().wYear; }
};

// What only an outside check wants to see of a run: the journal of a test-hooks build
// implements it; the shipped program observes nothing.
class RunObserver {
 public:
  virtual ~RunObserver() = default;
  // The progress bar's range or position has changed.
  virtual void ProgressChanged(std::int32_t minimum, std::int32_t maximum, std::int32_t position) = 0;
  // The process is about to end with this code.
  virtual void Exit(int code) = 0;
};

// The calls of the update and clock phases that tests replace: the two network calls and the
// version text of an executable.
class UpdateServices {
 public:
  virtual ~UpdateServices() = default;
  virtual std::string FetchServiceReply(const std::string& target) = 0;
  virtual void FetchUpdateFile(const std::string& remote_name, const std::string& staged_path) = 0;
  virtual std::string GetFileVersionText(const std::string& path) = 0;
  // The fetch of a build that resumes transfers: goes on from what an earlier start staged
  // for release; true when it did. Here: a whole fetch.
  virtual bool FetchUpdateFileResuming(const std::string& remote_name, const std::string& staged_path,
                                       const std::string& /*release*/) {
    FetchUpdateFile(remote_name, staged_path);
    return false;
  }
  // The update phase's budget, which the network calls keep to while it is set; null when the
  // phase ends.
  virtual void SetUpdateBudget(platform::Deadline* /*budget*/) {}
};

class TForm1;

// Everything the launcher window is given. The program wires its own in
// launcher_environment.cpp; the app tests wire theirs in their fixture.
struct Environment {
  Deployment deployment;
  std::shared_ptr<Effects> effects;
  // Null: nothing observed.
  std::shared_ptr<RunObserver> observer;
  std::function<platform::RegionalSettings()> read_regional_settings;
  // Full path of the launcher's own executable; the application's title comes from it.
  std::function<std::string()> executable_path;
  // The update services of the window, called once as it is made: the program gives the
  // window's own HTTP and FTP clients.
  std::function<std::shared_ptr<UpdateServices>(TForm1& window)> update_services;
};

}  // namespace corvane::app
