// The entry of a test-hooks launcher: every effect and the run are recorded in the journal
// that CORVANE_TEST_JOURNAL names, instead of being carried out; the message box too, which
// is never shown. Never in a shipped build.
#include "app/Application.h"
#include "app/Unit1.h"
#include "app/effects/journal_effects.h"
#include "app/launcher_environment.h"
#include "platform/ui.h"

int main() {
  using namespace corvane::app;
  const std::shared_ptr<JournalEffects> journal = CreateJournalFromEnvironment();
  Application.Initialize(
      std::make_unique<MessageBoxInterceptor>(
          corvane::platform::CreateNativeApplication(),
          [journal](const std::string& caption, const std::string& text) { journal->Message(caption, text); }),
      LauncherEnvironment(journal, journal));
  Application.CreateForm(Form1);
  Application.Run();
  return Application.Shutdown();
}
