// The launcher program's environment: this build's deployment, the system's regional settings
// and executable path, and the window's own HTTP and FTP clients as the update services. The
// entry chooses the effects and the observer (main.cpp: the system's, nothing observed;
// test_hooks_main.cpp: the journal for both).
#pragma once

#include <memory>

#include "app/environment.h"

namespace corvane::app {

Environment LauncherEnvironment(std::shared_ptr<Effects> effects, std::shared_ptr<RunObserver> observer);

}  // namespace corvane::app
