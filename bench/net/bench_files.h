// What the download benchmarks share: the files they serve and this process's peak memory.
#pragma once

#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <string>
#include <vector>

namespace corvane::bench {

// VmHWM: the peak resident set size of this process so far (or since ResetPeakResident), in
// KiB; -1 when it cannot be read.
inline long PeakResidentKiB() {
  std::ifstream status("/proc/self/status");
  std::string line;
  while (std::getline(status, line)) {
    if (line.rfind("VmHWM:", 0) == 0) return std::strtol(line.c_str() + 6, nullptr, 10);
  }
  return -1;
}

// Sets the peak resident set size back to the present one, so that the next reading of
// PeakResidentKiB is the peak of what comes in between. False where the kernel does not let it.
inline bool ResetPeakResident() {
  std::ofstream clear_refs("/proc/self/clear_refs");
  clear_refs << "5";
  clear_refs.flush();
  return static_cast<bool>(clear_refs);
}

// A file of the given size in MiB, of bytes that no compression shortens much and that differ
// from one MiB to the next. Exits the program when it cannot be written.
inline void WritePatternFile(const std::string& path, std::size_t mebibytes) {
  std::vector<char> block(1024 * 1024);
  for (std::size_t i = 0; i < block.size(); ++i) block[i] = static_cast<char>((i * 7 + 3) & 0xff);
  std::ofstream file(path, std::ios::binary | std::ios::trunc);
  for (std::size_t i = 0; i < mebibytes; ++i) {
    block[0] = static_cast<char>(i);
    file.write(block.data(), static_cast<std::streamsize>(block.size()));
  }
  if (!file) {
    std::fprintf(stderr, "cannot write %s\n", path.c_str());
    std::exit(2);
  }
}

}  // namespace corvane::bench
