/*
 * Finds the version resource in the bytes of a Windows executable and reads its entries. PeImage
 * checks the headers and turns memory addresses into file ranges; FindVersionResource uses it to
 * walk the type, name and language levels of the resource directory, and ParseNode reads the entry
 * tree inside the block found. Texts are looked up in a buffer of two halves, which
 * FillVersionBlock lays out and QueryVersionBlock reads: the block as stored, then its texts in
 * code page 1252 at half their offsets. FindResourceSection and CompactImage serve a caller that
 * holds just the headers and one section.
 */
#include "platform/pe_version_reader.h"

#include <algorithm>
#include <array>
#include <cstring>
#include <vector>

#include "platform/ascii.h"

namespace corvane::platform::pe {
namespace {

constexpr std::uint32_t kResourceTypeVersion = 16;  // RT_VERSION
constexpr std::uint32_t kVersionResourceName = 1;   // VS_VERSION_INFO
// The system's resource lookup tries the neutral language first, then the user's and the
// system's languages, then US English, then whatever comes first. There are no user or system
// languages to go by here.
constexpr std::uint32_t kLanguageNeutral = 0;
constexpr std::uint32_t kLanguageEnglishUs = 0x0409;
// In an entry's name field this bit marks a string name instead of an id; in its target field it
// marks a further directory instead of a data entry.
constexpr std::uint32_t kHighBit = 0x80000000u;
constexpr std::size_t kResourceDirectorySize = 16;
constexpr std::size_t kResourceEntrySize = 8;
constexpr std::size_t kSectionHeaderSize = 40;
constexpr std::size_t kEntryHeaderSize = 6;  // wLength, wValueLength, wType
constexpr std::uint16_t kOptionalMagicPe32 = 0x10B;
constexpr std::uint16_t kOptionalMagicPe32Plus = 0x20B;
constexpr std::uint32_t kResourceDirectoryIndex = 2;

// Bounds-checked little-endian reads. Offsets are 64-bit so that sums of two 32-bit fields
// taken from the file never wrap.
bool Read16(Bytes bytes, std::uint64_t offset, std::uint16_t& out) {
  // The offset is compared first, so that the subtraction cannot wrap below zero.
  if (offset > bytes.size() || bytes.size() - offset < 2) return false;
  out = static_cast<std::uint16_t>(bytes[offset] | (bytes[offset + 1] << 8));
  return true;
}

bool Read32(Bytes bytes, std::uint64_t offset, std::uint32_t& out) {
  if (offset > bytes.size() || bytes.size() - offset < 4) return false;
  out = static_cast<std::uint32_t>(bytes[offset]) | (static_cast<std::uint32_t>(bytes[offset + 1]) << 8) |
        (static_cast<std::uint32_t>(bytes[offset + 2]) << 16) |
        (static_cast<std::uint32_t>(bytes[offset + 3]) << 24);
  return true;
}

// Reads without a bounds check: the caller must know that both bytes at offset exist.
std::uint16_t Unit(Bytes bytes, std::size_t offset) {
  return static_cast<std::uint16_t>(bytes[offset] | (bytes[offset + 1] << 8));
}

// Rounds up to a multiple of four: 5 gives 8, and 8 stays 8.
constexpr std::size_t Align4(std::size_t offset) { return (offset + 3) & ~static_cast<std::size_t>(3); }

// Where a section lies in memory (the virtual fields) and where its bytes lie in the file (the raw
// fields).
struct Section {
  std::uint32_t virtual_address;
  std::uint32_t virtual_size;
  std::uint32_t raw_size;
  std::uint32_t raw_pointer;
};

// Holds a view of the bytes, not a copy, so they must outlive it. The accessors and Map mean
// something only after ParseHeaders has returned true.
class PeImage {
 public:
  explicit PeImage(Bytes image) : image_(image) {}

