// The commands of corvane-publish, apart from the process around them so tests can run them.
#pragma once

#include <cstdint>
#include <optional>
#include <ostream>
#include <string>
#include <string_view>
#include <vector>

namespace corvane::publish {

// The version item of an update reply: the text as it is, or between double quotes (inner
// quotes doubled) when it holds a blank (bytes 1-32) or a comma or begins with a double quote.
std::string QuoteReplyItem(std::string_view text);

// Why a version text cannot travel in a reply so that the launcher reads it back unchanged;
// nothing when it can.
std::optional<std::string> VersionTextProblem(std::string_view version);

// The update reply body: "#,<version>,$XXXXXXXX" and CR LF.
std::string UpdateReplyBody(std::string_view version, std::uint32_t crc);

// CRC-32 of a file's whole content, read in pieces; nothing when it cannot be read.
std::optional<std::uint32_t> ContentCrc32(const std::string& path);

// The base64 public key: the second line of the minisign public key file when key_or_file
// names one, otherwise the text itself.
std::string PublicKeyText(const std::string& key_or_file);

// Runs "corvane-publish <arguments>"; returns the process exit code (0 done, 1 failed,
// 2 bad usage).
int RunPublish(const std::vector<std::string>& arguments, std::ostream& out, std::ostream& err);

}  // namespace corvane::publish
