#include "support/FuncoesAPI.h"

#include <cstdint>
#include <cstring>
#include <memory>

#include "platform/version_info.h"

namespace corvane::support {
namespace {

constexpr const char* kFileVersionPath = "StringFileInfo\\041604E4\\FileVersion";

}  // namespace

std::string GetFileVersionText(const std::string& path) {
  std::uint32_t unused_handle = 0;
  const std::uint32_t size = platform::GetFileVersionInfoSizeA(path.c_str(), &unused_handle);
  std::string result;
  if (size == 0) return result;

  // Zero-filled: when the read below fails, the root entry reads as empty and nothing is found.
  std::unique_ptr<std::uint8_t[]> buffer(new std::uint8_t[size]());
  platform::GetFileVersionInfoA(path.c_str(), 0, size, buffer.get());

  void* value = nullptr;
  std::uint32_t length = 0;
  if (platform::VerQueryValueA(buffer.get(), kFileVersionPath, &value, &length) && value != nullptr) {
    result.assign(static_cast<const char*>(value));
  }
  return result;
}

}  // namespace corvane::support