  // Follows the offset at 0x3C to the PE signature, then the COFF header and the optional header
  // 20 bytes after its start. An image without resources fails too, so success implies a nonzero
  // resource_rva_.
  bool ParseHeaders() {
    std::uint16_t magic;
    std::uint32_t pe_offset;
    if (!Read16(image_, 0, magic) || magic != 0x5A4D) return false;  // "MZ"
    if (!Read32(image_, 0x3C, pe_offset)) return false;
    std::uint32_t signature;
    if (!Read32(image_, pe_offset, signature) || signature != 0x00004550) return false;  // "PE\0\0"
    const std::uint64_t coff = std::uint64_t{pe_offset} + 4;
    std::uint16_t section_count, optional_size;
    if (!Read16(image_, coff + 2, section_count) || !Read16(image_, coff + 16, optional_size)) return false;
    const std::uint64_t optional = coff + 20;

    std::uint16_t optional_magic;
    if (!Read16(image_, optional, optional_magic)) return false;
    // Both count from the start of the optional header. PE32+ has wider address and size fields
    // before them, which moves each 16 bytes further on.
    std::uint64_t count_offset, directories;
    if (optional_magic == kOptionalMagicPe32) {
      count_offset = 92;
      directories = 96;
    } else if (optional_magic == kOptionalMagicPe32Plus) {
      count_offset = 108;
      directories = 112;
    } else {
      return false;
    }
    std::uint32_t directory_count;
    if (!Read32(image_, optional + count_offset, directory_count)) return false;
    if (directory_count <= kResourceDirectoryIndex) return false;
    const std::uint64_t resource_entry = directories + kResourceDirectoryIndex * 8;
    // For PE32 the resource entry is at 96 + 2 * 8 = 112, so the optional header must state at
    // least 120 bytes.
    if (resource_entry + 8 > optional_size) return false;  // outside the stated optional header
    if (!Read32(image_, optional + resource_entry, resource_rva_)) return false;
    if (resource_rva_ == 0) return false;

    // The section table starts where the stated size of the optional header ends, not after the
    // last field read here.
    const std::uint64_t table = optional + optional_size;
    section_table_ = table;
    for (std::uint32_t i = 0; i < section_count; ++i) {
      const std::uint64_t header = table + std::uint64_t{i} * kSectionHeaderSize;
      Section s;
      if (!Read32(image_, header + 8, s.virtual_size) || !Read32(image_, header + 12, s.virtual_address) ||
          !Read32(image_, header + 16, s.raw_size) || !Read32(image_, header + 20, s.raw_pointer)) {
        return false;
      }
      sections_.push_back(s);
    }
    return true;
  }

  // The file bytes from rva to the end of its section's raw data (clipped to the file).
  std::optional<Bytes> Map(std::uint32_t rva) const {
    for (const Section& s : sections_) {
      const std::uint64_t extent = s.virtual_size != 0 ? s.virtual_size : s.raw_size;
      // The first comparison guards the unsigned subtraction in the second.
      if (rva < s.virtual_address || rva - s.virtual_address >= extent) continue;
      const std::uint64_t delta = rva - s.virtual_address;
      if (delta >= s.raw_size) return std::nullopt;  // zero-filled in memory, absent from the file
      // With a section at address 0x3000 and raw data at 0x1200, the address 0x3010 gives delta
      // 0x10 and file offset 0x1210.
      const std::uint64_t start = std::uint64_t{s.raw_pointer} + delta;
      const std::uint64_t end = std::min<std::uint64_t>(std::uint64_t{s.raw_pointer} + s.raw_size, image_.size());
      if (start >= end) return std::nullopt;
      return image_.subspan(static_cast<std::size_t>(start), static_cast<std::size_t>(end - start));
    }
    return std::nullopt;
  }

  std::uint32_t resource_rva() const { return resource_rva_; }
  std::uint64_t section_table() const { return section_table_; }
  const std::vector<Section>& sections() const { return sections_; }

