// Downloads files of 8 and 64 MiB from nginx on 127.0.0.1 with FetchUpdateFileOverHttp and with
// the curl program, from the same server in the same run, into the same folder.
//
//   BM_LauncherFetch/<MiB>  the launcher's fetch, a connection and a staged file each time;
//                           peak_rss_KiB is this process's peak resident memory over the run
//                           (reset before it), which must not grow with the file's size
//   BM_Curl/<MiB>           curl -s -o FILE URL as a child process, its start included;
//                           own_bytes_per_second is curl's own measure of the transfer
//                           (--write-out %{speed_download}), which leaves its start out, and
//                           peak_rss_KiB curl's peak resident memory
//
// nginx runs as Debian ships it for static files (one worker, sendfile). After the runs the
// program prints how much the fetch's peak grew from the smallest size to the largest and exits
// with 1 when it grew by more than kAllowedGrowthKiB: the fetch streams in 32768-byte blocks.
#include <arpa/inet.h>
#include <benchmark/benchmark.h>
#include <fcntl.h>
#include <netinet/in.h>
#include <signal.h>
#include <spawn.h>
#include <sys/resource.h>
#include <sys/socket.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <map>
#include <memory>
#include <stdexcept>
#include <string>
#include <thread>
#include <vector>

#include "bench/net/bench_files.h"
#include "components/progress_bar.h"
#include "service/http/http_file_fetch.h"
#include "tests/common/client_limits.h"
#include "tests/common/test_files.h"

extern char** environ;

namespace {

using corvane::testing::TempFolder;

constexpr long kAllowedGrowthKiB = 4096;

// Runs argv (argv[0] a path) with stdout into stdout_path; its exit status and peak resident
// memory in KiB (ru_maxrss of the child alone).
struct ChildResult {
  int status = -1;
  long peak_rss_kib = 0;
};

ChildResult RunChild(const std::vector<std::string>& arguments, const std::string& stdout_path) {
  std::vector<char*> argv;
  for (const std::string& argument : arguments) argv.push_back(const_cast<char*>(argument.c_str()));
  argv.push_back(nullptr);
  posix_spawn_file_actions_t actions;
  posix_spawn_file_actions_init(&actions);
  posix_spawn_file_actions_addopen(&actions, STDOUT_FILENO, stdout_path.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0600);
  pid_t pid = -1;
  const int spawned = ::posix_spawn(&pid, argv[0], &actions, nullptr, argv.data(), environ);
  posix_spawn_file_actions_destroy(&actions);
  ChildResult result;
  if (spawned != 0) return result;
  int status = 0;
  rusage usage{};
  if (::wait4(pid, &status, 0, &usage) != pid) return result;
  result.status = WIFEXITED(status) ? WEXITSTATUS(status) : -1;
  result.peak_rss_kib = usage.ru_maxrss;
  return result;
}

std::uint16_t FreeLoopbackPort() {
  const int s = ::socket(AF_INET, SOCK_STREAM, 0);
  sockaddr_in address{};
  address.sin_family = AF_INET;
  address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  socklen_t length = sizeof address;
  if (s < 0 || ::bind(s, reinterpret_cast<sockaddr*>(&address), sizeof address) != 0 ||
      ::getsockname(s, reinterpret_cast<sockaddr*>(&address), &length) != 0) {
    throw std::runtime_error("no free port on 127.0.0.1");
  }
  ::close(s);
  return ntohs(address.sin_port);
}

bool Listening(std::uint16_t port) {
  const int s = ::socket(AF_INET, SOCK_STREAM, 0);
  sockaddr_in address{};
  address.sin_family = AF_INET;
  address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  address.sin_port = htons(port);
  const bool connected = ::connect(s, reinterpret_cast<sockaddr*>(&address), sizeof address) == 0;
  ::close(s);
  return connected;
}

// nginx serving www under /corvane/ on 127.0.0.1, in the foreground, for the program's run.
class NginxProcess {
 public:
  NginxProcess(const std::string& dir, const std::string& www) : port_(FreeLoopbackPort()) {
    std::vector<std::string> temps;
    for (const char* name : {"body", "proxy", "fastcgi", "uwsgi", "scgi"}) {
      temps.push_back(dir + "/" + name);
      std::filesystem::create_directories(temps.back());
      std::filesystem::permissions(temps.back(), std::filesystem::perms::all);
    }
    const std::string config = dir + "/nginx.conf";
    std::ofstream(config) << "daemon off;\npid " << dir << "/nginx.pid;\nerror_log " << dir << "/error.log;\n"
                          << "events { worker_connections 64; }\nhttp {\n    access_log off;\n"
                          << "    sendfile on;\n    tcp_nopush on;\n"
                          << "    client_body_temp_path " << temps[0] << ";\n    proxy_temp_path " << temps[1]
                          << ";\n    fastcgi_temp_path " << temps[2] << ";\n    uwsgi_temp_path " << temps[3]
                          << ";\n    scgi_temp_path " << temps[4] << ";\n"
                          << "    types { application/octet-stream bin; }\n"
                          << "    server {\n        listen 127.0.0.1:" << port_ << ";\n"
                          << "        location /corvane/ { alias " << www << "/; }\n    }\n}\n";
    std::vector<std::string> arguments = {CORVANE_NGINX, "-c", config, "-p", dir, "-e", dir + "/error.log"};
    std::vector<char*> argv;
    for (std::string& argument : arguments) argv.push_back(argument.data());
    argv.push_back(nullptr);
    if (::posix_spawn(&pid_, argv[0], nullptr, nullptr, argv.data(), environ) != 0) {
      throw std::runtime_error("nginx did not start");
    }
    for (int i = 0; i < 200 && !Listening(port_); ++i) std::this_thread::sleep_for(std::chrono::milliseconds(25));
    if (!Listening(port_)) {
      Stop();
      throw std::runtime_error("nginx does not listen on 127.0.0.1:" + std::to_string(port_));
    }
  }
  ~NginxProcess() { Stop(); }
  NginxProcess(const NginxProcess&) = delete;
  NginxProcess& operator=(const NginxProcess&) = delete;

