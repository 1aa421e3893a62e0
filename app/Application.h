// The application object: the event loop of the window toolkit, the one main window, the
// application's title and the regional settings that date and time texts are read by.
#pragma once

#include <memory>
#include <string>
#include <vector>

#include "app/environment.h"
#include "platform/locale.h"
#include "platform/ui.h"

namespace corvane::app {

inline constexpr int kExitCode = 0;

// The title the platform gives an application that sets none: the executable's file name
// without folder, cut at its first ".", every letter after the first in lower case
// ("C:\Prog\ATUALIZADOR.EXE" gives "Atualizador").
std::string DefaultApplicationTitle(const std::string& executable_path);

// Base of the windows that CreateForm makes.
class TForm {
 public:
  virtual ~TForm() = default;
};

class TApplication {
 public:
  TApplication() = default;
  ~TApplication();
  TApplication(const TApplication&) = delete;
  TApplication& operator=(const TApplication&) = delete;

  // The toolkit and the environment: the program's own (main.cpp), or in tests the headless
  // toolkit and recording effects. The toolkit shows the message boxes.
  void Initialize(std::unique_ptr<platform::NativeApplication> native, Environment environment);

  // Creates a window of class Form (constructed from this application) and stores it in
  // reference. The application owns it until Shutdown.
  template <class Form>
  void CreateForm(Form*& reference) {
    auto form = std::make_unique<Form>(*this);
    reference = form.get();
    forms_.push_back(std::move(form));
  }

  void Run();
  void ProcessMessages();
  void Terminate();
  bool Terminated() const;

  // Destroys the windows and reports the exit; gives the process's exit code.
  int Shutdown();

  const std::string& Title() const { return title_; }
  const platform::RegionalSettings& RegionalSettings() const { return regional_settings_; }
  Environment& Env() { return environment_; }
  Effects& Effect() { return *environment_.effects; }
  LocalClock& Clock() { return *environment_.local_clock; }
  platform::NativeApplication& Native() { return *native_; }

 private:
  void ReadSettings();

  std::unique_ptr<platform::NativeApplication> native_;
  Environment environment_;
  platform::RegionalSettings regional_settings_;
  std::string title_;
  std::vector<std::unique_ptr<TForm>> forms_;
  bool shut_down_ = false;
};

// The toolkit's modal message box captioned with the application's title.
void ShowMessage(TApplication& application, const std::string& text);

extern TApplication Application;

}  // namespace corvane::app
