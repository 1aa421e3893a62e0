// Starting the product and facts about the launcher's own process on POSIX systems.
//
// The product is a Windows program; a Linux desktop runs it with Wine's start command when
// wine is on PATH. It is started as a grandchild in a session of its own, so that it outlives
// the launcher and is never the launcher's zombie. A native program has no show state: it is
// passed on only to a Windows program run through wine. The launcher's own start-up state
// reads as normal, as nothing on POSIX starts a program with one.

#include "platform/process.h"

#include <fcntl.h>
#include <signal.h>
#include <sys/auxv.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

namespace corvane::platform {
namespace {

// Results as WinExec reports them.
constexpr unsigned kStarted = 33;
constexpr unsigned kOutOfResources = 0;
constexpr unsigned kFileNotFound = 2;
constexpr unsigned kPathNotFound = 3;
constexpr unsigned kBadFormat = 11;

bool IsRegularFile(const std::string& path) {
  struct stat info {};
  return ::stat(path.c_str(), &info) == 0 && S_ISREG(info.st_mode);
}

// Splits at blanks; a double-quoted stretch belongs to one word, without its quotes.
std::vector<std::string> SplitWords(const std::string& text) {
  std::vector<std::string> words;
  std::string word;
  bool in_word = false;
  bool quoted = false;
  for (char c : text) {
    if (c == '"') {
      quoted = !quoted;
      in_word = true;
    } else if ((c == ' ' || c == '\t') && !quoted) {
      if (in_word) words.push_back(word);
      word.clear();
      in_word = false;
    } else {
      word += c;
      in_word = true;
    }
  }
  if (in_word) words.push_back(word);
  return words;
}

// The program and its arguments. A command line that names an existing file as a whole is
// that file alone, so a path with blanks needs no quotes.
std::vector<std::string> ParseCommandLine(const std::string& command_line) {
  if (IsRegularFile(command_line)) return {command_line};
  return SplitWords(command_line);
}

bool IsWindowsImage(const std::string& path) {
  int fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC);
  if (fd < 0) return false;
  char magic[2] = {};
  ssize_t got = ::read(fd, magic, sizeof magic);
  ::close(fd);
  return got == 2 && magic[0] == 'M' && magic[1] == 'Z';
}

std::string FindOnPath(const std::string& name) {
  const char* path = std::getenv("PATH");
  if (path == nullptr) return {};
  std::string_view folders = path;
  for (;;) {
    const std::size_t end = folders.find(':');
    const std::string_view folder = folders.substr(0, end);
    std::string candidate(folder.empty() ? std::string_view(".") : folder);
    candidate.append("/").append(name);
    if (IsRegularFile(candidate) && ::access(candidate.c_str(), X_OK) == 0) return candidate;
    if (end == std::string_view::npos) return {};
    folders.remove_prefix(end + 1);
  }
}

// The start command's window option for a show state, or none for a normal window.
const char* WineStartOption(int show_state) {
  switch (show_state) {
    case kShowMaximized: return "/max";
    case 2:  // SW_SHOWMINIMIZED
    case 6:  // SW_MINIMIZE
    case kShowMinNoActive: return "/min";
    default: return nullptr;
  }
}

unsigned ResultOfExecError(int error) {
  switch (error) {
    case ENOENT: return kFileNotFound;
    case ENOTDIR: return kPathNotFound;
    case ENOMEM: return kOutOfResources;
    default: return kBadFormat;  // not executable, wrong format, no permission
  }
}

bool WriteAll(int fd, const void* data, std::size_t length) {
  const char* next = static_cast<const char*>(data);
  while (length > 0) {
    ssize_t written = ::write(fd, next, length);
    if (written < 0 && errno == EINTR) continue;
    if (written <= 0) return false;
    next += written;
    length -= static_cast<std::size_t>(written);
  }
  return true;
}

// In the grandchild: a clean process in the launcher's folder context, descriptors 0-2 on
// /dev/null and no other descriptor inherited; then the program. Only async-signal-safe calls.
[[noreturn]] void ExecDetached(char* const argv[], int report_fd) {
  sigset_t none;
  sigemptyset(&none);
  sigprocmask(SIG_SETMASK, &none, nullptr);
  signal(SIGPIPE, SIG_DFL);
  int null_fd = ::open("/dev/null", O_RDWR);
  if (null_fd >= 0) {
    ::dup2(null_fd, STDIN_FILENO);
    ::dup2(null_fd, STDOUT_FILENO);
    ::dup2(null_fd, STDERR_FILENO);
    if (null_fd > STDERR_FILENO) ::close(null_fd);
  }
  // The report pipe is close-on-exec already; every other descriptor becomes so too.
  if (::close_range(STDERR_FILENO + 1, ~0U, CLOSE_RANGE_CLOEXEC) != 0) {
    const long limit = ::sysconf(_SC_OPEN_MAX);
    for (int fd = STDERR_FILENO + 1; fd < limit && fd < 65536; ++fd) {
      if (fd != report_fd) ::close(fd);
    }
  }
  ::execv(argv[0], argv);
  int error = errno;
  WriteAll(report_fd, &error, sizeof error);
  ::_exit(127);
}

}  // namespace

