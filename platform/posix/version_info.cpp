// The version library's three operations, by reading the PE file's headers and resource
// section, never the whole file.

#include "platform/version_info.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstdint>
#include <limits>
#include <optional>
#include <vector>

#include "platform/pe_version_reader.h"

namespace corvane::platform {
namespace {

// Executables of this size or more are not read.
constexpr off_t kMaxImageSize = std::numeric_limits<std::int32_t>::max();
// The headers are read from the file's first bytes, every one of them within these.
constexpr std::size_t kHeadersRead = 64 * 1024;
// A resource section larger than this is not read: the version resource is a few KB, and a
// section of icons and pictures a few MB.
constexpr std::uint64_t kMaxResourceSection = 32 * 1024 * 1024;

// Up to bytes.size() bytes from offset; bytes is cut to what the file held.
bool ReadAt(int fd, std::uint64_t offset, std::vector<std::uint8_t>& bytes) {
  std::size_t filled = 0;
  while (filled < bytes.size()) {
    const ssize_t got = ::pread(fd, bytes.data() + filled, bytes.size() - filled, static_cast<off_t>(offset + filled));
    if (got < 0 && errno == EINTR) continue;
    if (got < 0) return false;
    if (got == 0) break;
    filled += static_cast<std::size_t>(got);
  }
  bytes.resize(filled);  // a file that shrank meanwhile is read as it now is
  return true;
}

// The parts of the file its version resource can lie in, as a compact image (pe_version_reader.h):
// its headers and its resource section, whatever the file's size; nothing when they cannot be
// read. As the version library maps only what it needs, a large product costs no more memory
// than a small one.
std::optional<std::vector<std::uint8_t>> ReadVersionImage(const char* path) {
  if (path == nullptr) return std::nullopt;
  // Never waits for a pipe's other end: anything but a regular file is refused below.
  const int fd = ::open(path, O_RDONLY | O_NONBLOCK | O_CLOEXEC | O_NOCTTY);
  if (fd < 0) return std::nullopt;
  std::optional<std::vector<std::uint8_t>> image;
  struct stat info;
  if (::fstat(fd, &info) == 0 && S_ISREG(info.st_mode) && info.st_size < kMaxImageSize) {
    const auto size = static_cast<std::uint64_t>(info.st_size);
    std::vector<std::uint8_t> headers(static_cast<std::size_t>(std::min<std::uint64_t>(size, kHeadersRead)));
    std::optional<pe::ResourceSection> section;
    if (ReadAt(fd, 0, headers)) section = pe::FindResourceSection(headers);
    if (section) {
      const std::uint64_t in_file = section->raw_pointer < size ? size - section->raw_pointer : 0;
      const std::uint64_t raw_size = std::min(section->raw_size, in_file);
      std::vector<std::uint8_t> raw(static_cast<std::size_t>(std::min(raw_size, kMaxResourceSection)));
      if (raw_size <= kMaxResourceSection && ReadAt(fd, section->raw_pointer, raw)) {
        image = pe::CompactImage(headers, *section, raw);
      }
    }
  }
  ::close(fd);
  return image;
}

}  // namespace

std::uint32_t GetFileVersionInfoSizeA(const char* path, std::uint32_t* handle) {
  if (handle != nullptr) *handle = 0;
  std::optional<std::vector<std::uint8_t>> image = ReadVersionImage(path);
  if (!image) return 0;
  std::optional<pe::Bytes> resource = pe::FindVersionResource(*image);
  return resource ? pe::VersionBlockSize(*resource) : 0;
}

bool GetFileVersionInfoA(const char* path, std::uint32_t /*handle*/, std::uint32_t size, void* buffer) {
  if (buffer == nullptr) return false;
  std::optional<std::vector<std::uint8_t>> image = ReadVersionImage(path);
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
