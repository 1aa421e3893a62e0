// What the launcher window works with besides its own components: the deployment's built-in
// values, the outward effects (starting the product, setting the clock), the local clock it
// reads, the observer of a run, the user's regional settings and, for tests, the service
// calls of the phases. The program builds the real ones; tests hand in their own.
#pragma once

#include <cstdint>
#include <functional>
#include <memory>
#include <string>

#include "app/deployment.h"
#include "platform/clock.h"
#include "platform/deadline.h"
#include "platform/locale.h"
#include "service/date_time.h"
#include "service/fetch/file_fetch.h"
#include "service/http/http_client.h"

namespace corvane::app {

// What the launcher does outside its own window and files. The shipped program carries the
// system's (effects/system_effects.h); a test-hooks build carries the journal, which records
// each effect instead (effects/journal_effects.h). The message box is no effect of this kind:
// it is the window toolkit's (platform/ui.h), which a test-hooks build wraps.
class Effects {
 public:
  virtual ~Effects() = default;
  // Starts the product; result > 31 when started.
  virtual unsigned WinExec(const std::string& command_line, int show_state) = 0;
  virtual bool SetLocalDateTime(service::TDateTime value) = 0;
};

// What the launcher reads of the local clock: an input, kept apart from the effects so that a
// test can give the readings while a test-hooks build journals the effects and still reads the
// system's clock.
class LocalClock {
 public:
  virtual ~LocalClock() = default;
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
  // A service request for target exactly as sent; inside the update phase it keeps to the
  // phase's budget as well (null: the client's limits alone).
  virtual service::ServiceReply FetchServiceReply(const std::string& target, platform::Deadline* budget) = 0;
  // Fetches an update file into staged_path, keeping to what fetch gives it; true when it went
  // on from staged bytes (service/ftp/update_fetch.h).
  virtual bool FetchUpdateFile(const std::string& remote_name, const std::string& staged_path,
                               const service::FileFetch& fetch) = 0;
  virtual std::string GetFileVersionText(const std::string& path) = 0;
};

// Everything the launcher window is given. The program wires its own in
// launcher_environment.cpp; the app tests wire theirs in their fixture.
struct Environment {
  Deployment deployment;
  std::shared_ptr<Effects> effects;
  std::shared_ptr<LocalClock> local_clock;
  // Null: nothing observed.
  std::shared_ptr<RunObserver> observer;
  std::function<platform::RegionalSettings()> read_regional_settings;
  // Full path of the launcher's own executable; the application's title comes from it.
  std::function<std::string()> executable_path;
  // Null: the window's own HTTP and FTP clients serve the phases. Tests serve them from tables.
  std::shared_ptr<UpdateServices> update_services;
};

}  // namespace corvane::app
