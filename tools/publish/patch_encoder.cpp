#include "tools/publish/patch_encoder.h"

#include <zstd.h>

#include <algorithm>
#include <cstdint>
#include <memory>
#include <utility>

#include "platform/filesystem.h"
#include "tools/publish/publisher_files.h"

namespace corvane::publish {
namespace {

struct CCtxDeleter {
  void operator()(ZSTD_CCtx* context) const { ZSTD_freeCCtx(context); }
};

constexpr int kPatchLevel = 19;

// The largest release a patch is made from or to: a launcher's cap on a patch's window and
// result goes no higher (a 32-bit launcher could not hold more).
constexpr std::size_t kLargestRelease = std::size_t{1} << 31;

// Reads a release whole into bytes; the reason when it cannot.
std::optional<std::string> ReadRelease(const std::string& path, std::string& bytes) {
  platform::ReadFailure failure = platform::ReadFailure::kUnreadable;
  std::optional<std::string> read =
      platform::ReadWholeFile(ThroughLinks(path), kLargestRelease, platform::FileOwner::kAnyone, &failure);
  if (!read) {
    return path + (failure == platform::ReadFailure::kTooLarge ? ": larger than 2 GiB, more than a launcher patches"
                                                               : ": cannot be read");
  }
  bytes = std::move(*read);
  return std::nullopt;
}

// The window that covers a file of `size` bytes, as `zstd --patch-from` sizes it: one bit past
// the size's highest bit, within the bounds this library takes.
int WindowLogFor(std::size_t size) {
  const ZSTD_bounds bounds = ZSTD_cParam_getBounds(ZSTD_c_windowLog);
  int log = 0;
  while (log < 63 && (std::uint64_t{1} << log) <= size) ++log;
  return std::max(bounds.lowerBound, std::min(bounds.upperBound, log + 1));
}

}  // namespace

bool CanWritePatches() { return true; }

std::optional<std::string> WritePatch(const std::string& old_path, const std::string& new_path,
                                      const std::string& patch_path) {
  std::string old_bytes;
  std::string new_bytes;
  if (std::optional<std::string> problem = ReadRelease(old_path, old_bytes)) return problem;
  if (std::optional<std::string> problem = ReadRelease(new_path, new_bytes)) return problem;

  const std::unique_ptr<ZSTD_CCtx, CCtxDeleter> context(ZSTD_createCCtx());
  if (!context) return std::string("no memory for the zstd encoder");
  const std::pair<ZSTD_cParameter, int> settings[] = {
      {ZSTD_c_compressionLevel, kPatchLevel},
      {ZSTD_c_windowLog, WindowLogFor(std::max(old_bytes.size(), new_bytes.size()))},
      {ZSTD_c_enableLongDistanceMatching, 1},
      {ZSTD_c_contentSizeFlag, 1},
      {ZSTD_c_checksumFlag, 1},
  };
  for (const auto& [parameter, value] : settings) {
    const std::size_t result = ZSTD_CCtx_setParameter(context.get(), parameter, value);
    if (ZSTD_isError(result)) return std::string("zstd encoder setting refused: ") + ZSTD_getErrorName(result);
  }
  std::size_t result = ZSTD_CCtx_setPledgedSrcSize(context.get(), new_bytes.size());
  if (!ZSTD_isError(result)) result = ZSTD_CCtx_refPrefix(context.get(), old_bytes.data(), old_bytes.size());
  if (ZSTD_isError(result)) return std::string("zstd encoder refused the old file: ") + ZSTD_getErrorName(result);

  std::string patch(ZSTD_compressBound(new_bytes.size()), '\0');
  result = ZSTD_compress2(context.get(), patch.data(), patch.size(), new_bytes.data(), new_bytes.size());
  if (ZSTD_isError(result)) return std::string("zstd encoder failed: ") + ZSTD_getErrorName(result);
  patch.resize(result);

  if (!WriteWholeFile(patch_path, patch)) return patch_path + ": cannot be written";
  return std::nullopt;
}

}  // namespace corvane::publish
