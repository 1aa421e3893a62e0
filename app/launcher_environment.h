// The launcher program's environment: this build's deployment, the system's clock, regional
// settings and executable path; the window serves the phases with its own HTTP and FTP
// clients. The entry chooses the effects and the observer (main.cpp: the system's, nothing
// observed; test_hooks_main.cpp: the journal for both).
#pragma once

#include <memory>

#include "app/environment.h"

namespace corvane::app {

Environment LauncherEnvironment(std::shared_ptr<Effects> effects, std::shared_ptr<RunObserver> observer);

}  // namespace corvane::app
