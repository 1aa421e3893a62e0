// The update phase: asks the update web service for the current version, decides whether the
// installed product is current, and otherwise fetches, verifies and installs the client
// library and the product executable. Raises on any failure; the caller's guard reports it.
#pragma once

#include "app/phase_context.h"

namespace corvane::app {

inline constexpr const char* kUpdateRequestTarget = "/external/update.php?sistema=M";
inline constexpr const char* kUpdateFailureMessage =
    "Falha ao atualizar o sistema.\rTente inicializar o sistema novamente.";

void UpdatePhase(PhaseContext& context);

}  // namespace corvane::app
