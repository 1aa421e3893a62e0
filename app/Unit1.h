// Unit1: the launcher window TForm1 with its components and its three handlers. The first
// timer tick runs the whole launcher sequence once.
#pragma once

#include <cstdint>
#include <memory>

#include "app/Application.h"
#include "app/environment.h"
#include "components/image.h"
#include "components/label.h"
#include "components/memo.h"
#include "components/progress_bar.h"
#include "components/timer.h"
#include "platform/ui.h"
#include "service/ftp/ftp_client.h"
#include "service/http/http_client.h"

namespace corvane::app {

class TForm1 : public TForm, private platform::WindowEvents {
 public:
  explicit TForm1(TApplication& application);
  ~TForm1() override;

  components::TImage Image1;
  service::TIdFTP FTP_Atualiza;
  service::TIdHTTP HTTP_Atualiza;
  components::TMemo Memo1;
  components::TProgressBar ProgressBar1;
  components::TTimer Timer1;
  components::TLabel Label1;

  void FormShow(void* Sender);
  void Timer1Timer(void* Sender);
  void FTP_AtualizaWork(void* Sender, service::TWorkMode AWorkMode, std::int32_t AWorkCount);

 private:
  // Passes every change of ProgressBar1 to the toolkit's bar and to the run's observer.
  // Final: the window owns it and deletes it as itself, never through the base.
  class ProgressView final : public components::ProgressBarView {
   public:
    ProgressView(platform::NativeWindow& window, RunObserver* observer) : window_(window), observer_(observer) {}
    void SetRange(std::int32_t minimum, std::int32_t maximum) override;
    void SetPosition(std::int32_t position) override;

   private:
    void Report();
    platform::NativeWindow& window_;
    RunObserver* observer_;
    std::int32_t minimum_ = 0;
    std::int32_t maximum_ = 100;
    std::int32_t position_ = 0;
    std::int32_t reported_minimum_ = 0;
    std::int32_t reported_maximum_ = 100;
    std::int32_t reported_position_ = 0;
  };

  void OnShow() override { FormShow(this); }
  void OnTimer() override { Timer1Timer(&Timer1); }

  void EnsureFolders();
  void Launch();

  TApplication& application_;
  std::shared_ptr<UpdateServices> services_;
  std::unique_ptr<platform::NativeWindow> window_;
  std::unique_ptr<ProgressView> progress_view_;
};

extern TForm1* Form1;

}  // namespace corvane::app
