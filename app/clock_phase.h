// The clock phase: asks the update web service for its date and time and sets the local clock
// to them when the local date differs or the local time of day is more than ten minutes ahead
// or behind. Raises on any failure; the caller's guard ignores it.
#pragma once

#include "app/phase_context.h"

namespace corvane::app {

inline constexpr const char* kClockRequestTarget = "/external/relogio.php";
inline constexpr const char* kClockTolerance = "00:10:00";

void ClockPhase(PhaseContext& context);

}  // namespace corvane::app
