// `corvane-publish release`: one release laid out in a folder of its own in the publisher's
// site, SITE/releases/<folder>/, never changed once there: both files, their signatures,
// patches from the last releases, the update reply that names the folder and a manifest.
//
// The manifest is "key value" lines, a key and one blank before each value, in this order:
//   format 1
//   folder <the folder's name>
//   version <the FileVersion text, byte for byte to the line's end>
//   sequence <1 for the site's first release, one more than the highest before for each next>
//   published <seconds since 1970 when it was made>
//   signed <the signatures' timestamp>                       (with --sign only)
//   file <name> <size> <CRC-32, 8 hex digits> <SHA-256>      (each file of the folder but the
//                                                            manifest: files, signatures, patches,
//                                                            the reply)
//   patch <patch name> <file> <folder of the release it applies to>   (one for each patch)
// The sequence is the order of publication the next releases read to choose their patches.
#pragma once

#include <cstdint>
#include <optional>
#include <ostream>
#include <string>
#include <string_view>
#include <vector>

#include "service/reply_items.h"

namespace corvane::publish {

// The folder a version text is published in: each byte outside the folder alphabet (ASCII
// letters, digits, '.', '_' and '-') made '-'. The result may still be no folder's name (longer
// than 64 bytes, ".", ".."): the folder's name is checked with the launcher's own rule,
// service::fleet::IsReleaseFolder.
std::string FolderNameForVersion(std::string_view version);

// The update reply body of a release in a folder: "#,<version>,$XXXXXXXX,<SHA-256 of
// corvane.exe>,<SHA-256 of libmySQL.dll>,<folder>" and CR LF, the version quoted as
// UpdateReplyText quotes it, the digests in lower case.
std::string ReleaseReplyText(std::string_view version, std::uint32_t product_crc,
                             const service::UpdateFileDigests& digests, std::string_view folder);

// The value of the manifest's first `key` line; nothing when it has none.
std::optional<std::string> ManifestValue(std::string_view manifest, std::string_view key);

// Runs "corvane-publish release <arguments>" (the arguments after "release"); returns the exit
// code: 0 published, 1 refused or failed with nothing made visible, 2 bad usage.
int CommandRelease(const std::vector<std::string>& arguments, std::ostream& out, std::ostream& err);

}  // namespace corvane::publish
