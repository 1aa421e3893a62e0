// The effects of the shipped launcher: the toolkit's message box, starting the product, the
// system clock.
#pragma once

#include <memory>

#include "app/environment.h"

namespace corvane::app {

std::shared_ptr<Effects> CreateSystemEffects();

}  // namespace corvane::app
