#include "app/Unit1.h"

#include <utility>

#include "app/clock_phase.h"
#include "app/file_transport.h"
#include "app/fleet_report.h"
#include "app/phase_context.h"
#include "app/update_phase.h"
#include "platform/filesystem.h"
#include "platform/process.h"
#include "resources/form1_layout.h"
#include "support/FuncoesAPI.h"

namespace corvane::app {

TForm1* Form1 = nullptr;

namespace {

// The deployment's bounds for each of the window's clients.
service::HttpLimits HttpLimitsOf(const NetworkLimits& limits) {
  return {.connect = limits.connect, .request = limits.http_request};
}

service::FtpLimits FtpLimitsOf(const NetworkLimits& limits) {
  return {.connect = limits.connect,
          .reply = limits.ftp_reply,
          .data_stall = limits.ftp_data_stall,
          .data_floor_bytes_per_second = limits.ftp_data_floor_bytes_per_second,
          .data_floor_window = limits.ftp_data_floor_window,
          .transfer = limits.ftp_transfer};
}

// The service calls as the window makes them: its HTTP client, the update files from the
// launcher's one source through the window's FTP client's limits, with the progress bar
// following each transfer, and the version resource of an executable.
class WindowUpdateServices : public UpdateServices {
 public:
  WindowUpdateServices(TForm1& window, const Deployment& deployment)
      : window_(window), source_(MakeUpdateFileSource(deployment, window.FTP_Atualiza)) {}

  service::ServiceReply FetchServiceReply(const std::string& target, platform::Deadline* budget) override {
    std::string body = window_.HTTP_Atualiza.Get(target, budget);
    return {std::move(body), window_.HTTP_Atualiza.Response().headers};
  }
  bool FetchUpdateFile(const std::string& remote_name, const std::string& staged_path,
                       const service::FileFetch& fetch) override {
    return service::FetchFile(*source_, window_.FTP_Atualiza, window_.ProgressBar1, remote_name, staged_path, fetch);
  }
  std::string GetFileVersionText(const std::string& path) override { return support::GetFileVersionText(path); }

 private:
  TForm1& window_;
  std::unique_ptr<service::FileSource> source_;
};

}  // namespace

TForm1::TForm1(TApplication& application)
    : FTP_Atualiza(FtpLimitsOf(application.Env().deployment.limits)),
      HTTP_Atualiza(HttpLimitsOf(application.Env().deployment.limits)),
      application_(application) {
  // The design-time settings of the components the toolkit does not draw; Image1 and Label1
  // are drawn from the window's layout. Memo1: hidden, word wrap off; its lines hold the reply
  // items.
  Timer1.SetEnabled(false);
  Timer1.SetInterval(3000);
  Environment& environment = application_.Env();
  const Deployment& deployment = environment.deployment;
  HTTP_Atualiza.Host = deployment.service_host;
  HTTP_Atualiza.Port = deployment.service_port;
  RouteServiceRequests(deployment, HTTP_Atualiza);
  FTP_Atualiza.OnWork = [this](service::TWorkMode mode, std::int32_t count) {
    FTP_AtualizaWork(&FTP_Atualiza, mode, count);
  };
  services_ = environment.update_services ? environment.update_services
                                           : std::make_shared<WindowUpdateServices>(*this, deployment);

  window_ = application_.Native().CreateMainWindow(resources::Form1Layout(), *this);
  progress_view_ = std::make_unique<ProgressView>(*window_, environment.observer.get());
  ProgressBar1.AttachView(progress_view_.get());
  Timer1.AttachWindow(window_.get());
}

TForm1::~TForm1() {
  Timer1.AttachWindow(nullptr);
  ProgressBar1.AttachView(nullptr);
}

void TForm1::FormShow(void* /*Sender*/) { Timer1.SetEnabled(true); }

void TForm1::FTP_AtualizaWork(void* /*Sender*/, service::TWorkMode /*AWorkMode*/, std::int32_t AWorkCount) {
  ProgressBar1.SetPosition(AWorkCount);
}

void TForm1::Timer1Timer(void* /*Sender*/) {
  Timer1.SetEnabled(false);
  application_.ProcessMessages();
  EnsureFolders();

  PhaseContext context{*services_, Memo1, application_.Env().deployment, application_.Effect(),
                       application_.Clock(), application_.RegionalSettings(), [this] { application_.ProcessMessages(); }};
  try {
    ReportedUpdatePhase(context);
  } catch (...) {
    ShowMessage(application_, kUpdateFailureMessage);
    application_.Terminate();
  }
  try {
    ClockPhase(context);
  } catch (...) {
    // The clock is only kept in step on a best-effort basis; nothing is reported.
  }
  Launch();
}

// Each creation makes one folder level; results are not examined. A staging folder that is
// still missing makes the first download fail, which the update guard reports.
void TForm1::EnsureFolders() {
  const Deployment& deployment = application_.Env().deployment;
  if (!platform::DirectoryExists(deployment.InstallDir())) {
    platform::CreateDir(deployment.InstallDir());
    platform::CreateDir(deployment.StagingDir());
  }
  if (!platform::DirectoryExists(deployment.StagingDir())) platform::CreateDir(deployment.StagingDir());
}

void TForm1::Launch() {
  const std::string product = application_.Env().deployment.InstalledFile(kProductFileName);
  if (!platform::FileExists(product)) return;
  application_.Effect().WinExec(platform::CommandLineOf(product), platform::kShowMaximized);
  application_.Terminate();
}

void TForm1::ProgressView::SetRange(std::int32_t minimum, std::int32_t maximum) {
  window_.SetProgressRange(minimum, maximum);
  minimum_ = minimum;
  maximum_ = maximum;
  Report();
}

void TForm1::ProgressView::SetPosition(std::int32_t position) {
  window_.SetProgressPosition(position);
  position_ = position;
  Report();
}

void TForm1::ProgressView::Report() {
  if (observer_ == nullptr) return;
  if (minimum_ == reported_minimum_ && maximum_ == reported_maximum_ && position_ == reported_position_) return;
  reported_minimum_ = minimum_;
  reported_maximum_ = maximum_;
  reported_position_ = position_;
  observer_->ProgressChanged(minimum_, maximum_, position_);
}

}  // namespace corvane::app
