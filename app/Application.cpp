/*
 * Ties the window toolkit, the environment and the open windows into one global object. Initialize
 * must come first, since Run, ProcessMessages, Terminate and Terminated go straight through
 * native_, which is null until then. Shutdown ends the sequence and may be called again.
 */
#include "app/Application.h"

#include <utility>

#include "platform/ascii.h"

namespace corvane::app {

TApplication Application;

std::string DefaultApplicationTitle(const std::string& executable_path) {
  const std::size_t folder_end = executable_path.find_last_of("/\\");
  std::string name = folder_end == std::string::npos ? executable_path : executable_path.substr(folder_end + 1);
  // "/opt/My.App.exe" has become "My.App.exe" and is now cut to "My". A name that starts with a
  // dot becomes empty, and the loop below then does nothing.
  const std::size_t dot = name.find('.');
  if (dot != std::string::npos) name.resize(dot);
  for (std::size_t i = 1; i < name.size(); ++i) name[i] = platform::LowerAscii(name[i]);
  return name;
}

TApplication::~TApplication() {
  // Windows go before the toolkit they live in.
  forms_.clear();
}

void TApplication::Initialize(std::unique_ptr<platform::NativeApplication> native, Environment environment) {
  native_ = std::move(native);
  environment_ = std::move(environment);
  title_ = DefaultApplicationTitle(environment_.executable_path ? environment_.executable_path() : std::string());
  ReadSettings();
  native_->on_settings_change = [this] { ReadSettings(); };
}

void TApplication::ReadSettings() {
  if (environment_.read_regional_settings) regional_settings_ = environment_.read_regional_settings();
}

void TApplication::Run() { native_->Run(); }

void TApplication::ProcessMessages() { native_->ProcessMessages(); }

void TApplication::Terminate() { native_->Terminate(); }

bool TApplication::Terminated() const { return native_->Terminated(); }

int TApplication::Shutdown() {
  if (!shut_down_) {
    shut_down_ = true;
    // The windows go before the exit is reported, so anything their destruction reports comes
    // ahead of it.
    forms_.clear();
    if (environment_.observer) environment_.observer->Exit(kExitCode);
  }
  return kExitCode;
}

void ShowMessage(TApplication& application, const std::string& text) {
  application.Native().ShowMessage(application.Title(), text);
}

}  // namespace corvane::app
