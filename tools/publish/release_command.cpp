#include "tools/publish/release_command.h"

#include <algorithm>
#include <ctime>
#include <filesystem>
#include <set>
#include <sstream>
#include <system_error>
#include <utility>

#include "platform/filesystem.h"
#include "platform/process.h"
#include "service/delta/zstd_patch.h"
#include "service/fleet/release_folder.h"
#include "service/reply_items.h"
#include "service/signature/file_sha256.h"
#include "service/signature/minisign_format.h"
#include "service/signature/update_signature.h"
#include "tools/publish/minisign_signer.h"
#include "tools/publish/patch_encoder.h"
#include "tools/publish/publish_commands.h"
#include "tools/publish/publisher_files.h"

namespace corvane::publish {
namespace {

namespace fs = std::filesystem;

constexpr int kDone = 0;
constexpr int kFailed = 1;
constexpr int kBadUsage = 2;

constexpr const char* kReleaseFiles[] = {"corvane.exe", "libmySQL.dll"};
constexpr const char* kReleasesFolder = "releases";
constexpr const char* kManifestName = "manifest";
constexpr const char* kReplyName = "reply";
constexpr const char* kSignatureSuffix = ".minisig";
constexpr std::size_t kDefaultPatchReleases = 3;
// Far above any manifest this writes.
constexpr std::size_t kManifestLimit = 1 << 16;
// A release is in progress under a name of this form. '~' is outside the folder alphabet, so
// no published folder is ever named so, and a later run that finds one left by a run that was
// cut takes it for no release.
constexpr const char* kWorkPrefix = ".publishing~";

struct Options {
  std::string new_dir;
  std::string site;
  std::optional<std::string> name;
  std::string secret_key;
  std::string public_key;
  std::size_t patch_releases = kDefaultPatchReleases;
  bool ftp = false;
};

// A release already in the site: a folder of a folder's name with a manifest whose sequence reads.
struct EarlierRelease {
  std::string folder;
  std::string path;
  std::uint64_t sequence = 0;
};

// One file the new folder holds, in the order it is to be uploaded.
struct MadeFile {
  std::string name;
  std::uint64_t size = 0;
  std::uint32_t crc = 0;
  service::Sha256Digest sha256{};
};

struct MadePatch {
  std::string name;
  std::string file;
  std::string from_folder;
};

// The folder alphabet is the launcher's: a byte that is a folder's name by itself, or '.'.
bool InFolderAlphabet(char c) { return c == '.' || service::fleet::IsReleaseFolder(std::string_view(&c, 1)); }

std::optional<std::uint64_t> ReadNumber(std::string_view text) {
  if (text.empty() || text.size() > 18) return std::nullopt;
  std::uint64_t value = 0;
  for (char c : text) {
    if (c < '0' || c > '9') return std::nullopt;
    value = value * 10 + static_cast<std::uint64_t>(c - '0');
  }
  return value;
}

// The options, or the reason they are bad usage.
std::optional<std::string> ParseOptions(const std::vector<std::string>& arguments, Options& options) {
  std::set<std::string> seen;
  std::vector<std::string> positional;
  for (std::size_t i = 0; i < arguments.size(); ++i) {
    const std::string& argument = arguments[i];
    if (argument.rfind("--", 0) != 0) {
      positional.push_back(argument);
      continue;
    }
    if (!seen.insert(argument).second) return argument + " given twice";
    if (argument == "--ftp") {
      options.ftp = true;
      continue;
    }
    const bool takes_value = argument == "--site" || argument == "--name" || argument == "--sign" ||
                             argument == "--public-key" || argument == "--patches";
    if (!takes_value) return "unknown option " + argument;
    if (i + 1 >= arguments.size()) return argument + " needs a value";
    const std::string& value = arguments[++i];
    if (argument == "--site") options.site = value;
    if (argument == "--name") options.name = value;
    if (argument == "--sign") options.secret_key = value;
    if (argument == "--public-key") options.public_key = value;
    if (argument == "--patches") {
      const std::optional<std::uint64_t> count = ReadNumber(value);
      if (!count || *count > 1000) return "--patches takes a number of releases from 0 to 1000";
      options.patch_releases = static_cast<std::size_t>(*count);
    }
  }
  if (positional.size() != 1) return "release takes exactly one folder with the new files";
  if (options.site.empty()) return "release needs --site SITE";
  if (!options.public_key.empty() && options.secret_key.empty()) return "--public-key goes with --sign";
  options.new_dir = positional[0];
  return std::nullopt;
}

std::string Join(const std::string& folder, const std::string& name) { return (fs::path(folder) / name).string(); }

std::optional<service::Sha256Digest> Sha256Of(const std::string& path) {
  return service::FileSha256(ThroughLinks(path));
}

// The releases already published in releases_dir, the latest first. Entries that are no
// folder's name (a run's work folder among them), links, and folders without a manifest that
// names their sequence are no releases.
std::vector<EarlierRelease> EarlierReleases(const std::string& releases_dir, std::ostream& err) {
  std::vector<EarlierRelease> found;
  std::error_code unreadable;
  for (const fs::directory_entry& entry : fs::directory_iterator(releases_dir, unreadable)) {
    const std::string name = entry.path().filename().string();
    std::error_code ignored;
    if (!service::fleet::IsReleaseFolder(name) || entry.is_symlink(ignored) || !entry.is_directory(ignored)) continue;
    const std::string path = entry.path().string();
    const std::optional<std::string> manifest = platform::ReadWholeFile(Join(path, kManifestName), kManifestLimit);
    const std::optional<std::string> sequence = manifest ? ManifestValue(*manifest, "sequence") : std::nullopt;
    const std::optional<std::uint64_t> number = sequence ? ReadNumber(*sequence) : std::nullopt;
    if (!number) {
      err << "corvane-publish: note: " << path << " has no manifest with its sequence: not taken for a release\n";
      continue;
    }
    found.push_back({name, path, *number});
  }
  std::sort(found.begin(), found.end(), [](const EarlierRelease& a, const EarlierRelease& b) {
    return a.sequence != b.sequence ? a.sequence > b.sequence : a.folder < b.folder;
  });
  return found;
}

// The timestamp of a signature file's trusted comment, when it has one.
std::optional<std::uint64_t> SignatureTimestamp(const std::string& path) {
  const std::optional<std::string> bytes = platform::ReadWholeFile(path, service::minisign::kSignatureFileLimit);
  const auto signature = bytes ? service::minisign::ParseSignatureFile(*bytes) : std::nullopt;
  const auto comment = signature ? service::minisign::ParseTrustedComment(signature->trusted_comment) : std::nullopt;
  if (!comment) return std::nullopt;
  return comment->timestamp;
}

// The folder a run works in until it is published, removed unless it was.
class WorkFolder {
 public:
  explicit WorkFolder(std::string path) : path_(std::move(path)) {}
  ~WorkFolder() {
    if (!published_) {
      std::error_code ignored;
      fs::remove_all(path_, ignored);
    }
  }
  WorkFolder(const WorkFolder&) = delete;
  WorkFolder& operator=(const WorkFolder&) = delete;
  const std::string& path() const { return path_; }
  std::string operator/(const std::string& name) const { return Join(path_, name); }
  void Published() { published_ = true; }

