/*
 * Forwards the launcher's outward effects and its clock readings straight to the platform and
 * support layers, handing each result back unchanged. Neither class holds state, so the two
 * factories can be called in any order and each call makes a separate object.
 */
#include "app/effects/system_effects.h"

#include "platform/clock.h"
#include "platform/process.h"
#include "support/windows_api.h"

namespace corvane::app {
namespace {

class SystemEffects : public Effects {
 public:
  unsigned WinExec(const std::string& command_line, int show_state) override {
    return platform::WinExec(command_line, show_state);
  }
  bool SetLocalDateTime(service::TDateTime value) override { return support::SetLocalDateTime(value); }
};

class SystemClock : public LocalClock {
 public:
  platform::SystemTime ReadLocalClock() override { return platform::GetLocalTime(); }
};

}  // namespace

std::shared_ptr<Effects> CreateSystemEffects() { return std::make_shared<SystemEffects>(); }

std::shared_ptr<LocalClock> CreateSystemClock() { return std::make_shared<SystemClock>(); }

}  // namespace corvane::app
