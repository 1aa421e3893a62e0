// The running program's environment. Only the entry pulls this in, so tests that bring their
// own toolkit and effects link no effects implementation.
#include "app/Application.h"
#include "app/environment.h"
#include "platform/locale.h"
#include "platform/process.h"
#include "platform/ui.h"

namespace corvane::app {

Environment SystemEnvironment() {
  Environment environment;
  environment.deployment = Deployment::FromBuildConfig();
  environment.effects = CreateLauncherEffects();
  environment.read_regional_settings = [] { return platform::ReadRegionalSettings(); };
  environment.executable_path = [] { return platform::ExecutablePath(); };
  return environment;
}

void TApplication::Initialize() { Initialize(platform::CreateNativeApplication(), SystemEnvironment()); }

}  // namespace corvane::app
