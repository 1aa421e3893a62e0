// The launcher window Form1 as designed: caption, placement, size, the splash picture, the
// waiting notice and the progress bar, at 96 pixels per inch. The one description of the
// window: the launcher hands it to the toolkit, and the window tests of both toolkits check it.
#pragma once

#include "platform/ui.h"

namespace corvane::resources {

platform::WindowLayout Form1Layout();

}  // namespace corvane::resources
