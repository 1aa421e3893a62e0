// The version resource of an executable as the platform reads it: the version calls
// (platform/version_info.h) and the PE reader behind them on POSIX.
#include <algorithm>
#include <cstdint>
#include <cstring>
#include <optional>
#include <string>
#include <vector>

#include <gtest/gtest.h>
#ifndef _WIN32
#include <sys/resource.h>

#include <filesystem>

#include "tests/common/planted_entries.h"
#endif

#include "platform/pe_version_reader.h"
#include "platform/version_info.h"
#include "tests/common/pe_fixtures.h"
#include "tests/common/test_files.h"

namespace corvane {
namespace {

using platform::pe::Bytes;
using testing::ReadWhole;
using testing::TempFolder;

// Exercises version lookup at two levels: the calls that size, load and query a version block, and
// the PE functions that find the resource in an image, walk its entries and convert the text.
// Fixture executables supply realistic input, and the block builder makes small valid blocks whose
// single fields are then damaged. Most lookups share one FileVersion path, so the built blocks use
// the same keys. The last test runs on POSIX alone and repeats the calls under a memory limit.
std::string Fixture(const std::string& name) { return testing::PeFixture(name); }
std::vector<std::uint8_t> FixtureBytes(const std::string& name) { return testing::PeFixtureBytes(name); }

// No leading backslash: the lookups must accept the path with or without one. The middle key is
// the language 0416 and the code page 04E4 (1252) in hexadecimal.
constexpr const char* kFileVersion = "StringFileInfo\\041604E4\\FileVersion";

// The reader behind the version functions on POSIX is stricter than the system's library,
// which truncates into a short buffer and finds an empty root in an all-zero block.
#ifdef _WIN32
constexpr bool kPortableVersionLibrary = false;
#else
// A constant rather than more #ifdefs, so that the checks it guards compile on both systems.
constexpr bool kPortableVersionLibrary = true;
#endif

TEST(VersionInfo, QueriesTheRootAndTheTranslationsAsBinaryValues) {
  const std::string path = Fixture("pt_br");
  std::uint32_t handle = 0;
  const std::uint32_t size = platform::GetFileVersionInfoSizeA(path.c_str(), &handle);
  ASSERT_GT(size, 0u);
  // Later queries return pointers into this block, so it must outlive each value read through
  // them.
  std::vector<std::uint8_t> block(size);
  ASSERT_TRUE(platform::GetFileVersionInfoA(path.c_str(), 0, size, block.data()));

  void* value = nullptr;
  std::uint32_t length = 0;
  ASSERT_TRUE(platform::VerQueryValueA(block.data(), "\\", &value, &length));
  ASSERT_EQ(length, 52u);  // VS_FIXEDFILEINFO
  // 13 words of 4 bytes make the 52 checked above. Copying them out avoids reading the block
  // through a pointer of another type.
  std::uint32_t fixed[13];
  std::memcpy(fixed, value, sizeof fixed);
  // The signature that opens a VS_FIXEDFILEINFO.
  EXPECT_EQ(fixed[0], 0xFEEF04BDu);
  EXPECT_EQ(fixed[2], 0x00010000u);  // file version 1.0 ...
  EXPECT_EQ(fixed[3], 0x00010000u);  // ... 1.0

  ASSERT_TRUE(platform::VerQueryValueA(block.data(), "\\VarFileInfo\\Translation", &value, &length));
  ASSERT_EQ(length, 4u);
  // Two little-endian words, 0x0416 and 0x04E4: the same pair that names the string table in
  // kFileVersion.
  EXPECT_EQ(std::memcmp(value, "\x16\x04\xE4\x04", 4), 0);

  ASSERT_TRUE(platform::VerQueryValueA(block.data(), kFileVersion, &value, &length));
  EXPECT_STREQ(static_cast<const char*>(value), "1.0.1.0");
  // The value must lie inside the caller's block, not in storage of the library's own.
  EXPECT_GE(static_cast<std::uint8_t*>(value), block.data());
  EXPECT_LT(static_cast<std::uint8_t*>(value), block.data() + size);

  EXPECT_FALSE(platform::VerQueryValueA(block.data(), "StringFileInfo\\041604E4\\ProductName", &value, &length));
  if (kPortableVersionLibrary) {
    EXPECT_FALSE(platform::GetFileVersionInfoA(path.c_str(), 0, size - 1, block.data())) << "buffer too small";
  }
}

TEST(VersionInfo, AnAllZeroBlockHoldsNothing) {
  std::vector<std::uint8_t> block(512, 0);
  void* value = nullptr;
  std::uint32_t length = 0;
  EXPECT_FALSE(platform::VerQueryValueA(block.data(), kFileVersion, &value, &length));
  if (kPortableVersionLibrary) {
    EXPECT_FALSE(platform::VerQueryValueA(block.data(), "\\", &value, &length));
  }
}

// Beyond letter case, the rows show that leading, doubled and trailing backslashes do not matter,
// that a key must match in full (FileVersio finds nothing), and that a path going on below a value
// finds nothing.
TEST(PeVersionReader, LooksUpAnyPathWithoutRegardToCase) {
  struct Case {
    const char* fixture;
    const char* path;
    std::optional<std::string> expected;
  } cases[] = {
      {"en_us", "StringFileInfo\\040904E4\\FileVersion", "1.0.1.0"},
      {"pt_br_unicode", "\\stringfileinfo\\041604b0\\FILEVERSION", "1.0.1.0"},
      {"pt_br", "StringFileInfo\\\\041604E4\\FileVersion\\", "1.0.1.0"},
      {"two_tables", "StringFileInfo\\040904E4\\FileVersion", "9.9.9.9"},
      {"two_tables", "StringFileInfo\\041604E4\\Comments", "tabela em portugues"},
      {"latin1", "StringFileInfo\\041604E4\\Comments", "?!"},  // U+4E2D has no byte in 1252
      {"pt_br", "StringFileInfo\\041604E4\\FileVersio", std::nullopt},
      {"pt_br", "StringFileInfo\\041604E4\\FileVersion\\More", std::nullopt},
      {"pt_br", "\\VarFileInfo\\Translation", std::nullopt},  // binary, not text
      {"no_version", "StringFileInfo\\041604E4\\FileVersion", std::nullopt},
  };
  for (const Case& c : cases) {
    const std::vector<std::uint8_t> image = FixtureBytes(c.fixture);
    EXPECT_EQ(platform::pe::LookupVersionText(image, c.path), c.expected) << c.fixture << " " << c.path;
  }
}

// Every prefix of a real executable: nothing is found while the version block is cut, the
// value once it is whole, and no prefix reads outside its own bytes (exact-size copies make
// that visible to the address sanitizer).
// A file with its version resource in several languages: the neutral one, else US English,
// else the first, as the system's lookup picks where it has no user language to go by.
TEST(PeVersionReader, TakesTheLanguageTheSystemLookupPrefers) {
  EXPECT_EQ(platform::pe::LookupVersionText(FixtureBytes("languages_english"), kFileVersion), "english");
  EXPECT_EQ(platform::pe::LookupVersionText(FixtureBytes("languages_neutral"), kFileVersion), "neutral");
  EXPECT_EQ(platform::pe::LookupVersionText(FixtureBytes("pt_br"), kFileVersion), "1.0.1.0") << "one language";
}

TEST(PeVersionReader, EveryTruncationIsNotFoundUntilTheBlockIsWhole) {
  struct Case {
    const char* fixture;
    const char* version;
  } cases[] = {{"pt_br", "1.0.1.0"}, {"minimal_pe32plus", "6.4.0.1"}};
  for (const Case& c : cases) {
    const std::vector<std::uint8_t> image = FixtureBytes(c.fixture);
    const std::optional<Bytes> resource = platform::pe::FindVersionResource(image);
    ASSERT_TRUE(resource) << c.fixture;
    // The resource is a view into image, so the pointer difference is its offset in the file;
    // adding its size gives the first length at which the whole block is present.
    const std::size_t block_end = static_cast<std::size_t>(resource->data() - image.data()) + resource->size();
    for (std::size_t length = 0; length <= image.size(); ++length) {
      const std::vector<std::uint8_t> prefix(image.begin(), image.begin() + static_cast<std::ptrdiff_t>(length));
      const std::optional<std::string> text = platform::pe::LookupVersionText(prefix, kFileVersion);
      // The limit is the end of the version block, not of the file: a file cut anywhere after it
      // must still give its version.
      if (length < block_end) {
        ASSERT_FALSE(text) << c.fixture << " cut to " << length << " bytes";
      } else {
        ASSERT_EQ(text, c.version) << c.fixture << " cut to " << length << " bytes";
      }
    }
  }
}

// Builds VS_VERSIONINFO entries with correct lengths; tests then break one field.
class BlockBuilder {
 public:
  // Appends an entry and returns its offset; text values are UTF-16 with a NUL.
  std::size_t Begin(const std::string& key, const std::string* text = nullptr) {
    // Entries start on a multiple of 4. Padding before the offset is taken leaves these bytes
    // outside the new entry but inside its open parent, whose length counts them.
    Align();
    const std::size_t at = bytes_.size();
    // Room for the entry's length, which End fills in once the children are written.
    Word(0);
    Word(text != nullptr ? static_cast<std::uint16_t>(text->size() + 1) : 0);
    // Type 1 marks the entry as text; binary values have 0.
    Word(1);
    Utf16(key);
    Align();
    if (text != nullptr) Utf16(*text);
    open_.push_back(at);
    return at;
  }
  // Closes the innermost open entry, so calls must pair with Begin like brackets. The length runs
  // from the entry's header to the current end, children included, without padding after it.
  void End() {
    const std::size_t at = open_.back();
    open_.pop_back();
    Put(at, static_cast<std::uint16_t>(bytes_.size() - at));
  }
  // Overwrites two bytes already present, low byte first; it never grows the block.
  void Put(std::size_t offset, std::uint16_t value) {
    bytes_[offset] = static_cast<std::uint8_t>(value);
    bytes_[offset + 1] = static_cast<std::uint8_t>(value >> 8);
  }
  std::vector<std::uint8_t>& bytes() { return bytes_; }

