/*
 * Implements the corvane-publish command line: RunPublish picks a command by its first argument
 * and hands it the rest. Each command defined here checks its argument count, does its work
 * through the service and platform code, writes results to out and problems to err, and returns an
 * exit status. The helpers after the unnamed namespace read keys, versions and CRC-32s and format
 * text for those commands. Nothing is shared between commands except constants, so they can be run
 * in any order.
 */
#include "tools/publish/publish_commands.h"

#include <cstdio>

#include "platform/filesystem.h"
#include "service/delta/zstd_patch.h"
#include "service/reply_items.h"
#include "service/http/http_response.h"
#include "service/signature/service_reply_signature.h"
#include "service/signature/file_sha256.h"
#include "service/signature/update_signature.h"
#include "support/CRC.h"
#include "support/FuncoesAPI.h"
#include "tools/publish/patch_encoder.h"
#include "tools/publish/publisher_files.h"
#include "tools/publish/release_command.h"

namespace corvane::publish {
namespace {

// The exit statuses: kBadUsage is for a command line that cannot be understood and comes with the
// usage text, while kFailed is for a well-formed request whose files or checks did not pass.
constexpr int kDone = 0;
constexpr int kFailed = 1;
constexpr int kBadUsage = 2;

constexpr const char* kUsage =
    "usage: corvane-publish reply PRODUCT.EXE [--sha256 LIBRARY.DLL]\n"
    "                                           print the update reply body for the executable; with\n"
    "                                           --sha256 also both files' SHA-256, for a service that\n"
    "                                           signs its replies\n"
    "       corvane-publish crc32 FILE...       print each file's CRC-32 (hex)\n"
    "       corvane-publish version FILE        print the executable's FileVersion text\n"
    "       corvane-publish verify FILE PUBLIC-KEY [INSTALLED.minisig]\n"
    "                                           check FILE.minisig as the launcher will; PUBLIC-KEY is\n"
    "                                           minisign.pub or its second line; INSTALLED.minisig is\n"
    "                                           the signature kept beside the installed copy\n"
    "       corvane-publish check-service-reply PUBLIC-KEY TARGET BODY-FILE SIGNATURE\n"
    "                                           check a service reply as the launcher will: TARGET is\n"
    "                                           the request target sent (with its n= nonce), BODY-FILE\n"
    "                                           the reply body, SIGNATURE the X-Corvane-Signature value\n"
    "       corvane-publish delta OLD NEW [-o PATCH]\n"
    "                                           write the patch from release OLD to NEW (default: its\n"
    "                                           published name beside NEW) and print that name\n"
    "       corvane-publish delta-check OLD PATCH NEW\n"
    "                                           apply PATCH to OLD as the launcher will and compare\n"
    "                                           the result's CRC-32 with NEW's\n"
    "       corvane-publish release NEW-DIR --site SITE [--name FOLDER] [--sign minisign.key\n"
    "                               [--public-key minisign.pub]] [--patches N] [--ftp]\n"
    "                                           publish NEW-DIR's corvane.exe and libmySQL.dll as the\n"
    "                                           folder SITE/releases/FOLDER (default: the FileVersion\n"
    "                                           text), never changed afterwards: the files, with --sign\n"
    "                                           their signatures, patches from the last N releases\n"
    "                                           (default 3), the reply naming the folder and a\n"
    "                                           manifest, each checked as the launcher will check it;\n"
    "                                           print what to upload, with --ftp below updates/\n";

// Used only in ReadVersion's message, to tell the publisher which version table was searched.
constexpr const char* kVersionTable = "StringFileInfo\\041604E4 (Portuguese (Brazil), code page 1252)";

int CommandReply(const std::vector<std::string>& arguments, std::ostream& out, std::ostream& err) {
  std::vector<std::string> files;
  std::string library_path;
  for (std::size_t i = 0; i < arguments.size(); ++i) {
    if (arguments[i] == "--sha256" && i + 1 < arguments.size() && library_path.empty()) {
      library_path = arguments[++i];
    } else {
      files.push_back(arguments[i]);
    }
  }
  if (files.size() != 1) {
    err << "corvane-publish: reply takes exactly one executable and optionally --sha256 LIBRARY.DLL\n" << kUsage;
    return kBadUsage;
  }
  const std::string& path = files[0];
  std::optional<std::string> version = ReadVersion(path, err);
  if (!version) return kFailed;
  // A version text can be present and still be unfit for a reply, so it is checked before anything
  // is printed. It goes through Printable because the text comes from the file.
  if (std::optional<std::string> problem = service::VersionTextProblem(*version)) {
    err << "corvane-publish: " << path << ": FileVersion \"" << Printable(*version) << "\" " << *problem << "\n";
    return kFailed;
  }
  std::optional<std::uint32_t> crc = ContentCrc32(path);
  if (!crc) {
    err << "corvane-publish: " << path << ": cannot be read\n";
    return kFailed;
  }
  // Without a library the reply carries just the version and CRC-32; the digests are computed only
  // when both can be given.
  if (library_path.empty()) {
    out << UpdateReplyBody(*version, *crc);
    return kDone;
  }
  const std::optional<service::Sha256Digest> product_digest = service::FileSha256(path);
  const std::optional<service::Sha256Digest> library_digest = service::FileSha256(library_path);
  if (!product_digest || !library_digest) {
    // Names the file that failed; when neither could be read, the executable is the one named.
    err << "corvane-publish: " << (product_digest ? library_path : path) << ": cannot be read\n";
    return kFailed;
  }
  out << service::UpdateReplyText({*version, "$" + Hex8(*crc)}, {*product_digest, *library_digest});
  return kDone;
}

// One unreadable file does not stop the run: the others are still printed, and the status stays
// kFailed whatever follows.
int CommandCrc32(const std::vector<std::string>& files, std::ostream& out, std::ostream& err) {
  if (files.empty()) {
    err << "corvane-publish: crc32 needs at least one file\n" << kUsage;
    return kBadUsage;
  }
  int status = kDone;
  std::optional<std::uint32_t> last;
  for (const std::string& path : files) {
    last = ContentCrc32(path);
    if (!last) {
      err << "corvane-publish: " << path << ": cannot be read\n";
      status = kFailed;
      continue;
    }
    out << Hex8(*last) << "  " << path << "\n";
  }
  // The assignment line appears only when exactly one file was asked for and read, since with
  // several there would be no telling which CRC-32 it should hold. A CRC-32 of 0x1A2B gives
  // CORVANE_LIBRARY_CRC32=0x00001A2B.
  if (files.size() == 1 && last) out << "CORVANE_LIBRARY_CRC32=0x" << Hex8(*last) << "\n";
  return status;
}

int CommandVersion(const std::vector<std::string>& files, std::ostream& out, std::ostream& err) {
  if (files.size() != 1) {
    err << "corvane-publish: version takes exactly one file\n" << kUsage;
    return kBadUsage;
  }
  // ReadVersion has already written the reason to err, so a failure needs no further message here.
  std::optional<std::string> version = ReadVersion(files[0], err);
  if (!version) return kFailed;
  out << *version << "\n";
  return kDone;
}

// Takes both separators, so a Windows path also works on a Linux host: "out/rel\corvane.exe" gives
// "corvane.exe". A path that ends in a separator gives an empty name.
std::string BaseName(const std::string& path) {
  const std::size_t slash = path.find_last_of("/\\");
  return slash == std::string::npos ? path : path.substr(slash + 1);
}

int CommandVerify(const std::vector<std::string>& arguments, std::ostream& out, std::ostream& err) {
  if (arguments.size() != 2 && arguments.size() != 3) {
    err << "corvane-publish: verify takes a file, a public key and optionally the installed copy's signature\n"
        << kUsage;
    return kBadUsage;
  }
  const std::string& path = arguments[0];
  const std::string signature_path = path + ".minisig";
  const std::string public_key = PublicKeyText(arguments[1]);
  // An empty third argument is treated the same as none at all.
  const std::string installed_signature = arguments.size() == 3 ? arguments[2] : std::string();
  // A signature path given by the caller must exist; a mistyped one is reported here rather than
  // passed on to the check.
  if (!installed_signature.empty() && !platform::FileExists(installed_signature)) {
    err << "corvane-publish: " << installed_signature << ": no such file\n";
    return kFailed;
  }
  service::SignatureFacts facts;
  // The name handed to the check is taken from the path as typed, not from what ThroughLinks
  // returns for it.
  const service::SignatureCheck check =
      service::CheckUpdateSignature(ThroughLinks(path), ThroughLinks(signature_path), public_key, BaseName(path),
                                    ThroughLinks(installed_signature), &facts);
  if (check != service::SignatureCheck::kValid) {
    err << "corvane-publish: " << signature_path << ": " << service::SignatureCheckText(check) << "\n";
    // The comment is shown on failure too, as a hint to what was signed. At this point it is
    // unproven text from the signature file, hence the escaping of control characters.
    if (!facts.trusted_comment.empty()) err << "  trusted comment: " << Printable(facts.trusted_comment) << "\n";
    return kFailed;
  }
  out << path << ": " << service::SignatureCheckText(check) << " (" << facts.algorithm << ", key id "
      << facts.key_id << ")\n"
      << "trusted comment: " << Printable(facts.trusted_comment) << "\n";
  return kDone;
}

int CommandCheckServiceReply(const std::vector<std::string>& arguments, std::ostream& out, std::ostream& err) {
  if (arguments.size() != 4) {
    err << "corvane-publish: check-service-reply takes a public key, the request target, the body file and the "
           "X-Corvane-Signature value\n"
        << kUsage;
    return kBadUsage;
  }
  const std::string& target = arguments[1];
  const std::string& body_path = arguments[2];
  const std::optional<service::minisign::PublicKey> key =
      service::minisign::ParsePublicKey(PublicKeyText(arguments[0]));
  if (!key) {
    err << "corvane-publish: " << arguments[0] << ": no minisign public key\n";
    return kFailed;
  }
  // The body is read with the HTTP reply's own length limit, so a file longer than a reply may be
  // is refused before any signature work.
  const std::optional<std::string> body = platform::ReadWholeFile(body_path, service::http::kMaxBodyLength);
  if (!body) {
    err << "corvane-publish: " << body_path << ": cannot be read, or longer than a reply may be\n";
    return kFailed;
  }
  // The signature value is parsed first. If it yields no proof, the parser's refusal stands as the
  // result and the body is not checked against the key.
  const service::ServiceProofReading reading = service::ReadServiceSignatureValue(arguments[3]);
  const service::ServiceReplyCheck check =
      reading.proof ? service::CheckServiceReply(*key, target, *body, *reading.proof) : reading.refusal;
  if (check != service::ServiceReplyCheck::kValid) {
    err << "corvane-publish: " << body_path << ": " << service::ServiceReplyCheckText(check);
    if (check == service::ServiceReplyCheck::kKeyIdMismatch) {
      err << " (key id " << service::minisign::KeyIdFullText(reading.proof->key_id) << ", expected "
          << service::minisign::KeyIdFullText(key->key_id) << ")";
    }
    err << "\n";
    return kFailed;
  }
  // The target is printed with the result because the check was made for that one request target.
  out << body_path << ": " << service::ServiceReplyCheckText(check) << " (key id "
      << service::minisign::KeyIdFullText(key->key_id) << ", target " << Printable(target) << ")\n";
  return kDone;
}

// Keeps the trailing separator so a file name can be appended directly: "rel/new.exe" gives
// "rel/". A bare file name gives an empty string, which leaves the appended name relative to the
// current folder.
std::string FolderOf(const std::string& path) {
  const std::size_t slash = path.find_last_of("/\\");
  return slash == std::string::npos ? std::string() : path.substr(0, slash + 1);
}

// When -o is repeated the last value wins, and a final -o without a value is counted as a file and
// so fails the count check.
int CommandDelta(const std::vector<std::string>& arguments, std::ostream& out, std::ostream& err) {
  std::vector<std::string> files;
  std::string patch_path;
  for (std::size_t i = 0; i < arguments.size(); ++i) {
    if (arguments[i] == "-o" && i + 1 < arguments.size()) {
      patch_path = arguments[++i];
    } else {
      files.push_back(arguments[i]);
    }
  }
  if (files.size() != 2) {
    err << "corvane-publish: delta takes the old release, the new one and optionally -o PATCH\n" << kUsage;
    return kBadUsage;
  }
  const std::string& old_path = files[0];
  const std::string& new_path = files[1];
  const std::optional<std::uint32_t> old_crc = ContentCrc32(old_path);
  if (!old_crc) {
    err << "corvane-publish: " << old_path << ": cannot be read\n";
    return kFailed;
  }
  // The published name is built from the new file's name and the old file's CRC-32, so patches to
  // one release from different older ones are told apart by what they start from.
  const std::string name = service::PatchName(BaseName(new_path), *old_crc);
  if (patch_path.empty()) patch_path = FolderOf(new_path) + name;
  if (const std::optional<std::string> problem = WritePatch(old_path, new_path, patch_path)) {
    err << "corvane-publish: " << *problem << "\n";
    return kFailed;
  }
  // This prints the published name even when -o wrote the patch elsewhere, so a script can use the
  // line to name the upload.
  out << name << "\n";
  return kDone;
}

int CommandDeltaCheck(const std::vector<std::string>& arguments, std::ostream& out, std::ostream& err) {
  if (arguments.size() != 3) {
    err << "corvane-publish: delta-check takes the old release, the patch and the new release\n" << kUsage;
    return kBadUsage;
  }
  const std::string& old_path = arguments[0];
  const std::string& patch_path = arguments[1];
  const std::string& new_path = arguments[2];
  const std::optional<std::uint32_t> old_crc = ContentCrc32(old_path);
  // Both CRC-32s are taken before the patch is applied, so an unreadable release is reported
  // without creating a result file.
  const std::optional<std::uint32_t> new_crc = ContentCrc32(new_path);
  if (!old_crc || !new_crc) {
    err << "corvane-publish: " << (old_crc ? new_path : old_path) << ": cannot be read\n";
    return kFailed;
  }
  // The result is written beside the patch, so that folder must be writable and have room for a
  // whole release.
  const std::string result_path = patch_path + ".result";
  const service::PatchResult applied =
      service::ApplyPatchFile(ThroughLinks(old_path), ThroughLinks(patch_path), result_path, kPatchCheckLimits);
  if (applied != service::PatchResult::kApplied) {
    err << "corvane-publish: " << patch_path << ": " << service::PatchResultText(applied) << "\n";
    return kFailed;
  }
  const std::optional<std::uint32_t> result_crc = ContentCrc32(result_path);
  // Deleted before the comparison, so the mismatch return below passes through the clean-up as
  // well.
  platform::DeleteFile(result_path);
  if (!result_crc || *result_crc != *new_crc) {
    err << "corvane-publish: " << patch_path << ": the result's CRC-32 " << (result_crc ? Hex8(*result_crc) : "?")
        << " is not " << new_path << "'s " << Hex8(*new_crc) << "\n";
    return kFailed;
  }
  const std::string expected_name = service::PatchName(BaseName(new_path), *old_crc);
  out << patch_path << ": applies to " << old_path << " (CRC-32 " << Hex8(*old_crc) << ") and gives " << new_path
      << " (CRC-32 " << Hex8(*new_crc) << ")\n";
  // A different file name is not a failure: the patch itself has been proven, so the command only
  // tells what to call it and still returns kDone.
  if (BaseName(patch_path) != expected_name) out << "publish it as " << expected_name << "\n";
  return kDone;
}

}  // namespace

// An existing file wins over reading the argument as the key itself. A file that cannot be read,
// or is too large, becomes an empty string, so callers see it as a key that does not parse.
std::string PublicKeyText(const std::string& key_or_file) {
  if (!platform::FileExists(key_or_file)) return key_or_file;
  // Far above any minisign public key file; a larger one gives no key.
  constexpr std::size_t kKeyFileLimit = 16384;
  return KeyFileKeyLine(platform::ReadWholeFile(ThroughLinks(key_or_file), kKeyFileLimit).value_or(""));
}

std::string KeyFileKeyLine(const std::string& text) {
  const std::size_t first_end = text.find('\n');  // the untrusted comment's
  if (first_end == std::string::npos) return std::string();
  // For "c\nKEY\r\n" the breaks are at 1 and 6, so 4 characters from index 2 give "KEY\r", and the
  // next step drops the carriage return. Without a second line break, find gives npos; the count
  // stays huge and substr stops at the end of the text.
  std::string line = text.substr(first_end + 1, text.find('\n', first_end + 1) - (first_end + 1));
  if (!line.empty() && line.back() == '\r') line.pop_back();
  return line;
}

std::string Hex8(std::uint32_t value) {
  // Eight digits and the terminating zero. The padding keeps the width fixed: 255 gives
  // "000000FF".
  char text[9];
  std::snprintf(text, sizeof text, "%08X", static_cast<unsigned>(value));
  return text;
}

// Keeps control characters in file or argument text from acting on the terminal: an escape byte,
// 27, is shown as \x1B. Bytes from 128 up pass unchanged, so UTF-8 text stays readable.
// Backslashes are not doubled, so the output is for reading and cannot be turned back reliably.
std::string Printable(std::string_view text) {
  std::string shown;
  for (char c : text) {
    // Where char is signed, bytes from 128 up would be negative and count as below 32 without this
    // cast.
    const auto byte = static_cast<unsigned char>(c);
    if (byte < 32 || byte == 127) {
      char escaped[5];
      std::snprintf(escaped, sizeof escaped, "\\x%02X", byte);
      shown += escaped;
    } else {
      shown += c;
    }
  }
  return shown;
}

// Writes its own message to err for both failures, so a caller only has to return. An empty
// version text counts as a failure, and a returned version is never empty.
std::optional<std::string> ReadVersion(const std::string& path, std::ostream& err) {
  if (!platform::FileExists(path)) {
    err << "corvane-publish: " << path << ": no such file\n";
    return std::nullopt;
  }
  std::string version = support::GetFileVersionText(path);
  if (version.empty()) {
    err << "corvane-publish: " << path << ": no FileVersion text in the version resource table " << kVersionTable
        << "; the launcher would read an empty version\n";
    return std::nullopt;
  }
  return version;
}

std::string UpdateReplyBody(std::string_view version, std::uint32_t crc) {
  // The dollar sign stands before the eight hex digits, as in "$000000FF"; CommandReply builds the
  // same form when it adds digests.
  return service::UpdateReplyText({std::string(version), "$" + Hex8(crc)});
}

// Reads in chunks of 1 MiB, so a large release is never held in memory whole. A read error
// part-way gives nullopt instead of the CRC-32 of the part already read.
std::optional<std::uint32_t> ContentCrc32(const std::string& path) {
  platform::File file = platform::File::OpenForReading(ThroughLinks(path));
  if (!file.IsOpen()) return std::nullopt;
  std::vector<char> chunk(1 << 20);
  // The register starts as all ones and is inverted at the end, as the usual CRC-32 requires. An
  // empty file therefore gives 0. The register must be carried from chunk to chunk without
  // inverting it in between.
  std::uint32_t reg = 0xFFFFFFFFu;
  for (;;) {
    std::uint32_t got = 0;
    if (!file.Read(chunk.data(), static_cast<std::uint32_t>(chunk.size()), got)) return std::nullopt;
    if (got == 0) return ~reg;
    reg = support::UpdateCRC32(reg, chunk.data(), got);
  }
}

const char* UsageText() { return kUsage; }

int RunPublish(const std::vector<std::string>& arguments, std::ostream& out, std::ostream& err) {
  if (arguments.empty()) {
    err << kUsage;
    return kBadUsage;
  }
  const std::string& command = arguments[0];
  // The empty case has returned above, so begin() + 1 is at most end(); a command without
  // arguments gets an empty list.
  const std::vector<std::string> files(arguments.begin() + 1, arguments.end());
  if (command == "reply") return CommandReply(files, out, err);
  if (command == "crc32") return CommandCrc32(files, out, err);
  if (command == "version") return CommandVersion(files, out, err);
  if (command == "verify") return CommandVerify(files, out, err);
  if (command == "check-service-reply") return CommandCheckServiceReply(files, out, err);
  if (command == "delta") return CommandDelta(files, out, err);
  if (command == "delta-check") return CommandDeltaCheck(files, out, err);
  if (command == "release") return CommandRelease(files, out, err);
  // Help that was asked for goes to out with status 0, while the usage text after a mistake goes
  // to err with kBadUsage.
  if (command == "-h" || command == "--help" || command == "help") {
    out << kUsage;
    return kDone;
  }
  err << "corvane-publish: unknown command \"" << command << "\"\n" << kUsage;
  return kBadUsage;
}

}  // namespace corvane::publish
