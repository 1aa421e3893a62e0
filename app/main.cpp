// The shipped launcher's entry: the system's effects, nothing observed. It reads no
// arguments: everything it needs is built in.
#include "app/Application.h"
#include "app/Unit1.h"
#include "app/effects/system_effects.h"
#include "app/launcher_environment.h"
#include "platform/ui.h"

int main() {
  using namespace corvane::app;
  Application.Initialize(corvane::platform::CreateNativeApplication(),
                         LauncherEnvironment(CreateSystemEffects(), /*observer=*/nullptr));
  Application.CreateForm(Form1);
  Application.Run();
  return Application.Shutdown();
}
