// For every PE file in the folders named by the arguments, the system's version library and
// the portable PE reader must give the same bytes for the file's own FileVersion value (the
// path built from each entry of its translation list) and for the fixed Portuguese (Brazil)
// table, which most files lack: then both give nothing. Folders that do not exist are
// skipped; the run fails unless it compared a good number of files with version resources.
//
//   win32_version_diff <folder>...
#include <cstdio>
#include <cstring>
#include <optional>
#include <string>
#include <vector>

#include "platform/pe_version_reader.h"
#include "platform/win32/windows_internal.h"

namespace {

namespace pe = corvane::platform::pe;

// Walks the folders given and puts the PE files in them through two lookups side by side. Compare
// builds one version block with the system calls and one with the portable reader, then asks both
// for the same value paths. One Tally, passed by reference from main, gathers the counts over all
// folders, and main turns it into the exit code. Subfolders are not entered, and a mismatch is
// printed when found without stopping the run.
constexpr char kFixedPath[] = "StringFileInfo\\041604E4\\FileVersion";
// Without this floor, a run with wrong or empty folders would find 0 mismatches and look like a
// success.
constexpr int kFewestVersionedFiles = 50;

std::optional<std::vector<std::uint8_t>> ReadWholeFile(const std::string& path) {
  HANDLE file = ::CreateFileA(path.c_str(), GENERIC_READ, FILE_SHARE_READ, nullptr, OPEN_EXISTING,
                              FILE_ATTRIBUTE_NORMAL, nullptr);
  if (file == INVALID_HANDLE_VALUE) return std::nullopt;
  std::vector<std::uint8_t> bytes(::GetFileSize(file, nullptr));
  DWORD got = 0;
  // ReadFile is skipped for an empty file; got stays 0 and equals the size, so the caller receives
  // an empty vector and not nullopt.
  bool ok = bytes.empty() || ::ReadFile(file, bytes.data(), static_cast<DWORD>(bytes.size()), &got, nullptr);
  ::CloseHandle(file);
  if (!ok || got != bytes.size()) return std::nullopt;
  return bytes;
}

bool IsPeImage(const std::vector<std::uint8_t>& image) {
  // The size test comes first: it keeps the four-byte read at 0x3c inside the buffer and stops
  // size() - 4 below from wrapping.
  if (image.size() < 0x40 || image[0] != 'M' || image[1] != 'Z') return false;
  std::uint32_t offset;
  std::memcpy(&offset, image.data() + 0x3c, sizeof offset);
  // For a 64-byte file the largest offset let through is 60, which leaves just the four signature
  // bytes.
  return offset <= image.size() - 4 && std::memcmp(image.data() + offset, "PE\0\0", 4) == 0;
}

// A text value's bytes up to its NUL, or nothing when the lookup fails.
using Lookup = std::optional<std::string>;

Lookup SystemLookup(const std::vector<std::uint8_t>& block, const std::string& path) {
  void* value = nullptr;
  UINT length = 0;
  if (block.empty() || !::VerQueryValueA(block.data(), path.c_str(), &value, &length) || value == nullptr) {
    return std::nullopt;
  }
  // The copy ends at the first NUL and length is not used, so bytes after the text play no part in
  // the comparison.
  return std::string(static_cast<const char*>(value));
}

// Follows SystemLookup step for step, including what counts as nothing, so that results of the two
// can be compared directly.
Lookup PortableLookup(const std::vector<std::uint8_t>& block, const std::string& path) {
  const void* value = nullptr;
  std::uint32_t length = 0;
  if (block.empty() || !pe::QueryVersionBlock(block.data(), path, &value, &length) || value == nullptr) {
    return std::nullopt;
  }
  return std::string(static_cast<const char*>(value));
}

// The quotes tell an empty value, shown as "", from a missing one.
std::string Show(const Lookup& lookup) { return lookup ? "\"" + *lookup + "\"" : "(none)"; }

struct Tally {
  int pe_files = 0;
  int versioned = 0;
  int paths_compared = 0;
  int with_fixed_table = 0;
  int mismatches = 0;
};

void Compare(const std::string& path, Tally& tally) {
  std::optional<std::vector<std::uint8_t>> image = ReadWholeFile(path);
  if (!image || !IsPeImage(*image)) return;
  ++tally.pe_files;

  std::vector<std::uint8_t> system_block;
  DWORD ignored = 0;
  // A size of 0 leaves the block empty, and an empty block is what stands for "no version
  // information" from here on.
  if (DWORD size = ::GetFileVersionInfoSizeA(path.c_str(), &ignored); size != 0) {
    system_block.assign(size, 0);
    ::GetFileVersionInfoA(path.c_str(), 0, size, system_block.data());
  }
  std::vector<std::uint8_t> portable_block;
  if (std::optional<pe::Bytes> resource = pe::FindVersionResource(*image)) {
    if (std::uint32_t size = pe::VersionBlockSize(*resource); size != 0) {
      portable_block.assign(size, 0);
      pe::FillVersionBlock(*resource, portable_block.data(), portable_block.size());
    }
  }
  // When only one side has a block, that is a single mismatch: no paths are looked up and the file
  // is not counted as versioned.
  if (system_block.empty() != portable_block.empty()) {
    std::printf("MISMATCH %s: version information %s by the system, %s by the reader\n", path.c_str(),
                system_block.empty() ? "absent" : "present", portable_block.empty() ? "absent" : "present");
    ++tally.mismatches;
    return;
  }
  if (system_block.empty()) return;
  ++tally.versioned;

  std::vector<std::string> paths{kFixedPath};
  void* list = nullptr;
  UINT list_length = 0;
  if (::VerQueryValueA(system_block.data(), "\\VarFileInfo\\Translation", &list, &list_length)) {
    const auto* words = static_cast<const WORD*>(list);
    // The list holds pairs of words. With a length of 8 bytes there are 4 words, so i takes 0 and
    // 2 and gives two paths; an odd word at the end is dropped.
    for (UINT i = 0; i + 1 < list_length / sizeof(WORD); i += 2) {
      char own[64];
      // The words 0x0416 and 0x04E4 give \StringFileInfo\041604e4\FileVersion, 36 characters. The
      // leading backslash and lowercase digits keep it different from kFixedPath, so the count of
      // fixed tables below rises at most once per file.
      std::snprintf(own, sizeof own, "\\StringFileInfo\\%04x%04x\\FileVersion", words[i], words[i + 1]);
      paths.push_back(own);
    }
  }
  for (const std::string& value_path : paths) {
    Lookup expected = SystemLookup(system_block, value_path);
    Lookup actual = PortableLookup(portable_block, value_path);
    ++tally.paths_compared;
    if (value_path == kFixedPath && expected) ++tally.with_fixed_table;
    // Two missing values are equal here, but a missing value and an empty one are not.
    if (expected != actual) {
      std::printf("MISMATCH %s %s: system %s, reader %s\n", path.c_str(), value_path.c_str(), Show(expected).c_str(),
                  Show(actual).c_str());
      ++tally.mismatches;
    }
  }
}

void CompareFolder(const std::string& folder, Tally& tally) {
  WIN32_FIND_DATAA entry;
  HANDLE search = ::FindFirstFileA((folder + "\\*").c_str(), &entry);
  if (search == INVALID_HANDLE_VALUE) {
    std::printf("skipped %s (not there)\n", folder.c_str());
    return;
  }
  int before = tally.pe_files;
  do {
    // The entries "." and ".." are directories too, so this test also drops them.
    if ((entry.dwFileAttributes & FILE_ATTRIBUTE_DIRECTORY) == 0) Compare(folder + "\\" + entry.cFileName, tally);
  } while (::FindNextFileA(search, &entry));
  ::FindClose(search);
  std::printf("%s: %d PE files\n", folder.c_str(), tally.pe_files - before);
}

}  // namespace

int main(int argc, char** argv) {
  Tally tally;
  for (int i = 1; i < argc; ++i) CompareFolder(argv[i], tally);
  std::printf("%d PE files, %d with version information, %d value paths compared, %d with the 041604E4 table, "
              "%d mismatches\n",
              tally.pe_files, tally.versioned, tally.paths_compared, tally.with_fixed_table, tally.mismatches);
  // Checked before the mismatches, so too small a sample fails even when everything compared was
  // equal.
  if (tally.versioned < kFewestVersionedFiles) {
    std::printf("too few files with version information to tell anything\n");
    return 1;
  }
  return tally.mismatches == 0 ? 0 : 1;
}
