// The launcher's signature check (CheckUpdateSignature) beside its checksum (FileCRC32) on the
// same 128 MiB file, signed in both minisign forms: the prehashed "ED", which streams the file
// through BLAKE2b-512, and the legacy "Ed", which holds the whole file in memory. Real time:
// most of each run is reading the file (from the page cache after the first run).
// The key pair is made for the run; the file lives in a private temporary folder and is removed
// afterwards.

#include <sodium.h>
#include <stdlib.h>

#include <cstdint>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <random>
#include <string>
#include <system_error>
#include <vector>

#include <benchmark/benchmark.h>

#include "service/signature/update_signature.h"
#include "support/CRC.h"

namespace {

namespace minisign = corvane::service::minisign;
using corvane::service::CheckUpdateSignature;
using corvane::service::SignatureCheck;

// 128 << 20 is 134,217,728 bytes, a multiple of 8, so the fill loop in main, which writes whole
// 8-byte words, leaves no tail unset.
constexpr std::size_t kLargeSize = std::size_t{128} << 20;

struct BenchFiles {
  std::string file;
  std::string prehashed_signature;
  std::string legacy_signature;
  std::string public_key;
};

// Benchmark functions receive only their State, so main leaves the paths and the public key here
// before it starts them.
BenchFiles& Files() {
  static BenchFiles files;
  return files;
}

std::string Base64(const std::vector<unsigned char>& bytes) { return minisign::EncodeBase64(bytes.data(), bytes.size()); }

// A signature file as minisign writes it, made with libsodium the way minisign makes it.
std::string SignatureFile(const char* algorithm, const std::vector<unsigned char>& message,
                          const std::vector<unsigned char>& key_id, const unsigned char* secret_key) {
  // For "ED" the message is the file's 64-byte hash, for "Ed" the file's whole content; the
  // signing call is the same.
  std::vector<unsigned char> signature(crypto_sign_BYTES);
  crypto_sign_detached(signature.data(), nullptr, message.data(), message.size(), secret_key);
  const std::string comment = "timestamp:1700000000\tfile:corvane.exe";
  // The second signature covers the 64 raw bytes of the first followed by the comment text,
  // without the "trusted comment: " label or the line end, so a change to either would break it.
  std::vector<unsigned char> signed_comment = signature;
  signed_comment.insert(signed_comment.end(), comment.begin(), comment.end());
  std::vector<unsigned char> global(crypto_sign_BYTES);
  crypto_sign_detached(global.data(), nullptr, signed_comment.data(), signed_comment.size(), secret_key);
  // Two algorithm letters, the 8-byte key id and the 64-byte signature make 74 bytes, or 100
  // Base64 characters.
  std::vector<unsigned char> blob(algorithm, algorithm + 2);
  blob.insert(blob.end(), key_id.begin(), key_id.end());
  blob.insert(blob.end(), signature.begin(), signature.end());
  return "untrusted comment: benchmark\n" + Base64(blob) + "\ntrusted comment: " + comment + "\n" + Base64(global) +
         "\n";
}

void BM_FileCRC32(benchmark::State& state) {
  std::uint32_t checksum = 0;
  for (auto _ : state) {
    if (!corvane::support::FileCRC32(Files().file, checksum)) {
      // SkipWithError only marks the run as failed; the break is what leaves the loop.
      state.SkipWithError("FileCRC32 failed");
      break;
    }
    benchmark::DoNotOptimize(checksum);
  }
  state.SetBytesProcessed(static_cast<std::int64_t>(state.iterations()) * static_cast<std::int64_t>(kLargeSize));
}

void BM_CheckUpdateSignature(benchmark::State& state, const std::string& signature_path) {
  for (auto _ : state) {
    if (CheckUpdateSignature(Files().file, signature_path, Files().public_key, "corvane.exe", "") !=
        SignatureCheck::kValid) {
      state.SkipWithError("the signature did not hold");
      break;
    }
  }
  // Counts the file's bytes only, so the rate compares directly with that of BM_FileCRC32.
  state.SetBytesProcessed(static_cast<std::int64_t>(state.iterations()) * static_cast<std::int64_t>(kLargeSize));
}

void BM_CheckUpdateSignaturePrehashed(benchmark::State& state) {
  BM_CheckUpdateSignature(state, Files().prehashed_signature);
}
void BM_CheckUpdateSignatureLegacy(benchmark::State& state) { BM_CheckUpdateSignature(state, Files().legacy_signature); }

BENCHMARK(BM_FileCRC32)->Unit(benchmark::kMillisecond)->UseRealTime();
BENCHMARK(BM_CheckUpdateSignaturePrehashed)->Unit(benchmark::kMillisecond)->UseRealTime();
BENCHMARK(BM_CheckUpdateSignatureLegacy)->Unit(benchmark::kMillisecond)->UseRealTime();

}  // namespace