 private:
  void Word(std::uint16_t w) {
    bytes_.push_back(static_cast<std::uint8_t>(w));
    bytes_.push_back(static_cast<std::uint8_t>(w >> 8));
  }
  void Utf16(const std::string& text) {
    // The cast to an unsigned byte keeps characters above 0x7F from being sign-extended into the
    // unit's high byte.
    for (char c : text) Word(static_cast<std::uint8_t>(c));
    Word(0);
  }
  void Align() {
    while (bytes_.size() % 4 != 0) bytes_.push_back(0);
  }
  std::vector<std::uint8_t> bytes_;
  // Offsets of the entries begun but not yet ended, innermost last.
  std::vector<std::size_t> open_;
};

// A finished block with the offset of each entry's header, so that a test can damage one field:
// the length is at +0 and the value length at +2, both two bytes.
struct BuiltBlock {
  std::vector<std::uint8_t> bytes;
  std::size_t root, string_file_info, table, value;
};

// Nests four entries, at offsets 0, 40, 76 and 100. The value's header and key take 30 bytes,
// padding brings its text to 132, and 16 bytes of text end the block at 148. The lengths are
// therefore 148, 108, 72 and 48. The bytes are copied only after the last End, when all lengths
// are set.
BuiltBlock SmallBlock() {
  BlockBuilder b;
  const std::string version = "1.0.1.0";
  BuiltBlock built;
  built.root = b.Begin("VS_VERSION_INFO");
  built.string_file_info = b.Begin("StringFileInfo");
  built.table = b.Begin("041604E4");
  built.value = b.Begin("FileVersion", &version);
  b.End();
  b.End();
  b.End();
  b.End();
  built.bytes = b.bytes();
  return built;
}

// Looks the version up in a bare block, with no executable around it. The entry's offset counts
// from the start of the block and its size is in bytes; a missing or binary entry gives nothing.
std::optional<std::string> TextAt(const std::vector<std::uint8_t>& block) {
  std::optional<platform::pe::VersionEntry> entry = platform::pe::FindVersionEntry(block, kFileVersion);
  if (!entry || !entry->is_text) return std::nullopt;
  return platform::pe::Utf16ToCp1252(Bytes(block).subspan(entry->value_offset, entry->value_size));
}

TEST(PeVersionReader, MalformedEntriesAreNotFound) {
  // The undamaged block must read correctly first, or the rows expecting nothing could pass for
  // the wrong reason.
  ASSERT_EQ(TextAt(SmallBlock().bytes), "1.0.1.0");
  struct Case {
    const char* what;
    // Changes one length in a fresh block. The table's 72 becomes 80, past its parent's end at
    // 148. A value entry of 16 bytes ends after "FileV", before the NUL. A value length of 200 is
    // held to the entry's end, so the text stays whole. Cutting the entry from 48 to 40 leaves 8
    // bytes of text, "1.0.".
    void (*damage)(BuiltBlock&);
    std::optional<std::string> expected;
  } cases[] = {
      {"root longer than the block", [](BuiltBlock& b) { b.bytes[b.root] += 2; }, std::nullopt},
      {"table longer than its parent",
       [](BuiltBlock& b) { b.bytes[b.table] = static_cast<std::uint8_t>(b.bytes[b.table] + 8); }, std::nullopt},
      {"child of length zero", [](BuiltBlock& b) { b.bytes[b.table] = b.bytes[b.table + 1] = 0; }, std::nullopt},
      {"child shorter than a header", [](BuiltBlock& b) { b.bytes[b.table] = 4; b.bytes[b.table + 1] = 0; }, std::nullopt},
      {"key without its NUL", [](BuiltBlock& b) { b.bytes[b.value] = 6 + 2 * 5; b.bytes[b.value + 1] = 0; },
       std::nullopt},
      {"value length past the entry", [](BuiltBlock& b) { b.bytes[b.value + 2] = 200; }, "1.0.1.0"},
      {"value cut by the entry's length", [](BuiltBlock& b) { b.bytes[b.value] -= 8; }, "1.0."},
  };
  for (const Case& c : cases) {
    BuiltBlock block = SmallBlock();
    c.damage(block);
    EXPECT_EQ(TextAt(block.bytes), c.expected) << c.what;
  }
}

TEST(PeVersionReader, ConvertsUtf16ToCodePage1252) {
  // The rows cover units equal to their byte, units that 1252 places in 0x80..0x9F (0x20AC becomes
  // 0x80), and 0x0081, which passes through. Units without a byte become a question mark each, so
  // a surrogate pair gives two. A NUL ends the text.
  struct Case {
    std::vector<std::uint16_t> units;
    std::string expected;
  } cases[] = {
      {{'a', 0x00E3, 0x00FF, 0x00A0}, "a\xE3\xFF\xA0"},
      {{0x20AC, 0x201A, 0x0178, 0x0081}, "\x80\x82\x9F\x81"},
      {{0x0080, 0x0100, 0xD83D, 0xDE00}, "????"},
      {{'1', 0, '2'}, "1"},
  };
  for (const Case& c : cases) {
    std::vector<std::uint8_t> bytes;
    for (std::uint16_t u : c.units) {
      bytes.push_back(static_cast<std::uint8_t>(u));
      bytes.push_back(static_cast<std::uint8_t>(u >> 8));
    }
    bytes.push_back('x');  // an odd trailing byte is no unit
    EXPECT_EQ(platform::pe::Utf16ToCp1252(bytes), c.expected);
  }
}

// The compact image of a file's headers and resource section (what the POSIX version calls
// read) holds the very version resource the whole file does.
TEST(PeVersionReader, TheHeadersAndTheResourceSectionHoldTheVersionResource) {
  for (const char* fixture : {"en_us", "pt_br", "pt_br_unicode", "two_tables", "latin1", "languages_english",
                              "languages_neutral", "embedded_nul", "quoted", "no_version"}) {
    SCOPED_TRACE(fixture);
    const std::vector<std::uint8_t> whole = FixtureBytes(fixture);
    const std::optional<platform::pe::ResourceSection> section = platform::pe::FindResourceSection(whole);
    ASSERT_TRUE(section.has_value());
    // Must hold before the view below is made, as the section's offset and size come from the
    // file's own headers.
    ASSERT_LE(section->raw_pointer + section->raw_size, whole.size());
    const Bytes raw(whole.data() + section->raw_pointer, section->raw_size);
    const std::vector<std::uint8_t> compact = platform::pe::CompactImage(whole, *section, raw);
    EXPECT_LT(compact.size(), whole.size()) << "only the headers and one section";
    const std::optional<Bytes> from_whole = platform::pe::FindVersionResource(whole);
    const std::optional<Bytes> from_compact = platform::pe::FindVersionResource(compact);
    // no_version has a resource section but no version in it, so both lookups must agree on
    // finding nothing as well.
    ASSERT_EQ(from_compact.has_value(), from_whole.has_value());
    if (from_whole) {
      // Compares contents, because the resource may sit at another offset in the compact image.
      EXPECT_TRUE(std::equal(from_whole->begin(), from_whole->end(), from_compact->begin(), from_compact->end()));
    }
  }
  const std::vector<std::uint8_t> whole = FixtureBytes("pt_br");
  // 64 bytes hold the DOS header alone; the PE headers it points to are gone.
  const std::vector<std::uint8_t> cut(whole.begin(), whole.begin() + 64);
  EXPECT_FALSE(platform::pe::FindResourceSection(cut).has_value()) << "headers cut short";
}

#ifndef _WIN32
// A product of 1 GiB (a sparse file here) gives its version text to a process that may hold no
// more than 256 MiB: the calls read its headers and resource section, never the whole file.
TEST(VersionInfo, ALargeProductIsReadWithinAFewMegabytes) {
  TempFolder folder;
  const std::string path = folder / "corvane.exe";
  std::filesystem::copy_file(Fixture("pt_br"), path);
  // Growing the file adds zeros after the original content, so the headers and resource section
  // keep their offsets.
  std::filesystem::resize_file(path, std::uintmax_t{1} << 30);
  // The limit is set in a child so that it does not bind the rest of the test run. Each step
  // returns its own text on failure, which the final comparison then shows.
  const std::string text = testing::ResultInChild([&]() -> std::string {
    const rlimit limit{256u << 20, 256u << 20};
    // RLIMIT_AS bounds the whole address space, so mapping the 1 GiB file would fail just as
    // reading it into memory would.
    if (::setrlimit(RLIMIT_AS, &limit) != 0) return "no limit";
    std::uint32_t handle = 0;
    const std::uint32_t size = platform::GetFileVersionInfoSizeA(path.c_str(), &handle);
    if (size == 0) return "no version resource";
    std::vector<std::uint8_t> block(size);
    if (!platform::GetFileVersionInfoA(path.c_str(), 0, size, block.data())) return "not read";
    void* value = nullptr;
    std::uint32_t length = 0;
    if (!platform::VerQueryValueA(block.data(), kFileVersion, &value, &length)) return "no FileVersion";
    // Copies the text out while the block that holds it still exists.
    return std::string(static_cast<const char*>(value));
  });
  EXPECT_EQ(text, "1.0.1.0");
}
#endif

}  // namespace
}  // namespace corvane
