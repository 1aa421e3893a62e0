// A launcher built without CORVANE_DELTA_UPDATES: every file is fetched whole.
#include "app/patch_staging.h"

namespace corvane::app {

bool StagePatched(PhaseContext&, FileFetches&, const std::string&) { return false; }

}  // namespace corvane::app