  std::uint16_t Port() const { return port_; }

 private:
  void Stop() {
    if (pid_ <= 0) return;
    ::kill(pid_, SIGQUIT);  // nginx's graceful stop: its workers go with it
    int status = 0;
    ::waitpid(pid_, &status, 0);
    pid_ = -1;
  }

  std::uint16_t port_;
  pid_t pid_ = -1;
};

struct Served {
  TempFolder dir;
  std::unique_ptr<NginxProcess> nginx;
  std::string base_url;
};

Served* g_served = nullptr;
// The fetch's peak resident memory by file size in MiB, from the last run of each.
std::map<std::int64_t, long> g_fetch_peaks;

std::string FileName(std::int64_t mebibytes) { return "file-" + std::to_string(mebibytes) + ".bin"; }

std::uintmax_t Bytes(std::int64_t mebibytes) { return static_cast<std::uintmax_t>(mebibytes) * 1024 * 1024; }

void BM_LauncherFetch(benchmark::State& state) {
  const std::int64_t mebibytes = state.range(0);
  const std::string name = FileName(mebibytes);
  const std::string staged = g_served->dir / ("temp/" + name);
  corvane::service::HttpFileDeployment deployment;
  deployment.base = *corvane::service::http::ParseHttpUrl(g_served->base_url);
  corvane::service::HttpFileClient client(corvane::testing::LoopbackFtpLimits());
  corvane::components::TProgressBar bar;
  client.OnWork = [&bar](corvane::service::TWorkMode, std::int32_t count) { bar.SetPosition(count); };
  const bool reset = corvane::bench::ResetPeakResident();
  for (auto _ : state) {
    try {
      corvane::service::FetchUpdateFileOverHttp(client, bar, deployment, name, staged, {});
    } catch (const std::exception& error) {
      state.SkipWithError(error.what());
      break;
    }
    if (std::filesystem::file_size(staged) != Bytes(mebibytes)) {
      state.SkipWithError("the fetch staged the wrong size");
      break;
    }
    std::filesystem::remove(staged);
  }
  const long peak = corvane::bench::PeakResidentKiB();
  g_fetch_peaks[mebibytes] = reset ? peak : -1;
  state.SetBytesProcessed(static_cast<std::int64_t>(state.iterations() * Bytes(mebibytes)));
  state.counters["peak_rss_KiB"] = static_cast<double>(peak);
}

void BM_Curl(benchmark::State& state) {
  const std::int64_t mebibytes = state.range(0);
  const std::string name = FileName(mebibytes);
  const std::string output = g_served->dir / ("temp/curl-" + name);
  const std::string speed_file = g_served->dir / "temp/curl-speed";
  const std::vector<std::string> command = {CORVANE_CURL, "-s", "-o", output, "-w", "%{speed_download}",
                                            g_served->base_url + name};
  double own_speed_sum = 0;
  long peak = 0;
  for (auto _ : state) {
    const ChildResult result = RunChild(command, speed_file);
    if (result.status != 0 || std::filesystem::file_size(output) != Bytes(mebibytes)) {
      state.SkipWithError("curl failed or wrote the wrong size");
      break;
    }
    std::filesystem::remove(output);
    std::ifstream speed(speed_file);
    double bytes_per_second = 0;
    speed >> bytes_per_second;
    own_speed_sum += bytes_per_second;
    peak = std::max(peak, result.peak_rss_kib);
  }
  state.SetBytesProcessed(static_cast<std::int64_t>(state.iterations() * Bytes(mebibytes)));
  state.counters["own_bytes_per_second"] =
      benchmark::Counter(state.iterations() > 0 ? own_speed_sum / static_cast<double>(state.iterations()) : 0,
                         benchmark::Counter::kDefaults, benchmark::Counter::kIs1024);
  state.counters["peak_rss_KiB"] = static_cast<double>(peak);
}

const std::vector<std::int64_t> kSizes = {8, 64};

BENCHMARK(BM_LauncherFetch)->Arg(kSizes.front())->Arg(kSizes.back())->UseRealTime()->Unit(benchmark::kMillisecond);
BENCHMARK(BM_Curl)->Arg(kSizes.front())->Arg(kSizes.back())->UseRealTime()->Unit(benchmark::kMillisecond);

}  // namespace