 private:
  Bytes image_;
  std::uint32_t resource_rva_ = 0;
  std::uint64_t section_table_ = 0;
  std::vector<Section> sections_;
};

// Writes little-endian without a bounds check. CompactImage passes only offsets that ParseHeaders
// has already read in the same bytes.
void Write32(std::vector<std::uint8_t>& bytes, std::uint64_t offset, std::uint32_t value) {
  for (int i = 0; i < 4; ++i) bytes[offset + i] = static_cast<std::uint8_t>(value >> (8 * i));
}

// Both fields as stored, high bit included; a target counts from the start of the resource data.
struct DirectoryEntry {
  std::uint32_t name;
  std::uint32_t target;
};

// Picks an entry of the resource directory at offset: the one named by id when want_id is
// set and present, otherwise (when fall_back_to_first) the first.
std::optional<DirectoryEntry> PickEntry(Bytes resources, std::uint64_t offset, std::optional<std::uint32_t> want_id,
                                        bool fall_back_to_first) {
  std::uint16_t named, ids;
  // The directory header ends with two counts, string names and then ids; the entries of both
  // kinds follow in one run.
  if (!Read16(resources, offset + 12, named) || !Read16(resources, offset + 14, ids)) return std::nullopt;
  const std::uint32_t total = std::uint32_t{named} + ids;
  std::optional<DirectoryEntry> first;
  for (std::uint32_t i = 0; i < total; ++i) {
    const std::uint64_t entry = offset + kResourceDirectorySize + std::uint64_t{i} * kResourceEntrySize;
    DirectoryEntry e;
    // A directory cut short ends the search but does not void it: the first entry already read can
    // still serve as the fallback.
    if (!Read32(resources, entry, e.name) || !Read32(resources, entry + 4, e.target)) break;
    if (!first) first = e;
    if (want_id && (e.name & kHighBit) == 0 && e.name == *want_id) return e;
  }
  if (fall_back_to_first) return first;
  return std::nullopt;
}

// One parsed entry of a VS_VERSIONINFO tree.
struct Node {
  // Offsets count from the start of the block, not of the entry. ParseNode keeps the value and the
  // start of the children at or before end, so users of a Node can read its value without further
  // checks.
  std::size_t offset;
  std::size_t end;  // offset + wLength
  std::size_t key_offset;
  std::size_t key_units;  // without the terminating NUL
  std::size_t value_offset;
  std::size_t value_size;
  std::size_t children;
  bool is_text;
};

// Callers pass the parent's end as limit, so a child cannot reach outside its parent. Refusing a
// length shorter than the entry header also guarantees that a walk from one sibling's end to the
// next moves forward.
std::optional<Node> ParseNode(Bytes block, std::size_t offset, std::size_t limit) {
  limit = std::min(limit, block.size());
  if (offset > limit || limit - offset < kEntryHeaderSize) return std::nullopt;
  const std::uint16_t length = Unit(block, offset);
  const std::uint16_t value_length = Unit(block, offset + 2);
  const std::uint16_t type = Unit(block, offset + 4);
  if (length < kEntryHeaderSize || length > limit - offset) return std::nullopt;

  Node node;
  node.offset = offset;
  node.end = offset + length;
  node.key_offset = offset + kEntryHeaderSize;
  std::size_t cursor = node.key_offset;
  while (cursor + 2 <= node.end && Unit(block, cursor) != 0) cursor += 2;
  if (cursor + 2 > node.end) return std::nullopt;  // key not terminated inside the entry
  node.key_units = (cursor - node.key_offset) / 2;

  node.is_text = type == 1;
  // The length field counts 16-bit units for text and bytes for binary data: a text stated as 4
  // units takes 8 bytes.
  const std::size_t stated_value = node.is_text ? std::size_t{value_length} * 2 : value_length;
  // The value starts at the next multiple of four after the key's NUL. With a three-unit key in an
  // entry at 0, the NUL is at 12 and the value at Align4(14) = 16. The clamp covers an entry that
  // ends without the padding.
  node.value_offset = std::min(Align4(cursor + 2), node.end);
  node.value_size = std::min(stated_value, node.end - node.value_offset);
  // Goes by the stated size, not the clipped one: a value said to run past the entry puts the
  // children at end, which means there are none.
  node.children = std::min(Align4(node.value_offset + stated_value), node.end);
  return node;
}

bool KeyEquals(Bytes block, const Node& node, std::string_view name) {
  // Conversion gives one byte per unit, so keys of different length are ruled out before
  // converting.
  if (node.key_units != name.size()) return false;
  return EqualsIgnoringCase(Utf16ToCp1252(block.subspan(node.key_offset, node.key_units * 2)), name);
}

std::optional<Node> FindChild(Bytes block, const Node& parent, std::string_view name) {
  std::size_t cursor = parent.children;
  // Aligning the cursor can carry it past the parent's end, so that is tested before the
  // subtraction.
  while (cursor < parent.end && parent.end - cursor >= kEntryHeaderSize) {
    std::optional<Node> child = ParseNode(block, cursor, parent.end);
    // Without a valid length there is no telling where the next sibling starts, so the search
    // gives up here.
    if (!child) return std::nullopt;
    if (KeyEquals(block, *child, name)) return child;
    cursor = Align4(child->end);
  }
  return std::nullopt;
}

// Walks down from the root, one name per backslash-separated part. Empty parts are skipped, so an
// empty path yields the root, and a path with a leading backslash such as
// \StringFileInfo\040904E4\FileVersion takes three steps.
std::optional<Node> FindNode(Bytes block, std::string_view path) {
  std::optional<Node> node = ParseNode(block, 0, block.size());
  while (node && !path.empty()) {
    const std::size_t separator = path.find('\\');
    const std::string_view name = path.substr(0, separator);
    path = separator == std::string_view::npos ? std::string_view{} : path.substr(separator + 1);
    if (!name.empty()) node = FindChild(block, *node, name);
  }
  return node;
}

// Code page 1252 bytes 0x80-0x9F; 0 where the code page has no character of its own there.
constexpr std::array<std::uint16_t, 32> kCp1252High = {
    0x20AC, 0x0081, 0x201A, 0x0192, 0x201E, 0x2026, 0x2020, 0x2021, 0x02C6, 0x2030, 0x0160,
    0x2039, 0x0152, 0x008D, 0x017D, 0x008F, 0x0090, 0x2018, 0x2019, 0x201C, 0x201D, 0x2022,
    0x2013, 0x2014, 0x02DC, 0x2122, 0x0161, 0x203A, 0x0153, 0x009D, 0x017E, 0x0178,
};

char ToCp1252(std::uint16_t unit) {
  if (unit < 0x80 || (unit >= 0xA0 && unit <= 0xFF)) return static_cast<char>(unit);
  // The index is the byte's distance from 0x80: 0x20AC is found at 0 and gives 0x80. The table
  // holds 0x81, 0x8D, 0x8F, 0x90 and 0x9D at their own places, so these map to themselves.
  for (std::size_t i = 0; i < kCp1252High.size(); ++i) {
    if (kCp1252High[i] == unit) return static_cast<char>(0x80 + i);
  }
  return '?';
}

}  // namespace

std::optional<Bytes> FindVersionResource(Bytes image) {
  PeImage pe(image);
  if (!pe.ParseHeaders()) return std::nullopt;
  // Directory offsets count from the start of the resource data, which runs to the end of
  // its section's raw data.
  std::optional<Bytes> resources = pe.Map(pe.resource_rva());
  if (!resources) return std::nullopt;

  std::optional<DirectoryEntry> type = PickEntry(*resources, 0, kResourceTypeVersion, false);
  // The type and name levels must lead to another directory, while the language level below must
  // lead to a data entry; the high bit of the target tells them apart.
  if (!type || (type->target & kHighBit) == 0) return std::nullopt;
  std::optional<DirectoryEntry> name = PickEntry(*resources, type->target & ~kHighBit, kVersionResourceName, true);
  if (!name || (name->target & kHighBit) == 0) return std::nullopt;
  const std::uint64_t languages = name->target & ~kHighBit;
  // The neutral language is tried without a fallback, since falling back to the first entry here
  // would keep US English from being tried.
  std::optional<DirectoryEntry> language = PickEntry(*resources, languages, kLanguageNeutral, false);
  if (!language) language = PickEntry(*resources, languages, kLanguageEnglishUs, true);
  if (!language || (language->target & kHighBit) != 0) return std::nullopt;

  std::uint32_t data_rva, data_size;
  // The data entry itself is found by an offset into the resource data, but the address it holds
  // is a memory address, hence the second Map call.
  if (!Read32(*resources, language->target, data_rva) || !Read32(*resources, std::uint64_t{language->target} + 4, data_size)) {
    return std::nullopt;
  }
  std::optional<Bytes> data = pe.Map(data_rva);
  // Map returns everything up to the end of the section's raw data, so the block is cut to its
  // stated size, and refused when less than that is present.
  if (!data || data->size() < data_size) return std::nullopt;
  return data->first(data_size);
}

std::optional<VersionEntry> FindVersionEntry(Bytes block, std::string_view path) {
  std::optional<Node> node = FindNode(block, path);
  if (!node) return std::nullopt;
  return VersionEntry{node->offset, node->value_offset, node->value_size, node->is_text};
}

std::string Utf16ToCp1252(Bytes utf16) {
  std::string text;
  // An odd last byte is ignored, and the text ends at the first NUL or at the end of the bytes.
  for (std::size_t i = 0; i + 2 <= utf16.size(); i += 2) {
    const std::uint16_t unit = Unit(utf16, i);
    if (unit == 0) break;
    text.push_back(ToCp1252(unit));
  }
  return text;
}

std::optional<std::string> LookupVersionText(Bytes image, std::string_view path) {
  std::optional<Bytes> resource = FindVersionResource(image);
  if (!resource) return std::nullopt;
  const std::uint32_t size = VersionBlockSize(*resource);
  if (size == 0) return std::nullopt;
  std::vector<std::uint8_t> buffer(size);
  if (!FillVersionBlock(*resource, buffer.data(), buffer.size())) return std::nullopt;
  // QueryVersionBlock does not tell text from binary data, so the entry is also looked up in the
  // resource itself for its is_text flag.
  std::optional<VersionEntry> entry = FindVersionEntry(*resource, path);
  const void* value = nullptr;
  std::uint32_t length = 0;
  if (!entry || !entry->is_text || !QueryVersionBlock(buffer.data(), path, &value, &length)) return std::nullopt;
  // For text the length counts a terminating NUL, so it is at least 1 and the subtraction cannot
  // wrap.
  return std::string(static_cast<const char*>(value), length - 1);
}

std::uint32_t VersionBlockSize(Bytes resource) {
  std::uint16_t length;
  if (!Read16(resource, 0, length) || length < kEntryHeaderSize || length > resource.size()) return 0;
  // Room for two halves of equal size: a block of 90 bytes is padded to 92 and needs 184. Zero
  // stands for a block that cannot be used.
  return static_cast<std::uint32_t>(Align4(length) * 2);
}

bool FillVersionBlock(Bytes resource, std::uint8_t* buffer, std::size_t buffer_size) {
  const std::uint32_t needed = VersionBlockSize(resource);
  if (needed == 0 || buffer_size < needed) return false;
  const std::size_t length = Unit(resource, 0);
  const std::size_t padded = needed / 2;
  std::memcpy(buffer, resource.data(), length);
  // Clears the padding and the whole second half, so a text that is not written below reads as
  // empty.
  std::memset(buffer + length, 0, needed - length);

  const Bytes block(buffer, length);
  std::uint8_t* converted = buffer + padded;
  // A list of entries still to visit takes the place of recursion, so deep nesting in the file
  // does not use up the call stack.
  std::vector<Node> pending;
  if (std::optional<Node> root = ParseNode(block, 0, length)) pending.push_back(*root);
  while (!pending.empty()) {
    const Node node = pending.back();
    pending.pop_back();
    if (node.is_text) {
      const std::string text = Utf16ToCp1252(block.subspan(node.value_offset, node.value_size));
      // Two bytes become one, so halving the offset keeps the texts in order and apart: a value at
      // 40 with 8 bytes of text lands at 20 to 23 of the second half. The tree being parsed lies
      // in the first half and is not disturbed.
      const std::size_t at = node.value_offset / 2;
      // The extra byte is for the NUL; a text that would not fit together with it is left out.
      if (at + text.size() + 1 <= padded) {
        std::memcpy(converted + at, text.data(), text.size());
        converted[at + text.size()] = 0;
      }
    }
    std::size_t cursor = node.children;
    while (cursor < node.end && node.end - cursor >= kEntryHeaderSize) {
      std::optional<Node> child = ParseNode(block, cursor, node.end);
      if (!child) break;
      pending.push_back(*child);
      cursor = Align4(child->end);
    }
  }
  return true;
}

// The buffer must be one that FillVersionBlock filled, because no size is passed and the layout is
// worked out from the block's first two bytes. The value returned points into that buffer and
// lasts only as long as it does. Either output pointer may be null.
bool QueryVersionBlock(const std::uint8_t* block, std::string_view path, const void** value,
                       std::uint32_t* length) {
  if (block == nullptr) return false;
  const std::size_t stated = static_cast<std::size_t>(block[0] | (block[1] << 8));
  if (stated < kEntryHeaderSize) return false;
  const std::size_t padded = Align4(stated);
  std::optional<Node> node = FindNode(Bytes(block, stated), path);
  if (!node) return false;
  const void* found;
  std::uint32_t size;
  if (node->is_text) {
    // Skips the first half, padded just as VersionBlockSize padded it, then applies the halved
    // offset used when the text was written.
    const char* text = reinterpret_cast<const char*>(block + padded + node->value_offset / 2);
    const std::size_t room = padded - node->value_offset / 2;
    const void* nul = std::memchr(text, 0, room);
    size = static_cast<std::uint32_t>((nul != nullptr ? static_cast<const char*>(nul) - text : room) + 1);
    found = text;
  } else {
    found = block + node->value_offset;
    size = static_cast<std::uint32_t>(node->value_size);
  }
  if (value != nullptr) *value = found;
  if (length != nullptr) *length = size;
  return true;
}

// Needs only the file's headers, so a caller can learn which section to read before reading its
// raw data.
std::optional<ResourceSection> FindResourceSection(Bytes headers) {
  PeImage pe(headers);
  if (!pe.ParseHeaders()) return std::nullopt;
  const std::vector<Section>& sections = pe.sections();
  // Every section header whole, its last bytes too, which the reading above does not need.
  const std::uint64_t headers_size = pe.section_table() + std::uint64_t{sections.size()} * kSectionHeaderSize;
  if (headers_size > headers.size()) return std::nullopt;
  for (std::uint32_t i = 0; i < sections.size(); ++i) {
    const Section& s = sections[i];
    const std::uint64_t extent = s.virtual_size != 0 ? s.virtual_size : s.raw_size;
    const std::uint32_t rva = pe.resource_rva();
    // The containment test of Map, without its look at the raw data, which need not be present
    // here.
    if (rva < s.virtual_address || rva - s.virtual_address >= extent) continue;
    return ResourceSection{headers_size, i, s.raw_pointer, s.raw_size};
  }
  return std::nullopt;
}

// Builds a small image from the headers with the raw data of one section right behind them. The
// memory addresses stay as they were, so FindVersionResource can resolve the resources in it as in
// the full file. Headers that do not parse are returned alone.
std::vector<std::uint8_t> CompactImage(Bytes headers, const ResourceSection& section, Bytes raw_data) {
  const std::size_t headers_size = static_cast<std::size_t>(std::min<std::uint64_t>(section.headers_size, headers.size()));
  std::vector<std::uint8_t> image(headers.begin(), headers.begin() + headers_size);
  PeImage pe(image);
  if (!pe.ParseHeaders()) return image;
  const std::uint64_t table = pe.section_table();
  for (std::uint32_t i = 0; i < pe.sections().size(); ++i) {
    const std::uint64_t header = table + std::uint64_t{i} * kSectionHeaderSize;
    const bool kept = i == section.index;
    // The other sections get a raw size of 0, which makes Map find no bytes in them. With 1024
    // bytes of headers and 5000 of data, the kept section gets pointer 1024 and size 5000.
    Write32(image, header + 16, kept ? static_cast<std::uint32_t>(raw_data.size()) : 0);
    Write32(image, header + 20, kept ? static_cast<std::uint32_t>(headers_size) : 0);
  }
  // Appended last, because growing the vector may move its bytes, of which pe holds a view.
  image.insert(image.end(), raw_data.begin(), raw_data.end());
  return image;
}

}  // namespace corvane::platform::pe
