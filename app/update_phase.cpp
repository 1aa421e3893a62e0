#include "app/update_phase.h"

#include <cstdint>
#include <string>

#include "platform/filesystem.h"
#include "service/conversions.h"
#include "service/reply_items.h"

namespace corvane::app {
namespace {

void DeleteIfExists(const std::string& path) {
  if (platform::FileExists(path)) platform::DeleteFile(path);
}

// Installs through a temporary file renamed over the installed one, so an interrupted copy
// never leaves a half-written product. The result is not examined: a file that cannot be
// installed (in use, disk full) stays staged and the installed one stays as it was.
void InstallVerified(PhaseContext& context, const std::string& staged, const std::string& installed) {
  context.process_messages();
  platform::InstallFileCopy(staged, installed);
}

bool ChecksumMatches(PhaseContext& context, const std::string& staged, std::uint32_t expected) {
  std::uint32_t checksum = 0;
  return context.services.FileCRC32(staged, checksum) && checksum == expected;
}

}  // namespace

void UpdatePhase(PhaseContext& context) {
  const Deployment& deployment = context.deployment;
  service::SplitReply(context.services.FetchServiceReply(kUpdateRequestTarget), context.reply_items);
  if (service::ReplyItem(context.reply_items, 0) != kReplyMarker) return;

  const std::string installed_product = deployment.InstalledFile(kProductFileName);
  const std::string staged_product = deployment.StagedFile(kProductFileName);
  if (platform::FileExists(staged_product) &&
      context.services.GetFileVersionText(installed_product) == service::ReplyItem(context.reply_items, 1)) {
    return;
  }

  const std::string staged_library = deployment.StagedFile(kLibraryFileName);
  DeleteIfExists(staged_library);
  context.services.FetchUpdateFile(kLibraryFileName, staged_library);
  if (ChecksumMatches(context, staged_library, deployment.library_crc32)) {
    InstallVerified(context, staged_library, deployment.InstalledFile(kLibraryFileName));
  }

  DeleteIfExists(staged_product);
  // Converted before the fetch: a reply whose checksum is no integer fails here, after the
  // library step and with the staged executable already gone.
  const std::int32_t expected_product_crc = service::TextToInteger(service::ReplyItem(context.reply_items, 2));
  context.services.FetchUpdateFile(kProductFileName, staged_product);
  if (ChecksumMatches(context, staged_product, static_cast<std::uint32_t>(expected_product_crc))) {
    InstallVerified(context, staged_product, installed_product);
  }
}

}  // namespace corvane::app
