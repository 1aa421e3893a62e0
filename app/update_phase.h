// The update phase: asks the update web service for the current version, decides whether the
// installed product is current, and otherwise fetches, verifies and installs the client
// library and the product executable. Raises on any failure; the caller's guard reports it.
// A build with the publisher's public key also fetches each file's minisign signature and
// installs nothing unless every signature holds. A build that updates by patches first asks for
// the patch made against each installed copy and fetches the whole file only when that gives
// nothing that holds.
#pragma once

#include "app/phase_context.h"

namespace corvane::app {

inline constexpr const char* kUpdateRequestTarget = "/external/update.php?sistema=M";
inline constexpr const char* kUpdateFailureMessage =
    "Falha ao atualizar o sistema.\rTente inicializar o sistema novamente.";

// With signed updates, each file's minisign signature: fetched beside it, kept beside the
// installed copy.
inline constexpr const char* kSignatureSuffix = ".minisig";

void UpdatePhase(PhaseContext& context);

}  // namespace corvane::app
