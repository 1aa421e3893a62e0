#include "app/launcher_environment.h"

#include <utility>

#include "app/effects/system_effects.h"
#include "platform/locale.h"
#include "platform/process.h"

namespace corvane::app {

Environment LauncherEnvironment(std::shared_ptr<Effects> effects, std::shared_ptr<RunObserver> observer) {
  Environment environment;
  environment.deployment = Deployment::FromBuildConfig();
  environment.effects = std::move(effects);
  environment.local_clock = CreateSystemClock();
  environment.observer = std::move(observer);
  environment.read_regional_settings = [locale = environment.deployment.linux_locale] {
    return platform::ReadRegionalSettings(locale);
  };
  environment.executable_path = [] { return platform::ExecutablePath(); };
  return environment;
}

}  // namespace corvane::app
