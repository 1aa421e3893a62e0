// Making a delta patch: a zstd frame that turns an older release into the new one, with the
// older release as the encoder's prefix (what `zstd --patch-from=OLD NEW` makes).
#pragma once

#include <optional>
#include <string>

namespace corvane::publish {

// Whether this build makes patches: false in a build without the zstd encoder, whose
// WritePatch always gives its reason.
bool CanWritePatches();

// Writes the patch from old_path to new_path into patch_path: level 19, long-distance
// matching, a window that spans the larger of the two files, the new file's size declared in
// the frame and its checksum after it. Gives the reason when it cannot; patch_path is then
// not left behind.
std::optional<std::string> WritePatch(const std::string& old_path, const std::string& new_path,
                                      const std::string& patch_path);

}  // namespace corvane::publish