int main(int argc, char** argv) {
  benchmark::Initialize(&argc, argv);
  if (benchmark::ReportUnrecognizedArguments(argc, argv)) return 1;
  if (sodium_init() < 0) return 1;

  std::vector<unsigned char> content(kLargeSize);
  // A fixed seed gives the same content on each run; each word is split low byte first, so the
  // machine's byte order does not matter.
  std::mt19937_64 generator(2024);
  for (std::size_t i = 0; i + 8 <= content.size(); i += 8) {
    const std::uint64_t word = generator();
    for (int b = 0; b < 8; ++b) content[i + b] = static_cast<unsigned char>(word >> (8 * b));
  }

  // mkdtemp overwrites the six X in place, so the template has to be a writable string, and
  // afterwards folder holds the real path.
  std::string folder = (std::filesystem::temp_directory_path() / "corvane-signature-bench-XXXXXX").string();
  if (::mkdtemp(folder.data()) == nullptr) {
    std::perror("mkdtemp");
    return 1;
  }
  BenchFiles& files = Files();
  files.file = folder + "/corvane.exe";
  files.prehashed_signature = folder + "/prehashed.minisig";
  files.legacy_signature = folder + "/legacy.minisig";
  // The unnamed stream is destroyed at the end of the statement, which flushes and closes the file
  // before a benchmark opens it.
  std::ofstream(files.file, std::ios::binary)
      .write(reinterpret_cast<const char*>(content.data()), static_cast<std::streamsize>(content.size()));

  unsigned char public_key[crypto_sign_PUBLICKEYBYTES];
  unsigned char secret_key[crypto_sign_SECRETKEYBYTES];
  crypto_sign_keypair(public_key, secret_key);
  std::vector<unsigned char> key_id(minisign::kKeyIdBytes);
  randombytes_buf(key_id.data(), key_id.size());
  // The public key blob is laid out like a signature's: 2 + 8 + 32 = 42 bytes. The letters are
  // "Ed" for both signature forms.
  std::vector<unsigned char> key_blob = {'E', 'd'};
  key_blob.insert(key_blob.end(), key_id.begin(), key_id.end());
  key_blob.insert(key_blob.end(), public_key, public_key + sizeof public_key);
  files.public_key = Base64(key_blob);

  // With no key and a 64-byte output this is BLAKE2b-512, the hash the prehashed form signs in
  // place of the file.
  std::vector<unsigned char> hash(crypto_generichash_BYTES_MAX);
  crypto_generichash(hash.data(), hash.size(), content.data(), content.size(), nullptr, 0);
  std::ofstream(files.prehashed_signature, std::ios::binary) << SignatureFile("ED", hash, key_id, secret_key);
  std::ofstream(files.legacy_signature, std::ios::binary) << SignatureFile("Ed", content, key_id, secret_key);
  sodium_memzero(secret_key, sizeof secret_key);
  content = {};

  benchmark::RunSpecifiedBenchmarks();
  benchmark::Shutdown();

  // Given an error_code, remove_all reports failure there instead of throwing, so a failed
  // clean-up does not change the exit status.
  std::error_code ignored;
  std::filesystem::remove_all(folder, ignored);
  return 0;
}
