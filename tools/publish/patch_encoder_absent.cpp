// The Windows build of corvane-publish carries the launcher's zstd decoder only.
#include "tools/publish/patch_encoder.h"

namespace corvane::publish {

bool CanWritePatches() { return false; }

std::optional<std::string> WritePatch(const std::string&, const std::string&, const std::string&) {
  return std::string("this build has no zstd encoder: make patches with the Linux corvane-publish");
}

}  // namespace corvane::publish
