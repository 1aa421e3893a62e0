// A launcher built with CORVANE_FLEET: the update request names the PC by its install id, made
// at the first start and kept in the install folder; the update files come from the release
// folder the reply names; and each start's update phase is watched and, once it has ended,
// reported to the update web service.
#include "app/fleet_report.h"

#include <algorithm>
#include <ctime>
#include <memory>
#include <new>
#include <optional>
#include <vector>

#include "app/authenticated_service.h"
#include "app/file_transport.h"
#include "app/update_phase.h"
#include "app/update_steps.h"
#include "platform/deadline.h"
#include "platform/errors.h"
#include "platform/filesystem.h"
#include "service/fleet/install_id.h"
#include "service/fleet/kept_reports.h"
#include "service/fleet/release_folder.h"
#include "service/http/http_client.h"
#include "service/reply_items.h"
#include "support/CRC.h"

namespace corvane::app {
namespace {

using service::fleet::FileRoute;
using service::fleet::StartReport;
using service::fleet::StartResult;
using service::fleet::StartStage;

bool StartsWith(const std::string& text, const std::string& prefix) { return text.rfind(prefix, 0) == 0; }
bool EndsWith(const std::string& text, const std::string& suffix) {
  return text.size() >= suffix.size() && text.compare(text.size() - suffix.size(), suffix.size(), suffix) == 0;
}

// What a file's staged bytes come to, as the launcher's own file; 0 when there is none.
std::int64_t StagedSize(const std::string& path) {
  const platform::File file = platform::File::OpenForReading(path, platform::FileOwner::kLauncher);
  return file.IsOpen() ? std::max<std::int64_t>(file.Size(), 0) : 0;
}

// How the fetches of one of the two files went.
struct FileWatch {
  bool patch_arrived = false;  // its patch came whole (whether or not it then held)
  bool whole_fetched = false;  // the file itself was asked for
  bool resumed = false;        // the last time it was asked for, it went on from staged bytes

  bool Fetched() const { return patch_arrived || whole_fetched; }
  FileRoute Route() const {
    if (!whole_fetched) return FileRoute::kPatch;
    if (resumed) return FileRoute::kResumed;
    return patch_arrived ? FileRoute::kPatchFallback : FileRoute::kWhole;
  }
};

// The phase's service calls, served as the window (or a test) serves them and watched for the
// report: which file each fetch is for (its name, its patch's, its signature's), how it came,
// what it brought, and whether the phase's failure came out of it.
class WatchedServices : public UpdateServices {
 public:
  explicit WatchedServices(UpdateServices& served) : served_(served) {}

  service::ServiceReply FetchServiceReply(const std::string& target, platform::Deadline* budget) override {
    service_request_failed_ = true;
    service::ServiceReply reply = served_.FetchServiceReply(target, budget);
    service_request_failed_ = false;
    return reply;
  }

  bool FetchUpdateFile(const std::string& remote_name, const std::string& staged_path,
                       const service::FileFetch& fetch) override {
    const bool library = StartsWith(remote_name, kLibraryFileName);
    FileWatch& file = library ? library_ : product_;
    const bool whole = remote_name == (library ? kLibraryFileName : kProductFileName);
    const bool signature = EndsWith(remote_name, kSignatureSuffix);
    last_fetch_ = library ? StartStage::kLibrary : StartStage::kProduct;
    if (whole) file.whole_fetched = true;
    const std::int64_t before = StagedSize(staged_path);
    bool resumed = false;
    last_fetch_failed_ = true;
    try {
      resumed = served_.FetchUpdateFile(remote_name, staged_path, fetch);
    } catch (...) {
      // What the failed fetch left staged came in this start, but for what it went on from.
      bytes_ += static_cast<std::uint64_t>(std::max<std::int64_t>(StagedSize(staged_path) - before, 0));
      throw;
    }
    last_fetch_failed_ = false;
    const std::int64_t after = StagedSize(staged_path);
    bytes_ += static_cast<std::uint64_t>(std::max<std::int64_t>(resumed ? after - before : after, 0));
    if (whole) file.resumed = resumed;
    if (!whole && !signature) file.patch_arrived = true;
    return resumed;
  }

