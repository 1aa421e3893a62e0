// SHA-256 digests of update files, as an authenticated update reply carries them: 64
// hexadecimal digits each, read in either case.
#pragma once

#include <array>
#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

namespace corvane::service {

inline constexpr std::size_t kSha256Bytes = 32;
using Sha256Digest = std::array<std::uint8_t, kSha256Bytes>;

// Exactly 64 hexadecimal digits of either case; nothing otherwise.
std::optional<Sha256Digest> ParseSha256Text(std::string_view text);
// Lower case, as sha256sum prints it.
std::string Sha256Text(const Sha256Digest& digest);

}  // namespace corvane::service
