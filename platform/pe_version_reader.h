// Reads the version resource of a PE (Windows executable) image held in memory.
//
// Pure code over bytes: no I/O. Every read is checked against the stated length of the
// structure it belongs to and against the end of the buffer, so malformed or truncated input
// yields "not found", never a read out of bounds.
#pragma once

#include <cstddef>
#include <cstdint>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

namespace corvane::platform::pe {

using Bytes = std::span<const std::uint8_t>;

// The raw VS_VERSIONINFO block of the image: the version resource (type RT_VERSION, name 1
// when present, else the first name; in the neutral language, else US English, else the
// first language, as the system's lookup picks it where it has no user language to go by),
// mapped from its RVA to the file.
// Works for PE32 and PE32+ images.
std::optional<Bytes> FindVersionResource(Bytes image);

// Where in the file the version resource can lie, from the image's first bytes (headers): its
// headers up to the end of the section table, and the raw data of the section that holds the
// resource directory. A reader that reads only these needs a few megabytes whatever the file's
// size. Nothing when the headers are not all within headers, or no section holds the directory.
struct ResourceSection {
  std::uint64_t headers_size = 0;  // the first bytes of the file that hold every header
  std::uint32_t index = 0;         // of the section in the section table
  std::uint64_t raw_pointer = 0;   // its raw data in the file
  std::uint64_t raw_size = 0;
};
std::optional<ResourceSection> FindResourceSection(Bytes headers);

// An image as small as those two parts: the headers, then the section's raw data (as much of it
// as the file holds), the section table saying so and naming no other section's data. Its
// version resource is the whole file's whenever that lies in the section, as it does in every
// file the resource compiler links.
std::vector<std::uint8_t> CompactImage(Bytes headers, const ResourceSection& section, Bytes raw_data);

// One entry of a VS_VERSIONINFO tree.
struct VersionEntry {
  std::size_t offset = 0;        // of the entry's header within the block
  std::size_t value_offset = 0;  // of the value within the block
  std::size_t value_size = 0;    // in bytes, clipped to the entry's stated length
  bool is_text = false;          // UTF-16 text (wType 1) rather than binary data
};

// Looks up a backslash-separated path of keys ("StringFileInfo\041604E4\FileVersion",
// "\VarFileInfo\Translation"; "\" or "" is the root entry). Keys compare without regard to
// ASCII case. Leading, trailing and doubled backslashes are ignored.
std::optional<VersionEntry> FindVersionEntry(Bytes block, std::string_view path);

// UTF-16LE text to code page 1252, up to the first NUL or the end of the bytes. Characters
// without a code page 1252 form become '?'.
std::string Utf16ToCp1252(Bytes utf16);

// The text at path in the image's version resource, as the single-byte query gives it.
std::optional<std::string> LookupVersionText(Bytes image, std::string_view path);

// The block layout of the single-byte version functions: the raw VS_VERSIONINFO block, padded
// to a multiple of four, followed by an area of the same size that holds the code page 1252
// form of every text value. A text value at raw offset o has its converted, zero-terminated
// form at (padded size + o / 2), which never overlaps another's.
//
// Bytes a buffer needs for the resource; 0 when the resource's root entry is malformed.
std::uint32_t VersionBlockSize(Bytes resource);
// Fills buffer (of VersionBlockSize bytes or more) with the block and its converted texts.
bool FillVersionBlock(Bytes resource, std::uint8_t* buffer, std::size_t buffer_size);
// Looks up path in a filled buffer. Text values give their converted form (length in
// characters with the terminating NUL), binary values their raw bytes (length in bytes).
// The root entry's stated length bounds every read.
bool QueryVersionBlock(const std::uint8_t* block, std::string_view path, const void** value,
                       std::uint32_t* length);

}  // namespace corvane::platform::pe
