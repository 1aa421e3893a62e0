// The commands of corvane-publish, apart from the process around them so tests can run them.
#pragma once

#include <cstdint>
#include <optional>
#include <ostream>
#include <string>
#include <string_view>
#include <vector>

namespace corvane::publish {

// The update reply body: "#,<version>,$XXXXXXXX" and CR LF, the version quoted as it must be.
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