  std::string GetFileVersionText(const std::string& path) override { return served_.GetFileVersionText(path); }

  const FileWatch& Library() const { return library_; }
  const FileWatch& Product() const { return product_; }
  std::uint64_t Bytes() const { return bytes_; }

  std::vector<FileRoute> Routes() const {
    std::vector<FileRoute> routes;
    for (const FileWatch* file : {&library_, &product_}) {
      if (file->Fetched()) routes.push_back(file->Route());
    }
    return routes;
  }

  // Where the phase stopped for failure: in the fetch that raised it; in the service request or
  // over its reply, before any file was asked for; else in the step of the file its failure
  // names (a signature that does not hold, the product's checksum that does not convert) or of
  // the last file asked for.
  StartStage FailedStage(const std::exception_ptr& failure) const {
    if (last_fetch_ && last_fetch_failed_) return *last_fetch_;
    try {
      std::rethrow_exception(failure);
    } catch (const EConvertError&) {
      return StartStage::kProduct;
    } catch (const ESignatureError& signature) {
      return StartsWith(signature.what(), kProductFileName) ? StartStage::kProduct : StartStage::kLibrary;
    } catch (const EServiceReplyError&) {
      return StartStage::kService;
    } catch (...) {
    }
    if (last_fetch_) return *last_fetch_;
    return service_request_failed_ ? StartStage::kService : StartStage::kLibrary;
  }

 private:
  UpdateServices& served_;
  FileWatch library_;
  FileWatch product_;
  std::uint64_t bytes_ = 0;
  std::optional<StartStage> last_fetch_;
  bool last_fetch_failed_ = false;
  bool service_request_failed_ = false;
};

// The phase's service calls with each update file (its patch and signature too) fetched from
// the release folder the reply in items names, "<folder>/<name>" under the update server's
// folder; as named when the reply names none.
class ReleaseFolderServices : public UpdateServices {
 public:
  ReleaseFolderServices(UpdateServices& served, const components::TMemo& items) : served_(served), items_(items) {}

  service::ServiceReply FetchServiceReply(const std::string& target, platform::Deadline* budget) override {
    return served_.FetchServiceReply(target, budget);
  }
  bool FetchUpdateFile(const std::string& remote_name, const std::string& staged_path,
                       const service::FileFetch& fetch) override {
    const std::string folder = service::fleet::ReadReleaseFolder(items_).folder;
    return served_.FetchUpdateFile(folder.empty() ? remote_name : folder + "/" + remote_name, staged_path, fetch);
  }
  std::string GetFileVersionText(const std::string& path) override { return served_.GetFileVersionText(path); }

