// Delta patches: a zstd frame made with an installed copy of a file as its reference
// (`zstd --patch-from=OLD NEW`), decoded with that copy as prefix into the new file.
// Nothing here touches the network; the reader checks the frame header against the caps
// before the decoder allocates anything.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>

#include "platform/filesystem.h"

namespace corvane::service {

// What a patch may ask of the launcher: the decoder's window (which, with a reference as
// prefix, spans the reference and the result) and the result's size.
struct PatchLimits {
  std::uint64_t max_window_bytes = 0;
  std::uint64_t max_content_bytes = 0;
};

enum class PatchResult {
  kApplied,
  kReferenceUnreadable,  // the installed copy cannot be read, or is larger than the window cap
  kPatchUnreadable,      // the patch file cannot be read
  kNotAPatch,            // no zstd frame header, or a header the decoder refuses
  kOverCap,              // window or declared content size past the caps (checked before allocating)
  kCorrupt,              // the frame does not decode: damaged, truncated, or trailing bytes
  kWriteFailed,          // the result cannot be written
};

// Short English text for a result, for logs and tests.
const char* PatchResultText(PatchResult result);

// The name a patch for `name` is published under, given the CRC-32 of the copy it applies to:
// "<name>.<8 lowercase hex digits>.zst".
std::string PatchName(const std::string& name, std::uint32_t reference_crc32);

// Decodes patch with reference as prefix; the result replaces out. Output stops at the
// content cap (kOverCap), whether or not the frame declares its size.
PatchResult ApplyPatch(std::string_view reference, std::string_view patch, const PatchLimits& limits,
                       std::string& out);

// The same over files: reads reference_path and patch_path, never through a link at either
// (that one is unreadable), the reference only as a file of reference_owner, writes the result
// to result_path. On any result but kApplied, result_path does not exist afterwards.
PatchResult ApplyPatchFile(const std::string& reference_path, const std::string& patch_path,
                           const std::string& result_path, const PatchLimits& limits,
                           platform::FileOwner reference_owner = platform::FileOwner::kAnyone);

}  // namespace corvane::service
