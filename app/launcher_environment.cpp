/*
 * Assembles what the launcher window is given: the build's deployment, the caller's effects and
 * observer, and functions that are run only when a value is wanted. The service calls cannot be
 * made yet, because they work through the window's own clients, so a factory is stored that takes
 * the window later. The object it makes passes each call on to that window's HTTP client, FTP
 * client and progress bar.
 */
#include "app/launcher_environment.h"

#include <utility>

#include "app/Unit1.h"
#include "platform/locale.h"
#include "platform/process.h"
#include "support/FuncoesAPI.h"

namespace corvane::app {
namespace {

// The service calls as the window makes them: its HTTP client, its FTP client with the
// progress bar following each transfer, and the version resource of an executable.
class WindowUpdateServices : public UpdateServices {
 public:
  WindowUpdateServices(TForm1& window, service::FtpDeployment ftp_deployment)
      : window_(window), ftp_deployment_(std::move(ftp_deployment)) {}

  std::string FetchServiceReply(const std::string& target) override { return window_.HTTP_Atualiza.Get(target); }
  void FetchUpdateFile(const std::string& remote_name, const std::string& staged_path) override {
    service::FetchUpdateFile(window_.FTP_Atualiza, window_.ProgressBar1, ftp_deployment_, remote_name, staged_path);
  }
  bool FetchUpdateFileResuming(const std::string& remote_name, const std::string& staged_path,
                               const std::string& release) override {
    return service::FetchUpdateFileResuming(window_.FTP_Atualiza, window_.ProgressBar1, ftp_deployment_, remote_name,
                                            staged_path, release);
  }
  std::string GetFileVersionText(const std::string& path) override { return support::GetFileVersionText(path); }
  // Both clients get the same pointer, not a copy, so the deadline must stay alive until another
  // call here replaces it.
  void SetUpdateBudget(platform::Deadline* budget) override {
    window_.HTTP_Atualiza.Budget = budget;
    window_.FTP_Atualiza.Budget = budget;
  }

 private:
  // Not owned: the window must outlive this object, which reaches into its clients on nearly every
  // call.
  TForm1& window_;
  service::FtpDeployment ftp_deployment_;
};

}  // namespace

Environment LauncherEnvironment(std::shared_ptr<Effects> effects, std::shared_ptr<RunObserver> observer) {
  Environment environment;
  environment.deployment = Deployment::FromBuildConfig();
  environment.effects = std::move(effects);
  environment.observer = std::move(observer);
  // Stored as a function, so each call reads the settings afresh.
  environment.read_regional_settings = [] { return platform::ReadRegionalSettings(); };
  environment.executable_path = [] { return platform::ExecutablePath(); };
  const Deployment& deployment = environment.deployment;
  service::FtpDeployment ftp{deployment.ftp_host, deployment.ftp_port, deployment.settings_file};
  if (deployment.busy_server_retries) ftp.busy_server_retry = service::BusyServerRetry::Random();
  // ftp is captured by value because the local ends with this function; each object made gets its
  // own copy.
  environment.update_services = [ftp](TForm1& window) {
    return std::make_shared<WindowUpdateServices>(window, ftp);
  };
  return environment;
}

}  // namespace corvane::app