 private:
  std::string path_;
  bool published_ = false;
};

class ReleaseRun {
 public:
  ReleaseRun(Options options, std::ostream& out, std::ostream& err)
      : options_(std::move(options)), out_(out), err_(err) {}

  int Run();

 private:
  int Fail(const std::string& message) {
    err_ << "corvane-publish: " << message << "\n";
    return kFailed;
  }
  void Note(const std::string& message) { err_ << "corvane-publish: note: " << message << "\n"; }

  bool Record(const WorkFolder& work, const std::string& name);
  std::optional<std::string> Sign(const WorkFolder& work, const std::vector<EarlierRelease>& earlier);
  std::optional<std::string> MakePatches(const WorkFolder& work, const std::vector<EarlierRelease>& earlier);
  std::string Manifest(std::uint64_t sequence) const;
  void PrintUploads(const std::string& published) const;

  Options options_;
  std::ostream& out_;
  std::ostream& err_;
  std::string version_;
  std::string folder_;
  std::string reply_;
  std::optional<std::uint64_t> signed_at_;
  std::vector<MadeFile> made_;
  std::vector<MadePatch> patches_;
};

bool ReleaseRun::Record(const WorkFolder& work, const std::string& name) {
  const std::string path = work / name;
  const std::optional<std::uint32_t> crc = ContentCrc32(path);
  const std::optional<service::Sha256Digest> sha256 = Sha256Of(path);
  std::error_code unsized;
  const std::uintmax_t size = fs::file_size(path, unsized);
  if (!crc || !sha256 || unsized) return false;
  made_.push_back({name, size, *crc, *sha256});
  return true;
}

const MadeFile* FindMade(const std::vector<MadeFile>& made, const std::string& name) {
  for (const MadeFile& file : made) {
    if (file.name == name) return &file;
  }
  return nullptr;
}

// Signs both files with a timestamp no older than any signature already in the site (so that
// a launcher which installed any earlier release takes this one, a rollback's older files
// included), then checks each signature as the launcher will, also against the signature each
// of the earlier releases kept beside an installed copy.
std::optional<std::string> ReleaseRun::Sign(const WorkFolder& work, const std::vector<EarlierRelease>& earlier) {
  MinisignSecretKey key;
  if (std::optional<std::string> problem = key.Read(options_.secret_key)) return problem;
  const std::string public_key = options_.public_key.empty() ? key.PublicKeyText() : PublicKeyText(options_.public_key);

  const auto now = static_cast<std::uint64_t>(std::max<std::time_t>(std::time(nullptr), 0));
  std::uint64_t timestamp = now;
  std::string newest_folder;
  for (const EarlierRelease& release : earlier) {
    for (const char* name : kReleaseFiles) {
      const std::optional<std::uint64_t> kept =
          SignatureTimestamp(Join(release.path, name + std::string(kSignatureSuffix)));
      if (kept && *kept > timestamp) {
        timestamp = *kept;
        newest_folder = release.folder;
      }
    }
  }
  if (timestamp != now) {
    Note("signed with the timestamp " + std::to_string(timestamp) + " of release " + newest_folder +
         ", ahead of this machine's clock (" + std::to_string(now) +
         "), so that launchers which installed it take "
         "this one");
  }
  for (const char* name : kReleaseFiles) {
    const std::string signature = work / (name + std::string(kSignatureSuffix));
    if (std::optional<std::string> problem = key.SignFile(work / name, name, timestamp, signature)) return problem;
  }
  for (const char* name : kReleaseFiles) {
    const std::string signature = work / (name + std::string(kSignatureSuffix));
    std::vector<std::string> installed = {std::string()};
    for (const EarlierRelease& release : earlier) {
      installed.push_back(Join(release.path, name + std::string(kSignatureSuffix)));
    }
    for (const std::string& kept : installed) {
      if (!kept.empty() && !platform::FileExists(kept)) continue;
      const service::SignatureCheck check =
          service::CheckUpdateSignature(work / name, signature, public_key, name, kept);
      if (check != service::SignatureCheck::kValid) {
        return std::string(name) + kSignatureSuffix + ": " + service::SignatureCheckText(check) +
               (kept.empty() ? std::string() : " (against " + kept + ")");
      }
    }
  }
  signed_at_ = timestamp;
  return std::nullopt;
}

// For each of the last releases and each file whose copy there differs from the new one: the
// patch from that copy, kept only when smaller than the file, and only once it turned that copy
// into the new file through the launcher's own reader.
std::optional<std::string> ReleaseRun::MakePatches(const WorkFolder& work, const std::vector<EarlierRelease>& earlier) {
  const std::size_t count = std::min(options_.patch_releases, earlier.size());
  if (count == 0) return std::nullopt;
  if (!CanWritePatches()) {
    Note("this build has no zstd encoder and makes no patches: publish patches with the Linux corvane-publish");
    return std::nullopt;
  }
  std::set<std::string> names;
  for (std::size_t i = 0; i < count; ++i) {
    const EarlierRelease& release = earlier[i];
    for (const char* name : kReleaseFiles) {
      const MadeFile* made = FindMade(made_, name);
      const std::string old_copy = ThroughLinks(Join(release.path, name));
      const std::optional<std::uint32_t> old_crc = ContentCrc32(old_copy);
      if (!old_crc) {
        Note(Join(release.path, name) + " cannot be read: no patch from release " + release.folder);
        continue;
      }
      if (Sha256Of(old_copy) == made->sha256) continue;
      const std::string patch_name = service::PatchName(name, *old_crc);
      if (!names.insert(patch_name).second) continue;  // the same copy in another release
      const std::string patch = work / patch_name;
      if (std::optional<std::string> problem = WritePatch(old_copy, work / name, patch)) return problem;
      std::error_code unsized;
      const std::uintmax_t size = fs::file_size(patch, unsized);
      if (unsized || size >= made->size) {
        platform::DeleteFile(patch);
        Note(patch_name + " (from release " + release.folder + ") left out: not smaller than " + name);
        continue;
      }
      const std::string result = work / (patch_name + ".result");
      const service::PatchResult applied = service::ApplyPatchFile(old_copy, patch, result, kPatchCheckLimits);
      const std::optional<std::uint32_t> result_crc =
          applied == service::PatchResult::kApplied ? ContentCrc32(result) : std::nullopt;
      platform::DeleteIfExists(result);
      if (applied != service::PatchResult::kApplied) return patch_name + ": " + service::PatchResultText(applied);
      if (!result_crc || *result_crc != made->crc) {
        return patch_name + ": its result's CRC-32 " + (result_crc ? Hex8(*result_crc) : "?") + " is not " + name +
               "'s " + Hex8(made->crc);
      }
      patches_.push_back({patch_name, name, release.folder});
    }
  }
  return std::nullopt;
}

std::string ReleaseRun::Manifest(std::uint64_t sequence) const {
  const auto now = static_cast<std::uint64_t>(std::max<std::time_t>(std::time(nullptr), 0));
  std::string text = "format 1\nfolder " + folder_ + "\nversion " + version_ + "\nsequence " +
                     std::to_string(sequence) + "\npublished " + std::to_string(now) + "\n";
  if (signed_at_) text += "signed " + std::to_string(*signed_at_) + "\n";
  for (const MadeFile& file : made_) {
    text += "file " + file.name + " " + std::to_string(file.size) + " " + Hex8(file.crc) + " " +
            service::Sha256Text(file.sha256) + "\n";
  }
  for (const MadePatch& patch : patches_)
    text += "patch " + patch.name + " " + patch.file + " " + patch.from_folder + "\n";
  return text;
}

void ReleaseRun::PrintUploads(const std::string& published) const {
  const std::string prefix = (options_.ftp ? "updates/" : "") + folder_ + "/";
  out_ << "published " << published << " (version " << Printable(version_) << ")\n"
       << (options_.ftp ? "upload in this order into the FTP server's folder:\n"
                        : "upload in this order below the file base URL:\n");
  for (const MadeFile& file : made_) {
    if (file.name != kReplyName) out_ << "  " << prefix << file.name << "\n";
  }
  out_ << "  " << prefix << kManifestName << "\n"
       << "then the update reply, " << Join(published, kReplyName) << ", to the update web service:\n  "
       << Printable(reply_.substr(0, reply_.size() - 2)) << "\n";
}

int ReleaseRun::Run() {
  for (const char* name : kReleaseFiles) {
    if (!platform::FileExists(ThroughLinks(Join(options_.new_dir, name)))) {
      return Fail(Join(options_.new_dir, name) + ": no such file");
    }
  }
  const std::string product = ThroughLinks(Join(options_.new_dir, kReleaseFiles[0]));
  std::optional<std::string> version = ReadVersion(product, err_);
  if (!version) return kFailed;
  if (std::optional<std::string> problem = service::VersionTextProblem(*version)) {
    return Fail(product + ": FileVersion \"" + Printable(*version) + "\" " + *problem);
  }
  version_ = *version;

  folder_ = options_.name ? *options_.name : FolderNameForVersion(version_);
  if (!service::fleet::IsReleaseFolder(folder_)) {
    return Fail((options_.name ? "--name \"" : "the folder for version \"") + Printable(folder_) +
                "\" is no release folder's name: 1 to " + std::to_string(service::fleet::kLongestReleaseFolder) +
                " ASCII letters, digits, '.', '_' and '-', and neither "
                "\".\" nor \"..\"" +
                (options_.name ? "" : "; name one with --name"));
  }

  const std::string releases = Join(options_.site, kReleasesFolder);
  std::error_code uncreated;
  fs::create_directories(releases, uncreated);
  if (uncreated || !fs::is_directory(releases)) return Fail(releases + ": cannot be made a folder");
  const std::string published = Join(releases, folder_);
  std::error_code ignored;
  if (fs::exists(fs::symlink_status(published, ignored))) {
    return Fail(published +
                " is already published, and a published folder is never changed: publish under "
                "another --name");
  }
  const std::vector<EarlierRelease> earlier = EarlierReleases(releases, err_);
  const std::uint64_t sequence = earlier.empty() ? 1 : earlier.front().sequence + 1;

  WorkFolder work(Join(releases, kWorkPrefix + folder_ + "~" + std::to_string(platform::CurrentProcessId())));
  fs::remove_all(work.path(), ignored);  // a cut run's of this process id, never a published one
  if (!fs::create_directory(work.path(), uncreated) || uncreated) return Fail(work.path() + ": cannot be made");
  for (const char* name : kReleaseFiles) {
    std::error_code uncopied;
    fs::copy_file(ThroughLinks(Join(options_.new_dir, name)), work / name, uncopied);
    if (uncopied || !Record(work, name)) return Fail(Join(options_.new_dir, name) + ": cannot be copied");
  }
  std::ostringstream unread;
  if (ReadVersion(work / kReleaseFiles[0], unread) != version_) return Fail(product + ": changed while it was copied");
  if (!options_.secret_key.empty()) {
    if (std::optional<std::string> problem = Sign(work, earlier)) return Fail(*problem);
    for (const char* name : kReleaseFiles) {
      if (!Record(work, name + std::string(kSignatureSuffix))) return Fail(std::string(name) + ": signature unread");
    }
  }
  if (std::optional<std::string> problem = MakePatches(work, earlier)) return Fail(*problem);
  for (const MadePatch& patch : patches_) {
    if (!Record(work, patch.name)) return Fail(patch.name + ": cannot be read back");
  }
  const MadeFile& product_file = *FindMade(made_, kReleaseFiles[0]);
  reply_ = ReleaseReplyText(version_, product_file.crc,
                            {product_file.sha256, FindMade(made_, kReleaseFiles[1])->sha256}, folder_);
  if (!WriteWholeFile(work / kReplyName, reply_) || !Record(work, kReplyName))
    return Fail("the reply cannot be written");
  if (!WriteWholeFile(work / kManifestName, Manifest(sequence))) return Fail("the manifest cannot be written");

  if (!platform::RenameWithoutReplacing(work.path(), published)) {
    return Fail(published + ": the release cannot be given its name (published meanwhile by another run?)");
  }
  work.Published();
  PrintUploads(published);
  return kDone;
}

}  // namespace

std::string FolderNameForVersion(std::string_view version) {
  std::string folder;
  for (char c : version) folder += InFolderAlphabet(c) ? c : '-';
  return folder;
}

std::string ReleaseReplyText(std::string_view version, std::uint32_t product_crc,
                             const service::UpdateFileDigests& digests, std::string_view folder) {
  std::string body = service::UpdateReplyText({std::string(version), "$" + Hex8(product_crc)}, digests);
  body.resize(body.size() - 2);  // its CR LF, which now follows the folder
  return body + "," + service::QuoteReplyItem(folder) + "\r\n";
}

std::optional<std::string> ManifestValue(std::string_view manifest, std::string_view key) {
  std::size_t start = 0;
  while (start < manifest.size()) {
    std::size_t end = manifest.find('\n', start);
    if (end == std::string_view::npos) end = manifest.size();
    const std::string_view line = manifest.substr(start, end - start);
    if (line.size() > key.size() && line.substr(0, key.size()) == key && line[key.size()] == ' ') {
      return std::string(line.substr(key.size() + 1));
    }
    start = end + 1;
  }
  return std::nullopt;
}

int CommandRelease(const std::vector<std::string>& arguments, std::ostream& out, std::ostream& err) {
  Options options;
  if (std::optional<std::string> problem = ParseOptions(arguments, options)) {
    err << "corvane-publish: " << *problem << "\n" << UsageText();
    return kBadUsage;
  }
  return ReleaseRun(std::move(options), out, err).Run();
}

}  // namespace corvane::publish
