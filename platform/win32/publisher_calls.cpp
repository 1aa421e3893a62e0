// The calls only the publisher's tool makes, apart from the rest of the platform so that a
// launcher links none of them: in a Windows image even a function the linker drops keeps its
// unwind entry when its object is linked, and the release is kept small.
#include <string>

#include "platform/filesystem.h"
#include "platform/process.h"
#include "platform/win32/windows_internal.h"

namespace corvane::platform {

bool RenameWithoutReplacing(const std::string& from, const std::string& to) {
  // Without MOVEFILE_REPLACE_EXISTING the move fails when anything stands at to.
  return ::MoveFileExA(from.c_str(), to.c_str(), MOVEFILE_WRITE_THROUGH) != 0;
}

unsigned long CurrentProcessId() { return ::GetCurrentProcessId(); }

}  // namespace corvane::platform
