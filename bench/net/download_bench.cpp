// Downloads files of several sizes (default 16 MiB and 256 MiB) from pyftpdlib on 127.0.0.1
// with FetchUpdateFile and with curl, from the same server in the same run, and prints both
// throughputs and this process's peak resident memory after each of its own downloads. The
// fetch streams in 32768-byte blocks, so the peak must not grow with the file's size; the
// program exits with 1 when it grows by more than kAllowedGrowthKiB between the sizes.
#include <sys/stat.h>

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include "bench/net/bench_files.h"
#include "components/progress_bar.h"
#include "service/ftp/update_fetch.h"
#include "testbed/ftp_server_process.h"
#include "tests/common/client_limits.h"
#include "tests/common/test_files.h"

namespace {

using corvane::bench::PeakResidentKiB;
using corvane::bench::WritePatternFile;
using corvane::testbed::FtpServerProcess;
using corvane::testing::TempFolder;
using Clock = std::chrono::steady_clock;

// 4 MiB is far below the 240 MiB between the default sizes, so a fetch that held the whole file in
// memory would go over it.
constexpr long kAllowedGrowthKiB = 4096;
// Written to both the server's settings file and curl's netrc, so that the two clients log in with
// the same password.
constexpr const char* kBenchPassword = "bench123";

// Gives 0 when no time was measured, which avoids a division by zero; 256 MiB in 0.5 s gives 512.
double MiBPerSecond(std::uintmax_t bytes, double seconds) {
  return seconds > 0 ? static_cast<double>(bytes) / (1024.0 * 1024.0) / seconds : 0;
}

// curl's own measure of the transfer, from its --write-out.
double CurlMiBPerSecond(const std::string& netrc, std::uint16_t port, const std::string& name,
                        const std::string& output, std::uintmax_t expected_bytes) {
  // The file goes to output, which leaves stdout with nothing but the speed figure for the pipe to
  // read.
  const std::string command = "curl --silent --show-error --netrc-file '" + netrc + "' --output '" +
                              output + "' --write-out '%{speed_download}' " +
                              "ftp://127.0.0.1:" + std::to_string(port) + "/updates/" + name;
  FILE* pipe = ::popen(command.c_str(), "r");
  if (pipe == nullptr) return -1;
  char text[64] = {};
  // One byte less than the buffer is read, so the zeroed last byte still ends the text for strtod.
  const std::size_t got = std::fread(text, 1, sizeof text - 1, pipe);
  const int status = ::pclose(pipe);
  // A failed or short download gives -1, which shows in the table as -1.0 and does not stop the
  // run.
  if (status != 0 || got == 0 || std::filesystem::file_size(output) != expected_bytes) return -1;
  return std::strtod(text, nullptr) / (1024.0 * 1024.0);
}

}  // namespace

int main(int argc, char** argv) {
  std::vector<std::size_t> sizes;
  for (int i = 1; i < argc; ++i) sizes.push_back(std::strtoul(argv[i], nullptr, 10));
  if (sizes.empty()) sizes = {16, 256};

  TempFolder dir;
  std::filesystem::create_directories(dir / "root/updates");
  std::filesystem::create_directories(dir / "temp");
  const std::string settings = dir / "ftp.conf";
  std::ofstream(settings) << "password=" << kBenchPassword << "\n";
  ::chmod(settings.c_str(), 0600);
  const std::string netrc = dir / "netrc";
  std::ofstream(netrc) << "machine 127.0.0.1 login corvane password " << kBenchPassword << "\n";
  ::chmod(netrc.c_str(), 0600);
  // All files are written before the first fetch, so the 1 MiB block WritePatternFile uses is
  // already part of the first peak and adds nothing to the growth.
  for (std::size_t mebibytes : sizes) {
    WritePatternFile(dir / "root/updates/file-" + std::to_string(mebibytes) + ".bin",
                     mebibytes);
  }

  FtpServerProcess server(CORVANE_FTP_SERVER_SCRIPT, dir / "root", settings);
  std::printf("%10s %16s %16s %18s\n", "size MiB", "fetch MiB/s", "curl MiB/s",
              "fetch peak RSS KiB");

  long first_peak = -1;
  long last_peak = -1;
  for (std::size_t mebibytes : sizes) {
    const std::string name = "file-" + std::to_string(mebibytes) + ".bin";
    const std::string staged = dir / "temp/" + name;
    const std::uintmax_t bytes = static_cast<std::uintmax_t>(mebibytes) * 1024 * 1024;

    // A new client and bar for each size, so that no connection or progress carries over from the
    // download before.
    corvane::service::TIdFTP ftp(corvane::testing::LoopbackFtpLimits());
    corvane::components::TProgressBar bar;
    ftp.OnWork = [&bar](corvane::service::TWorkMode, std::int32_t count) {
      bar.SetPosition(count);
    };
    // The clock covers the whole call, so connecting and logging in count against the fetch and
    // weigh more on small files.
    const auto start = Clock::now();
    try {
      corvane::service::FetchUpdateFile(ftp, bar, {"127.0.0.1", server.Port(), settings}, name,
                                        staged);
    } catch (const std::exception& error) {
      std::fprintf(stderr, "fetch of %s failed: %s\n", name.c_str(), error.what());
      // 2 stands for a download that failed or had the wrong size; 1 is kept for memory growth.
      return 2;
    }
    const double seconds = std::chrono::duration<double>(Clock::now() - start).count();
    if (std::filesystem::file_size(staged) != bytes) {
      std::fprintf(stderr, "fetch of %s gave the wrong size\n", name.c_str());
      return 2;
    }
    // The peak is never reset between sizes, so it can only stay or rise; sizes given in
    // descending order would hide any growth.
    const long peak = PeakResidentKiB();
    // Removed before curl fetches the same file, so that the two downloaded copies never take up
    // disk space together.
    std::filesystem::remove(staged);

    const std::string curl_output = dir / "temp/curl-" + name;
    const double curl = CurlMiBPerSecond(netrc, server.Port(), name, curl_output, bytes);
    std::filesystem::remove(curl_output);

    std::printf("%10zu %16.1f %16.1f %18ld\n", mebibytes, MiBPerSecond(bytes, seconds), curl, peak);
    // A negative value means no peak has been kept yet; only the first reading becomes the base.
    if (first_peak < 0) first_peak = peak;
    last_peak = peak;
  }
  // Peaks of 9000 and then 9500 KiB give 500 and exit code 0; the program exits with 1 from 4097
  // KiB on. With a single size the growth is 0.
  const long growth = last_peak - first_peak;
  std::printf("peak resident memory grew by %ld KiB from the first size to the last\n", growth);
  return growth > kAllowedGrowthKiB ? 1 : 0;
}
