// Delta updates (CORVANE_DELTA_UPDATES), chosen when a launcher is linked:
// patch_staging_present.cpp decodes zstd patches (service/delta), patch_staging_absent.cpp
// stages nothing and carries no decoder. Each launcher links the one its setting names
// (corvane_add_launcher); the unit tests link the present one.
#pragma once

#include <string>

#include "app/phase_context.h"
#include "app/update_steps.h"

namespace corvane::app {

// In a launcher that updates by patches (patch_staging_present.cpp): fetches the patch published for the installed copy of
// name (named by that copy's CRC-32, from the same folder) into the staging folder and decodes
// it with the installed copy as reference into name's staged path. True when the staged file
// holds the patch's result. No installed copy, no patch on the server, a fetch that fails in
// any way and a patch that does not decode or passes the cap all give false, with nothing
// shown: the whole file is fetched next, and a failure that lasts shows there. The patch never
// stays staged. In any other launcher (patch_staging_absent.cpp), false, and nothing is asked
// for.
bool StagePatched(PhaseContext& context, FileFetches& fetches, const std::string& name);

}  // namespace corvane::app
