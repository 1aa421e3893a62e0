// The launcher's entry. It reads no arguments: everything it needs is built in.
#include "app/Application.h"
#include "app/Unit1.h"

int main() {
  using corvane::app::Application;
  Application.Initialize();
  Application.CreateForm(corvane::app::Form1);
  Application.Run();
  return Application.Shutdown();
}
