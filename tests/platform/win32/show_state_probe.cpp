// Exits with the show state it was started with, as the launcher reads its own. When
// CORVANE_PROBE_NOTE names a file, it first writes its own path there, so that a test can
// tell which program a command line started.
#include <cstdio>
#include <cstdlib>

#include "platform/process.h"

int main() {
  if (const char* note = std::getenv("CORVANE_PROBE_NOTE")) {
    if (std::FILE* file = std::fopen(note, "w")) {
      std::fputs(corvane::platform::ExecutablePath().c_str(), file);
      std::fclose(file);
    }
  }
  return corvane::platform::StartupShowState();
}
