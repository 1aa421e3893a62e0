#include "service/fleet/install_id.h"

#include "platform/filesystem.h"
#include "platform/random.h"

namespace corvane::service::fleet {
namespace {

constexpr std::string_view kAlphabet = "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789-_";

// The kept id's file is read whole; anything longer than an id is no id.
constexpr std::size_t kLargestIdFile = 64;

}  // namespace

std::string EncodeInstallId(const std::array<std::uint8_t, kInstallIdBytes>& bytes) {
  std::string text;
  text.reserve(kInstallIdLength);
  std::uint32_t bits = 0;
  int held = 0;
  for (const std::uint8_t byte : bytes) {
    bits = (bits << 8) | byte;
    held += 8;
    while (held >= 6) {
      held -= 6;
      text += kAlphabet[(bits >> held) & 0x3F];
    }
  }
  if (held > 0) text += kAlphabet[(bits << (6 - held)) & 0x3F];
  return text;
}

bool IsInstallId(std::string_view text) {
  if (text.size() != kInstallIdLength) return false;
  for (const char c : text) {
    if (kAlphabet.find(c) == std::string_view::npos) return false;
  }
  // 16 bytes leave 2 bits for the last character: its 4 low bits are zero.
  return (kAlphabet.find(text.back()) & 0x0F) == 0;
}

std::optional<std::string> ReadInstallId(const std::string& path) {
  std::optional<std::string> text = platform::ReadWholeFile(path, kLargestIdFile, platform::FileOwner::kLauncher);
  if (!text || !IsInstallId(*text)) return std::nullopt;
  return text;
}

std::optional<std::string> KeptInstallId(const std::string& path) {
  if (std::optional<std::string> kept = ReadInstallId(path)) return kept;
  std::array<std::uint8_t, kInstallIdBytes> bytes{};
  if (!platform::FillFromSystemRandom(bytes.data(), bytes.size())) return std::nullopt;
  const std::string id = EncodeInstallId(bytes);
  if (!platform::WriteFileReplacing(path, id)) return std::nullopt;
  return id;
}

}  // namespace corvane::service::fleet