unsigned WinExec(const std::string& command_line, int show_state) {
  std::vector<std::string> words = ParseCommandLine(command_line);
  if (words.empty()) return kFileNotFound;
  const std::string& program = words.front();
  if (!IsRegularFile(program)) {
    struct stat info {};
    return ::stat(program.c_str(), &info) == 0 ? kBadFormat : ResultOfExecError(errno);
  }

  std::vector<std::string> args;
  if (IsWindowsImage(program)) {
    std::string wine = FindOnPath("wine");
    if (wine.empty()) return kBadFormat;
    args.push_back(wine);
    // Wine's start command hands the show state to the Windows program (SW_SHOWNORMAL,
    // SW_SHOWMAXIMIZED or SW_SHOWMINIMIZED) and runs it in its own folder. Its options come
    // first: the word after /unix is the program, taken by its Unix path.
    args.push_back("start");
    if (const char* window_option = WineStartOption(show_state)) args.push_back(window_option);
    args.push_back("/unix");
  }
  // execv does not search PATH: a bare name means the file in the current folder.
  std::string path = program.find('/') == std::string::npos ? std::string("./") : std::string();
  path.append(program);
  args.push_back(std::move(path));
  args.insert(args.end(), words.begin() + 1, words.end());
  std::vector<char*> argv;
  for (std::string& arg : args) argv.push_back(arg.data());
  argv.push_back(nullptr);

  // The grandchild reports a failed exec through this pipe; a successful exec closes it.
  int report[2];
  if (::pipe2(report, O_CLOEXEC) != 0) return kOutOfResources;
  pid_t child = ::fork();
  if (child < 0) {
    ::close(report[0]);
    ::close(report[1]);
    return kOutOfResources;
  }
  if (child == 0) {
    ::close(report[0]);
    ::setsid();
    pid_t grandchild = ::fork();
    if (grandchild < 0) {
      int error = ENOMEM;
      WriteAll(report[1], &error, sizeof error);
      ::_exit(1);
    }
    if (grandchild == 0) ExecDetached(argv.data(), report[1]);
    ::_exit(0);
  }
  ::close(report[1]);
  int status = 0;
  while (::waitpid(child, &status, 0) < 0 && errno == EINTR) {
  }
  int error = 0;
  ssize_t got;
  do {
    got = ::read(report[0], &error, sizeof error);
  } while (got < 0 && errno == EINTR);
  ::close(report[0]);
  if (got == static_cast<ssize_t>(sizeof error)) return ResultOfExecError(error);
  return kStarted;
}

std::string ExecutablePath() {
  std::vector<char> buffer(4096);
  for (;;) {
    ssize_t length = ::readlink("/proc/self/exe", buffer.data(), buffer.size());
    if (length < 0) return {};
    if (static_cast<std::size_t>(length) < buffer.size()) return std::string(buffer.data(), static_cast<std::size_t>(length));
    buffer.resize(buffer.size() * 2);
  }
}

int StartupShowState() { return kShowNormal; }

// The kernel marks an exec that gave the program more than its caller had (a file capability,
// set-user-ID or set-group-ID) as secure; root, or the binary's own user, starting it gains
// nothing and is not marked.
bool RunsAboveItsCaller() { return ::getauxval(AT_SECURE) != 0; }
}  // namespace corvane::platform