 private:
  UpdateServices& served_;
  const components::TMemo& items_;
};

// Why a file that was fetched is not the installed one now: its staged copy's CRC-32 ("crc") or
// SHA-256 ("sha256") is not the one expected, or the installing copy did not take ("copy").
std::optional<std::string> WhyLeftOut(const Deployment& deployment, const std::string& name,
                                      const ExpectedFile& expected) {
  std::uint32_t checksum = 0;
  if (!support::FileCRC32(deployment.StagedFile(name), checksum, platform::FileOwner::kLauncher) ||
      checksum != expected.crc32) {
    return "crc";
  }
  if (expected.sha256) {
    platform::File staged =
        platform::File::OpenExistingShared(deployment.StagedFile(name), platform::FileOwner::kLauncher);
    if (!FileDigestMatches(staged, *expected.sha256)) return "sha256";
  }
  if (!support::FileCRC32(deployment.InstalledFile(name), checksum, platform::FileOwner::kOneName) ||
      checksum != expected.crc32) {
    return "copy";
  }
  return std::nullopt;
}

// The outcome of a phase that ended without failure: current when no file was asked for,
// partial when one of them was left out (the first, library first), updated otherwise.
void SettleOutcome(const PhaseContext& context, const WatchedServices& watched, StartReport& report) {
  if (!watched.Library().Fetched() && !watched.Product().Fetched()) {
    report.result = StartResult::kCurrent;
    return;
  }
  const Deployment& deployment = context.deployment;
  std::optional<service::UpdateFileDigests> digests;
  std::optional<ExpectedFile> product;
  try {
    digests = RequiredFileDigests(context);
    if (const std::optional<service::UpdateReply> reply = service::ReadUpdateReply(context.reply_items)) {
      product = ExpectedProduct(*reply, digests);
    }
  } catch (const Exception&) {
    // Cannot be, after a phase that fetched without failure; then the product counts as left out.
  }
  const struct {
    const FileWatch& watch;
    StartStage stage;
    const char* name;
    std::optional<ExpectedFile> expected;
  } files[] = {{watched.Library(), StartStage::kLibrary, kLibraryFileName, ExpectedLibrary(deployment, digests)},
               {watched.Product(), StartStage::kProduct, kProductFileName, product}};
  for (const auto& file : files) {
    if (!file.watch.Fetched()) continue;
    const std::optional<std::string> why =
        file.expected ? WhyLeftOut(deployment, file.name, *file.expected) : std::optional<std::string>("reply");
    if (why) {
      report.result = StartResult::kPartial;
      report.stage = file.stage;
      report.code = *why;
      return;
    }
  }
  report.result = StartResult::kUpdated;
}

// Whether the service took a report: 204. A report it read and refused for good (400, 413)
// counts as taken too, since no later start could get it taken; any other answer, or none,
// leaves it to be kept.
bool Taken(const ReportPost& post, const std::string& body) {
  try {
    const int status = post(body);
    return status == 204 || status == 400 || status == 413;
  } catch (...) {
    return false;
  }
}

// Every report of this start goes to the service within kReportTime all together, by the way
// its requests go (through the files' proxy in a launcher that fetches them over HTTP).
ReportPost PostToService(const Deployment& deployment) {
  auto http = std::make_shared<service::TIdHTTP>(
      service::HttpLimits{.connect = std::min<std::chrono::milliseconds>(deployment.limits.connect, kReportTime),
                          .request = kReportTime});
  http->Host = deployment.service_host;
  http->Port = deployment.service_port;
  RouteServiceRequests(deployment, *http);
  auto time = std::make_shared<platform::Deadline>(kReportTime);
  return [http, time](const std::string& body) {
    return http->Post(kReportRequestTarget, "application/x-www-form-urlencoded", body, time.get());
  };
}

}  // namespace

std::optional<service::UpdateReply> OfferedUpdateReply(const components::TMemo& items) {
  if (!service::fleet::ReadReleaseFolder(items).valid) return std::nullopt;
  return service::ReadUpdateReply(items);
}

std::optional<service::UpdateReply> FetchUpdateReply(PhaseContext& context, platform::Deadline& budget) {
  service::SplitReply(FetchServiceReply(context, UpdateRequestTarget(context.deployment), &budget),
                      context.reply_items);
  return OfferedUpdateReply(context.reply_items);
}

std::string UpdateRequestTarget(const Deployment& deployment) {
  const std::optional<std::string> id = service::fleet::KeptInstallId(deployment.InstalledFile(kInstallIdFileName));
  // The id's alphabet needs no percent-encoding in a query.
  return id ? std::string(kUpdateRequestTarget) + "&i=" + *id : std::string(kUpdateRequestTarget);
}

std::string FailureCode(const std::exception_ptr& failure, bool budget_spent) {
  try {
    std::rethrow_exception(failure);
  } catch (const ESocketError& socket) {
    switch (socket.Code()) {
      case 10060:
        return budget_spent ? "budget" : "timeout";
      case 10061:
        return "refused";
      case 10054:
        return "reset";
      case 11001:
        return "host";
      default:
        return "socket-" + std::to_string(socket.Code());
    }
  } catch (const EReadTimeout&) {
    return budget_spent ? "budget" : "timeout";
  } catch (const EConnClosedGracefully&) {
    return "cut";
  } catch (const EProtocolError& protocol) {
    switch (protocol.Code()) {
      case 404:
      case 550:
        return "absent";
      case 407:
        return "proxy-auth";
      case 530:
        return "login";
      default:
        return "status-" + std::to_string(protocol.Code());
    }
  } catch (const EInvalidOperation&) {
    // The progress bar's maximum of a file the source does not hold.
    return "absent";
  } catch (const EFileCreateError&) {
    return "disk";
  } catch (const EFileError&) {
    return "disk";
  } catch (const ESignatureError&) {
    return "signature";
  } catch (const EServiceReplyError&) {
    return "reply";
  } catch (const EConvertError&) {
    return "reply";
  } catch (const EMaxLineLength&) {
    return "cap";
  } catch (const Exception& other) {
    // The fetch's and the service client's own texts for data over its cap.
    const std::string text = other.what();
    for (const char* over : {"Data longer than", "Reply head longer than", "Reply body longer than"}) {
      if (StartsWith(text, over)) return "cap";
    }
    return "other";
  } catch (const std::bad_alloc&) {
    return "memory";
  } catch (...) {
    return "other";
  }
}

ObservedStart ObserveUpdatePhase(PhaseContext& context) {
  const Deployment& deployment = context.deployment;
  ObservedStart start;
  StartReport& report = start.report;
  report.from = context.services.GetFileVersionText(deployment.InstalledFile(kProductFileName));
  ReleaseFolderServices from_the_release(context.services, context.reply_items);
  WatchedServices watched(from_the_release);
  PhaseContext watched_context{watched,         context.reply_items,       deployment,
                               context.effects, context.local_clock,       context.regional_settings,
                               context.process_messages};
  const auto began = std::chrono::steady_clock::now();
  try {
    UpdatePhase(watched_context);
  } catch (...) {
    start.failure = std::current_exception();
  }
  const auto took = std::chrono::duration_cast<std::chrono::milliseconds>(std::chrono::steady_clock::now() - began);
  report.ms = static_cast<std::uint64_t>(std::max<std::int64_t>(took.count(), 0));
  if (const std::optional<service::UpdateReply> reply = OfferedUpdateReply(context.reply_items)) {
    report.to = reply->version;
  }
  report.bytes = watched.Bytes();
  report.routes = watched.Routes();
  if (start.failure) {
    report.result = StartResult::kFailed;
    report.stage = watched.FailedStage(start.failure);
    report.code = FailureCode(start.failure, took >= deployment.limits.update_phase_budget);
  } else {
    SettleOutcome(context, watched, report);
  }
  return start;
}

void SendReports(const Deployment& deployment, const StartReport& report, std::int64_t now, const ReportPost& post) {
  const platform::HeldFolder staging(deployment.StagingDir());
  const service::fleet::KeptReports kept(deployment.StagingDir(), deployment.path_separator);
  const std::string fields = service::fleet::ReportFields(report);
  if (!Taken(post, service::fleet::ReportBody(fields, 0))) {
    kept.Keep({kept.NextSequence(), now, fields});
    return;
  }
  const std::vector<service::fleet::KeptReport> late = kept.Read();
  for (std::size_t i = 0; i < late.size() && i < kMostLateReports; ++i) {
    const service::fleet::KeptReport& earlier = late[i];
    const std::uint64_t age = now > earlier.at ? static_cast<std::uint64_t>(now - earlier.at) : 0;
    if (!Taken(post, service::fleet::ReportBody(earlier.fields, age))) return;
    kept.Forget(earlier);
  }
}

void ReportedUpdatePhase(PhaseContext& context) {
  ObservedStart start = ObserveUpdatePhase(context);
  try {
    if (const std::optional<std::string> id = service::fleet::ReadInstallId(
            context.deployment.InstalledFile(kInstallIdFileName))) {
      start.report.install_id = *id;
      SendReports(context.deployment, start.report, static_cast<std::int64_t>(std::time(nullptr)),
                  PostToService(context.deployment));
    }
  } catch (...) {
    // A report that cannot be made changes nothing of the start.
  }
  if (start.failure) std::rethrow_exception(start.failure);
}

}  // namespace corvane::app
