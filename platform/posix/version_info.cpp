// The version library's three operations, by reading the PE file's resource section.

#include "platform/version_info.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <limits>
#include <new>
#include <optional>
#include <vector>

#include "platform/pe_version_reader.h"

namespace corvane::platform {
namespace {

// Executables of this size or more are not read.
constexpr off_t kMaxImageSize = std::numeric_limits<std::int32_t>::max();

// The whole file, or nothing when it cannot be read.
std::optional<std::vector<std::uint8_t>> ReadImage(const char* path) {
  if (path == nullptr) return std::nullopt;
  // Never waits for a pipe's other end: anything but a regular file is refused below.
  int fd = ::open(path, O_RDONLY | O_NONBLOCK | O_CLOEXEC | O_NOCTTY);
  if (fd < 0) return std::nullopt;
  std::optional<std::vector<std::uint8_t>> image;
  struct stat info;
  if (::fstat(fd, &info) == 0 && S_ISREG(info.st_mode) && info.st_size < kMaxImageSize) {
    try {
      std::vector<std::uint8_t> bytes(static_cast<std::size_t>(info.st_size));
      std::size_t filled = 0;
      while (filled < bytes.size()) {
        ssize_t got = ::read(fd, bytes.data() + filled, bytes.size() - filled);
        if (got < 0 && errno == EINTR) continue;
        if (got <= 0) break;
        filled += static_cast<std::size_t>(got);
      }
      bytes.resize(filled);  // a file that shrank meanwhile is read as it now is
      image = std::move(bytes);
    } catch (const std::bad_alloc&) {
    }
  }
  ::close(fd);
  return image;
}

}  // namespace

std::uint32_t GetFileVersionInfoSizeA(const char* path, std::uint32_t* handle) {
  if (handle != nullptr) *handle = 0;
  std::optional<std::vector<std::uint8_t>> image = ReadImage(path);
  if (!image) return 0;
  std::optional<pe::Bytes> resource = pe::FindVersionResource(*image);
  return resource ? pe::VersionBlockSize(*resource) : 0;
}

bool GetFileVersionInfoA(const char* path, std::uint32_t /*handle*/, std::uint32_t size, void* buffer) {
  if (buffer == nullptr) return false;
  std::optional<std::vector<std::uint8_t>> image = ReadImage(path);
  if (!image) return false;
  std::optional<pe::Bytes> resource = pe::FindVersionResource(*image);
  return resource && pe::FillVersionBlock(*resource, static_cast<std::uint8_t*>(buffer), size);
}

bool VerQueryValueA(const void* block, const char* sub_block, void** value, std::uint32_t* length) {
  if (block == nullptr || sub_block == nullptr) return false;
  const void* found = nullptr;
  if (!pe::QueryVersionBlock(static_cast<const std::uint8_t*>(block), sub_block, &found, length)) return false;
  if (value != nullptr) *value = const_cast<void*>(found);
  return true;
}

}  // namespace corvane::platform
