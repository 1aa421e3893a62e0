// The commands of corvane-publish, apart from the process around them so tests can run them.
#pragma once

#include <cstdint>
#include <optional>
#include <ostream>
#include <string>
#include <string_view>
#include <vector>

#include "service/delta/zstd_patch.h"

namespace corvane::publish {

// The update reply body: "#,<version>,$XXXXXXXX" and CR LF, the version quoted as it must be.
std::string UpdateReplyBody(std::string_view version, std::uint32_t crc);

// CRC-32 of a file's whole content, read in pieces; nothing when it cannot be read.
std::optional<std::uint32_t> ContentCrc32(const std::string& path);

// The base64 public key: the second line of the minisign public key file when key_or_file
// names one, otherwise the text itself.
std::string PublicKeyText(const std::string& key_or_file);

// The second line of a minisign key file's text (the key's base64), without its line end;
// empty when there is none.
std::string KeyFileKeyLine(const std::string& text);

// Eight upper-case hexadecimal digits.
std::string Hex8(std::uint32_t value);

// Text with its control bytes shown as \xNN, for messages.
std::string Printable(std::string_view text);

// The FileVersion text as the launcher reads it; nothing, with a message on err naming the
// file and why, when there is none.
std::optional<std::string> ReadVersion(const std::string& path, std::ostream& err);

// What corvane-publish applies a patch with: a window and a result as large as a 32-bit
// launcher could hold. The launcher's own caps are its build settings.
inline constexpr service::PatchLimits kPatchCheckLimits{std::uint64_t{1} << 31, std::uint64_t{1} << 31};

// The usage text every command prints on bad usage.
const char* UsageText();

// Runs "corvane-publish <arguments>"; returns the process exit code (0 done, 1 failed,
// 2 bad usage).
int RunPublish(const std::vector<std::string>& arguments, std::ostream& out, std::ostream& err);

}  // namespace corvane::publish
