// The effects of the shipped launcher: starting the product and setting the system clock; and
// the system clock that every launcher reads.
#pragma once

#include <memory>

#include "app/environment.h"

namespace corvane::app {

std::shared_ptr<Effects> CreateSystemEffects();
std::shared_ptr<LocalClock> CreateSystemClock();

}  // namespace corvane::app