int main(int argc, char** argv) {
  benchmark::Initialize(&argc, argv);
  if (benchmark::ReportUnrecognizedArguments(argc, argv)) return 1;
  Served served;
  std::filesystem::create_directories(served.dir / "www");
  std::filesystem::create_directories(served.dir / "temp");
  std::filesystem::create_directories(served.dir / "nginx");
  // nginx's workers read the files as its unprivileged user when it was started as root.
  std::filesystem::permissions(served.dir.path(), std::filesystem::perms::owner_all |
                                                      std::filesystem::perms::group_read |
                                                      std::filesystem::perms::group_exec |
                                                      std::filesystem::perms::others_read |
                                                      std::filesystem::perms::others_exec);
  for (const std::int64_t mebibytes : kSizes) {
    corvane::bench::WritePatternFile(served.dir / ("www/" + FileName(mebibytes)), static_cast<std::size_t>(mebibytes));
  }
  try {
    served.nginx = std::make_unique<NginxProcess>(served.dir / "nginx", served.dir / "www");
  } catch (const std::exception& error) {
    std::fprintf(stderr, "%s\n", error.what());
    return 2;
  }
  served.base_url = "http://127.0.0.1:" + std::to_string(served.nginx->Port()) + "/corvane/";
  g_served = &served;
  benchmark::RunSpecifiedBenchmarks();
  benchmark::Shutdown();
  g_served = nullptr;

  const auto first = g_fetch_peaks.find(kSizes.front());
  const auto last = g_fetch_peaks.find(kSizes.back());
  if (first == g_fetch_peaks.end() || last == g_fetch_peaks.end()) return 0;  // a filter left one out
  if (first->second < 0 || last->second < 0) {
    std::printf("the peak resident memory could not be reset between the runs: no growth figure\n");
    return 0;
  }
  const long growth = last->second - first->second;
  std::printf("the fetch's peak resident memory: %ld KiB over %lld MiB files, %ld KiB over %lld MiB files "
              "(grew by %ld KiB)\n",
              first->second, static_cast<long long>(kSizes.front()), last->second,
              static_cast<long long>(kSizes.back()), growth);
  return growth > kAllowedGrowthKiB ? 1 : 0;
}
