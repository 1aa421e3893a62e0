// Reads the input twice: as a whole PE image, and as a bare VS_VERSIONINFO block, so that
// mutations reach the block walker without having to keep the PE headers intact.

#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <cstring>
#include <optional>
#include <vector>

#include "platform/pe_version_reader.h"

namespace {

namespace pe = corvane::platform::pe;

constexpr const char* kPaths[] = {
    "StringFileInfo\\041604E4\\FileVersion",
    "\\",
    "\\VarFileInfo\\Translation",
    "StringFileInfo",
    "\\\\StringFileInfo\\\\041604e4\\\\",
};

// Everything the single-byte query of a block can give must lie inside the buffer.
void QueryBlock(pe::Bytes resource) {
  const std::uint32_t size = pe::VersionBlockSize(resource);
  if (size == 0) return;
  std::vector<std::uint8_t> buffer(size);
  if (!pe::FillVersionBlock(resource, buffer.data(), buffer.size())) __builtin_trap();
  for (const char* path : kPaths) {
    const void* value = nullptr;
    std::uint32_t length = 0;
    if (!pe::QueryVersionBlock(buffer.data(), path, &value, &length)) continue;
    const auto* begin = static_cast<const std::uint8_t*>(value);
    if (begin < buffer.data() || begin + length > buffer.data() + buffer.size()) __builtin_trap();
    volatile std::size_t sink = std::strlen(static_cast<const char*>(value));
    (void)sink;
  }
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  // Exact-size copy: any read past the end is a heap overflow the sanitizer sees.
  const std::vector<std::uint8_t> input(data, data + size);
  const pe::Bytes bytes(input.data(), input.size());

  if (std::optional<pe::Bytes> resource = pe::FindVersionResource(bytes)) {
    if (resource->data() < bytes.data() || resource->data() + resource->size() > bytes.data() + bytes.size()) {
      __builtin_trap();
    }
    QueryBlock(*resource);
    (void)pe::LookupVersionText(bytes, kPaths[0]);
  }

  // The headers and resource section alone, as the POSIX version calls read a file: a compact
  // image of the headers it was made from and the section's bytes, read as safely as any.
  if (const std::optional<pe::ResourceSection> section = pe::FindResourceSection(bytes)) {
    if (section->headers_size > bytes.size()) __builtin_trap();
    const std::uint64_t in_input = section->raw_pointer < bytes.size() ? bytes.size() - section->raw_pointer : 0;
    const pe::Bytes raw = bytes.subspan(static_cast<std::size_t>(std::min<std::uint64_t>(section->raw_pointer, bytes.size())),
                                        static_cast<std::size_t>(std::min(section->raw_size, in_input)));
    const std::vector<std::uint8_t> compact = pe::CompactImage(bytes, *section, raw);
    if (compact.size() != section->headers_size + raw.size()) __builtin_trap();
    if (std::optional<pe::Bytes> resource = pe::FindVersionResource(compact)) QueryBlock(*resource);
  }

  QueryBlock(bytes);
  for (const char* path : kPaths) {
    if (std::optional<pe::VersionEntry> entry = pe::FindVersionEntry(bytes, path)) {
      if (entry->value_offset + entry->value_size > bytes.size()) __builtin_trap();
      (void)pe::Utf16ToCp1252(bytes.subspan(entry->value_offset, entry->value_size));
    }
  }
  return 0;
}
