// Peak memory of applying a delta patch to a 64 MiB product: the product is pseudo-random
// bytes from a fixed seed (nothing for the encoder to squeeze but what the releases share),
// the new release the same with a few regions changed, bytes inserted and a tail added, as a
// rebuilt program would be. The patch is made as corvane-publish makes it; then a fresh
// process of this program applies it with the launcher's reader, and its peak resident set
// (wait4's ru_maxrss) is printed beside that of a process that applies nothing.
//   delta_memory_bench [MiB]     (default 64)
#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdint>
#include <cstdio>
#include <filesystem>
#include <cstdlib>
#include <cstring>
#include <random>
#include <string>
#include <vector>

#include "service/delta/zstd_patch.h"
#include "tests/common/test_files.h"
#include "tools/publish/patch_encoder.h"

namespace {

using corvane::service::PatchLimits;
using corvane::service::PatchResult;

// Runs this program again with arguments; gives the child's peak resident set in KiB, or -1.
long PeakKibOfChild(const char* self, const std::vector<std::string>& arguments) {
  const pid_t child = fork();
  if (child < 0) return -1;
  if (child == 0) {
    std::vector<char*> argv{const_cast<char*>(self)};
    for (const std::string& argument : arguments) argv.push_back(const_cast<char*>(argument.c_str()));
    argv.push_back(nullptr);
    execv(self, argv.data());
    _exit(127);
  }
  int status = 0;
  rusage usage{};
  if (wait4(child, &status, 0, &usage) != child || !WIFEXITED(status) || WEXITSTATUS(status) != 0) return -1;
  return usage.ru_maxrss;
}

std::string Product(std::size_t size) {
  std::mt19937_64 random(20261217);
  std::string bytes(size, '\0');
  for (std::size_t i = 0; i + 8 <= size; i += 8) {
    const std::uint64_t word = random();
    std::memcpy(&bytes[i], &word, 8);
  }
  return bytes;
}

std::string NextRelease(std::string bytes) {
  std::mt19937_64 random(7);
  for (std::size_t at : {std::size_t{4096}, bytes.size() / 3, bytes.size() / 2, bytes.size() - 100000}) {
    for (std::size_t i = 0; i < 2000; ++i) bytes[at + i] = static_cast<char>(random());
  }
  bytes.insert(bytes.size() / 4, std::string(30000, 'i'));
  bytes.append(50000, 't');
  return bytes;
}

}  // namespace

int main(int argc, char** argv) {
  if (argc == 2 && std::strcmp(argv[1], "--nothing") == 0) return 0;
  if (argc == 6 && std::strcmp(argv[1], "--apply") == 0) {
    const std::uint64_t cap = std::strtoull(argv[5], nullptr, 10);
    const PatchResult result = corvane::service::ApplyPatchFile(argv[2], argv[3], argv[4], PatchLimits{cap, cap});
    return result == PatchResult::kApplied ? 0 : 1;
  }
  const std::size_t mib = argc == 2 ? std::strtoul(argv[1], nullptr, 10) : 64;
  if (mib == 0) {
    std::fprintf(stderr, "usage: %s [MiB]\n", argv[0]);
    return 2;
  }
  corvane::testing::TempFolder folder;
  const std::string old_path = folder / "old.exe";
  const std::string new_path = folder / "corvane.exe";
  {
    const std::string old_release = Product(mib << 20);
    folder.Write("old.exe", old_release);
    folder.Write("corvane.exe", NextRelease(old_release));
  }
  const std::string patch_path = folder / "corvane.exe.zst";
  if (const auto problem = corvane::publish::WritePatch(old_path, new_path, patch_path)) {
    std::fprintf(stderr, "%s\n", problem->c_str());
    return 1;
  }
  // The children start from this process's resident set at the fork, and wait4 reports the
  // peak over their whole life, so nothing large is held here while they run.
  const std::string result_path = folder / "corvane.exe.new";
  const std::string cap = std::to_string(std::uint64_t{2} * (mib << 20));
  const long baseline = PeakKibOfChild(argv[0], {"--nothing"});
  const long applying = PeakKibOfChild(argv[0], {"--apply", old_path, patch_path, result_path, cap});
  if (baseline < 0 || applying < 0 || corvane::testing::ReadWhole(result_path) != corvane::testing::ReadWhole(new_path)) {
    std::fprintf(stderr, "applying the patch failed\n");
    return 1;
  }
  std::printf("product: %zu MiB, new release %ju bytes, patch %ju bytes\n", mib,
              static_cast<std::uintmax_t>(std::filesystem::file_size(new_path)),
              static_cast<std::uintmax_t>(std::filesystem::file_size(patch_path)));
  std::printf("peak resident set applying the patch: %.1f MiB (a process applying nothing: %.1f MiB)\n",
              applying / 1024.0, baseline / 1024.0);
  return 0;
}
