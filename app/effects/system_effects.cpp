#include "app/effects/system_effects.h"

#include "platform/clock.h"
#include "platform/process.h"
#include "platform/ui.h"
#include "support/windows_api.h"

namespace corvane::app {
namespace {

class SystemEffects : public Effects {
 public:
  void ShowMessage(platform::NativeApplication& ui, const std::string& caption, const std::string& text) override {
    ui.ShowMessage(caption, text);
  }
  unsigned WinExec(const std::string& command_line, int show_state) override {
    return platform::WinExec(command_line, show_state);
  }
  bool SetLocalDateTime(service::TDateTime value) override { return support::SetLocalDateTime(value); }
  platform::SystemTime ReadLocalClock() override { return platform::GetLocalTime(); }
};

}  // namespace

std::shared_ptr<Effects> CreateSystemEffects() { return std::make_shared<SystemEffects>(); }

}  // namespace corvane::app
