// The FLTK window toolkit behind platform/ui.h.
#pragma once

#include <memory>

#include "platform/ui.h"

namespace corvane::platform::fltk {

// An application whose main window starts in the given show state instead of the launcher's
// own (kShowNormal, kShowMaximized or kShowMinNoActive; other values show it normally).
std::unique_ptr<NativeApplication> CreateApplication(int show_state);

}  // namespace corvane::platform::fltk
