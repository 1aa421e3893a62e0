// The install id a launcher with fleet reports names its PC by: 16 bytes from the system's
// cryptographic random source, written as base64url without padding (22 characters). It names
// nothing personal: no user, machine or network name goes into it.
#pragma once

#include <array>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

namespace corvane::service::fleet {

inline constexpr std::size_t kInstallIdBytes = 16;
inline constexpr std::size_t kInstallIdLength = 22;

// The base64url text (RFC 4648 section 5) of bytes, without padding.
std::string EncodeInstallId(const std::array<std::uint8_t, kInstallIdBytes>& bytes);

// Whether text is an install id as EncodeInstallId writes one: 22 characters of the base64url
// alphabet, the last of which carries the final 2 bits and 4 zero bits (A, Q, g or w).
bool IsInstallId(std::string_view text);

// The id kept at path: the launcher's own regular file (platform::FileOwner::kLauncher) holding
// exactly an install id. Nothing for anything else there.
std::optional<std::string> ReadInstallId(const std::string& path);

// The id kept at path, or a new one kept there in place of whatever stood at the name (a link
// or another file is replaced, never written through): written to a file made new beside it,
// then renamed over it. Nothing when no new id could be drawn or kept, so that a PC whose
// folder cannot be written is never counted as a new one at every start.
std::optional<std::string> KeptInstallId(const std::string& path);

}  // namespace corvane::service::fleet
