// CRC-32 throughput on a 256 MiB buffer and a 256 MiB file, beside zlib's crc32. The buffer
// runs are timed in CPU time (steadier on a shared machine); the file run in real time, since
// most of it is the read and the page faults of its one fresh allocation.
// The file lives in a private temporary folder for the run and is removed afterwards.

#include <stdlib.h>
#include <zlib.h>

#include <cstdint>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <random>
#include <string>
#include <system_error>
#include <vector>

#include <benchmark/benchmark.h>

#include "support/CRC.h"

namespace {

constexpr std::size_t kLargeSize = std::size_t{256} << 20;

std::vector<std::uint8_t>& Buffer() {
  static std::vector<std::uint8_t> buffer;
  return buffer;
}
std::string& FilePath() {
  static std::string path;
  return path;
}

void BM_UpdateCRC32(benchmark::State& state) {
  const auto length = static_cast<std::size_t>(state.range(0));
  const std::uint8_t* data = Buffer().data();
  for (auto _ : state) {
    benchmark::DoNotOptimize(~corvane::support::UpdateCRC32(0xFFFFFFFFu, data, length));
  }
  state.SetBytesProcessed(static_cast<std::int64_t>(state.iterations()) * static_cast<std::int64_t>(length));
}

void BM_ZlibCrc32(benchmark::State& state) {
  const auto length = static_cast<std::size_t>(state.range(0));
  const std::uint8_t* data = Buffer().data();
  for (auto _ : state) benchmark::DoNotOptimize(crc32_z(0L, data, length));
  state.SetBytesProcessed(static_cast<std::int64_t>(state.iterations()) * static_cast<std::int64_t>(length));
}

// The whole routine: open, one allocation, one read (from the page cache after the first
// run), checksum.
void BM_FileCRC32(benchmark::State& state) {
  std::uint32_t checksum = 0;
  for (auto _ : state) {
    if (!corvane::support::FileCRC32(FilePath(), checksum)) {
      state.SkipWithError("FileCRC32 failed");
      break;
    }
    benchmark::DoNotOptimize(checksum);
  }
  state.SetBytesProcessed(static_cast<std::int64_t>(state.iterations()) * static_cast<std::int64_t>(kLargeSize));
}

BENCHMARK(BM_UpdateCRC32)->Arg(4096)->Arg(kLargeSize)->Unit(benchmark::kMicrosecond);
BENCHMARK(BM_ZlibCrc32)->Arg(4096)->Arg(kLargeSize)->Unit(benchmark::kMicrosecond);
BENCHMARK(BM_FileCRC32)->Unit(benchmark::kMillisecond)->UseRealTime();

}  // namespace

int main(int argc, char** argv) {
  benchmark::Initialize(&argc, argv);
  if (benchmark::ReportUnrecognizedArguments(argc, argv)) return 1;

  std::vector<std::uint8_t>& buffer = Buffer();
  buffer.resize(kLargeSize);
  std::mt19937_64 generator(2024);
  for (std::size_t i = 0; i + 8 <= buffer.size(); i += 8) {
    const std::uint64_t word = generator();
    for (int b = 0; b < 8; ++b) buffer[i + b] = static_cast<std::uint8_t>(word >> (8 * b));
  }
  const std::uint32_t ours = ~corvane::support::UpdateCRC32(0xFFFFFFFFu, buffer.data(), buffer.size());
  const auto theirs = static_cast<std::uint32_t>(crc32_z(0L, buffer.data(), buffer.size()));
  if (ours != theirs) {
    std::fprintf(stderr, "CRC-32 differs from zlib: %08X against %08X\n", ours, theirs);
    return 1;
  }

  std::string folder = (std::filesystem::temp_directory_path() / "corvane-crc-bench-XXXXXX").string();
  if (::mkdtemp(folder.data()) == nullptr) {
    std::perror("mkdtemp");
    return 1;
  }
  FilePath() = folder + "/large.bin";
  std::ofstream(FilePath(), std::ios::binary)
      .write(reinterpret_cast<const char*>(buffer.data()), static_cast<std::streamsize>(buffer.size()));

  benchmark::RunSpecifiedBenchmarks();
  benchmark::Shutdown();

  std::error_code ignored;
  std::filesystem::remove_all(folder, ignored);
  return 0;
}
