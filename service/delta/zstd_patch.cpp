#include "service/delta/zstd_patch.h"

// The frame header reader and the window bounds are in the part of the interface that the
// library keeps stable only for a given version; Debian builds this with its own headers.
#define ZSTD_STATIC_LINKING_ONLY
#include <zstd.h>
#include <zstd_errors.h>

#include <algorithm>
#include <cstdio>
#include <functional>
#include <limits>
#include <memory>
#include <optional>
#include <vector>

#include "platform/errors.h"
#include "platform/filesystem.h"

namespace corvane::service {

namespace {

// Gives up to `capacity` bytes of the patch into `buffer`: the count (0 at the end), or nothing
// when the patch cannot be read.
using PatchSource = std::function<std::optional<std::size_t>(char* buffer, std::size_t capacity)>;
// Takes the next piece of the result; false when it cannot be kept.
using ResultSink = std::function<bool(const char* bytes, std::size_t length)>;

struct DCtxDeleter {
  void operator()(ZSTD_DCtx* context) const { ZSTD_freeDCtx(context); }
};

// The decoder's window limit as a power of two: the smallest one that holds the cap, so the
// decoder refuses anything the explicit header check would refuse beyond that power.
int WindowLogMax(std::uint64_t max_window_bytes) {
  const ZSTD_bounds bounds = ZSTD_dParam_getBounds(ZSTD_d_windowLogMax);
  int log = bounds.lowerBound;
  while (log < bounds.upperBound && (std::uint64_t{1} << log) < max_window_bytes) ++log;
  return log;
}

PatchResult FromDecoderError(std::size_t code) {
  switch (ZSTD_getErrorCode(code)) {
    case ZSTD_error_frameParameter_windowTooLarge:
      return PatchResult::kOverCap;
    case ZSTD_error_memory_allocation:
      return PatchResult::kOverCap;
    default:
      return PatchResult::kCorrupt;
  }
}

// The one frame of a patch, decoded with reference as prefix into sink. Exactly one zstd
// frame, nothing after it: a skippable frame, a second frame or trailing bytes are refused.
PatchResult Decode(std::string_view reference, const PatchSource& read_patch, const PatchLimits& limits,
                   const ResultSink& sink) {
  if (reference.size() > limits.max_window_bytes) return PatchResult::kReferenceUnreadable;

  // The frame header first, so that nothing is allocated for a frame past the caps.
  std::vector<char> input(std::max<std::size_t>(ZSTD_DStreamInSize(), ZSTD_FRAMEHEADERSIZE_MAX));
  std::size_t filled = 0;
  while (filled < ZSTD_FRAMEHEADERSIZE_MAX) {
    const std::optional<std::size_t> got = read_patch(input.data() + filled, ZSTD_FRAMEHEADERSIZE_MAX - filled);
    if (!got) return PatchResult::kPatchUnreadable;
    if (*got == 0) break;
    filled += *got;
  }
  if (filled == 0) return PatchResult::kNotAPatch;
  ZSTD_frameHeader header{};
  const std::size_t header_result = ZSTD_getFrameHeader(&header, input.data(), filled);
  if (ZSTD_isError(header_result)) return PatchResult::kNotAPatch;
  // Magic number right but the header cut short.
  if (header_result != 0) return filled >= 4 ? PatchResult::kCorrupt : PatchResult::kNotAPatch;
  if (header.frameType != ZSTD_frame) return PatchResult::kNotAPatch;
  if (header.windowSize > limits.max_window_bytes) return PatchResult::kOverCap;
  if (header.frameContentSize != ZSTD_CONTENTSIZE_UNKNOWN && header.frameContentSize > limits.max_content_bytes) {
    return PatchResult::kOverCap;
  }

  const std::unique_ptr<ZSTD_DCtx, DCtxDeleter> context(ZSTD_createDCtx());
  if (!context) return PatchResult::kOverCap;
  if (ZSTD_isError(ZSTD_DCtx_setParameter(context.get(), ZSTD_d_windowLogMax,
                                          WindowLogMax(limits.max_window_bytes)))) {
    return PatchResult::kNotAPatch;
  }
  if (!reference.empty() && ZSTD_isError(ZSTD_DCtx_refPrefix(context.get(), reference.data(), reference.size()))) {
    return PatchResult::kOverCap;
  }

  std::vector<char> output(ZSTD_DStreamOutSize());
  ZSTD_inBuffer in{input.data(), filled, 0};
  bool at_end = false;
  std::uint64_t produced = 0;
  for (;;) {
    if (in.pos == in.size && !at_end) {
      const std::optional<std::size_t> got = read_patch(input.data(), input.size());
      if (!got) return PatchResult::kPatchUnreadable;
      at_end = *got == 0;
      in = ZSTD_inBuffer{input.data(), *got, 0};
    }
    ZSTD_outBuffer out{output.data(), output.size(), 0};
    const std::size_t remaining = ZSTD_decompressStream(context.get(), &out, &in);
    if (ZSTD_isError(remaining)) return FromDecoderError(remaining);
    if (out.pos > limits.max_content_bytes - produced) return PatchResult::kOverCap;
    produced += out.pos;
    if (out.pos > 0 && !sink(output.data(), out.pos)) return PatchResult::kWriteFailed;
    if (remaining == 0) break;  // the frame is complete
    // Everything read, and the decoder had room left: the frame is cut short.
    if (at_end && in.pos == in.size && out.pos < out.size) return PatchResult::kCorrupt;
  }

  if (in.pos < in.size) return PatchResult::kCorrupt;
  char extra = 0;
  const std::optional<std::size_t> after = read_patch(&extra, 1);
  if (!after) return PatchResult::kPatchUnreadable;
  return *after == 0 ? PatchResult::kApplied : PatchResult::kCorrupt;
}

// The cap of a whole-file read: max_bytes, or all memory can hold when that is less.
std::size_t ReadCap(std::uint64_t max_bytes) {
  return static_cast<std::size_t>(std::min<std::uint64_t>(max_bytes, std::numeric_limits<std::size_t>::max()));
}

}  // namespace

const char* PatchResultText(PatchResult result) {
  switch (result) {
    case PatchResult::kApplied:
      return "patch applied";
    case PatchResult::kReferenceUnreadable:
      return "installed copy unreadable or past the window cap";
    case PatchResult::kPatchUnreadable:
      return "patch unreadable";
    case PatchResult::kNotAPatch:
      return "not a zstd patch";
    case PatchResult::kOverCap:
      return "patch past the caps";
    case PatchResult::kCorrupt:
      return "patch corrupt";
    case PatchResult::kWriteFailed:
      return "result not written";
  }
  return "unknown patch result";
}

std::string PatchName(const std::string& name, std::uint32_t reference_crc32) {
  char digits[9];
  std::snprintf(digits, sizeof digits, "%08x", static_cast<unsigned>(reference_crc32));
  return name + "." + digits + ".zst";
}

PatchResult ApplyPatch(std::string_view reference, std::string_view patch, const PatchLimits& limits,
                       std::string& out) {
  std::string result;
  std::size_t offset = 0;
  const PatchSource read_patch = [&](char* buffer, std::size_t capacity) -> std::optional<std::size_t> {
    const std::size_t count = std::min(capacity, patch.size() - offset);
    std::copy_n(patch.data() + offset, count, buffer);
    offset += count;
    return count;
  };
  const ResultSink keep = [&](const char* bytes, std::size_t length) {
    result.append(bytes, length);
    return true;
  };
  const PatchResult outcome = Decode(reference, read_patch, limits, keep);
  if (outcome == PatchResult::kApplied) out = std::move(result);
  return outcome;
}

PatchResult ApplyPatchFile(const std::string& reference_path, const std::string& patch_path,
                           const std::string& result_path, const PatchLimits& limits,
                           platform::FileOwner reference_owner) {
  // Whatever was at result_path belongs to an earlier attempt; it never outlives a failure.
  const auto fail = [&](PatchResult result) {
    platform::DeleteFile(result_path);
    return result;
  };
  // Neither is read through a link at its name: a reference or a patch that is one is unreadable.
  const std::optional<std::string> reference =
      platform::ReadWholeFile(reference_path, ReadCap(limits.max_window_bytes), reference_owner);
  if (!reference) return fail(PatchResult::kReferenceUnreadable);
  platform::File patch = platform::File::OpenForReading(patch_path);
  if (!patch.IsOpen()) return fail(PatchResult::kPatchUnreadable);
  const PatchSource read_patch = [&](char* buffer, std::size_t capacity) -> std::optional<std::size_t> {
    constexpr std::size_t kLargestRead = std::numeric_limits<std::uint32_t>::max();
    std::uint32_t got = 0;
    if (!patch.Read(buffer, static_cast<std::uint32_t>(std::min(capacity, kLargestRead)), got)) return std::nullopt;
    return got;
  };

  platform::File result;
  try {
    result = platform::File::CreateExclusive(result_path);
  } catch (const Exception&) {
    return fail(PatchResult::kWriteFailed);
  }
  const ResultSink write = [&](const char* bytes, std::size_t length) {
    try {
      result.WriteAll(bytes, length);
      return true;
    } catch (const Exception&) {
      return false;
    }
  };
  const PatchResult outcome = Decode(*reference, read_patch, limits, write);
  const bool closed = result.Close();
  if (outcome != PatchResult::kApplied) return fail(outcome);
  if (!closed) return fail(PatchResult::kWriteFailed);
  return PatchResult::kApplied;
}

}  // namespace corvane::service
