// The real door waiting for a caller's key on a socket line: CPU time and
// wake-ups seen from outside the process over a quiet window, then the
// time from the caller's key to the door's end.
//
//   line_idle [--seconds N] [--raw] [DOOR [BOARD [BBSFILES]]]
//
// Each run copies BOARD to a fresh temp directory, writes its caller record
// for a remote call on COM1 with BBSFILES, and starts DOOR there headless,
// in a session of its own, with COM1=fd:3 one end of a socket pair (telnet
// unless --raw) as a BBS hands over a telnet caller. The other end reads
// all the door sends until the closing prompt, waits for quiet, measures
// for N seconds, then sends "x". It measures, it does not judge: exit status
// 0 when the door could be measured, 2 when it could not. The defaults are
// the build's own door, demo board and bbsfiles.
#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <sys/socket.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <ctime>
#include <filesystem>
#include <fstream>
#include <string>

namespace fs = std::filesystem;

namespace {

constexpr char kPrompt[] = "Press any key to resume";
constexpr int kHandedFd = 3;
constexpr double kQuietSeconds = 0.3;
constexpr double kTimeoutSeconds = 15;

double Now() {
  timespec ts{};
  clock_gettime(CLOCK_MONOTONIC, &ts);
  return static_cast<double>(ts.tv_sec) + static_cast<double>(ts.tv_nsec) / 1e9;
}

// Time on a CPU and times run, summed over the process's threads
// (/proc/PID/task/*/schedstat: nanoseconds, wait, timeslices).
struct Sched {
  std::uint64_t cpuNs = 0;
  std::uint64_t runs = 0;
};
Sched Read(pid_t pid) {
  Sched s;
  std::error_code ec;
  for (const auto& t :
       fs::directory_iterator(fs::path("/proc") / std::to_string(pid) / "task", ec)) {
    std::ifstream in(t.path() / "schedstat");
    std::uint64_t cpu = 0, wait = 0, runs = 0;
    if (in >> cpu >> wait >> runs) {
      s.cpuNs += cpu;
      s.runs += runs;
    }
  }
  return s;
}

// Reads what the door sends until `done` says so or the time is up; true
// when it said so.
template <typename Done>
bool ReadUntil(int fd, std::string& got, double timeout, Done done) {
  const double end = Now() + timeout;
  char buffer[65536];
  while (!done()) {
    if (Now() >= end) return false;
    pollfd p{fd, POLLIN, 0};
    if (poll(&p, 1, 10) <= 0) continue;
    const ssize_t n = read(fd, buffer, sizeof buffer);
    if (n <= 0) return false;
    got.append(buffer, static_cast<std::size_t>(n));
  }
  return true;
}

int Fail(const char* what) {
  std::fprintf(stderr, "line_idle: %s\n", what);
  return 2;
}

}  // namespace

int main(int argc, char** argv) {
  double seconds = 10;
  bool raw = false;
  std::string paths[3] = {MIRAVELT_DOOR, MIRAVELT_BOARD, MIRAVELT_BBSFILES};
  int positional = 0;
  for (int i = 1; i < argc; ++i) {
    if (std::strcmp(argv[i], "--seconds") == 0 && i + 1 < argc)
      seconds = std::atof(argv[++i]);
    else if (std::strcmp(argv[i], "--raw") == 0)
      raw = true;
    else if (positional < 3)
      paths[positional++] = argv[i];
  }
  const std::string& door = paths[0];
  char tmpl[] = "/tmp/line-idle-XXXXXX";
  if (mkdtemp(tmpl) == nullptr) return Fail("no temp directory");
  const fs::path dir = tmpl;
  std::error_code ec;
  fs::copy(paths[1], dir, fs::copy_options::recursive, ec);
  const std::string write = "'" + paths[2] + "' write '" + dir.string() +
                            "' --node 0 --fresh --from '" + paths[1] +
                            "/board.txt' LocalLogin=0 ComPort=1 >/dev/null";
  if (ec || std::system(write.c_str()) != 0) return Fail("cannot write the board's records");

  int pair[2];
  if (socketpair(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0, pair) != 0) return Fail("socketpair");
  const pid_t pid = fork();
  if (pid == 0) {
    setsid();
    const int null = open("/dev/null", O_RDWR);
    dup2(null, 0);
    dup2(null, 1);
    dup2(null, 2);
    // dup2 onto itself would leave close-on-exec set.
    if (pair[0] == kHandedFd)
      fcntl(kHandedFd, F_SETFD, 0);
    else
      dup2(pair[0], kHandedFd);
    if (chdir(dir.c_str()) != 0) _exit(127);
    setenv("PCEXPRESS", dir.c_str(), 1);
    setenv("COM1", raw ? "fd:3,raw" : "fd:3", 1);
    execl(door.c_str(), door.c_str(), static_cast<char*>(nullptr));
    _exit(127);
  }
  close(pair[0]);
  const int caller = pair[1];
  std::string got;
  if (!ReadUntil(caller, got, kTimeoutSeconds,
                 [&] { return got.find(kPrompt) != std::string::npos; })) {
    kill(pid, SIGKILL);
    return Fail("no closing prompt");
  }
  // Quiet: nothing more for a while.
  for (std::size_t size = 0; size != got.size();) {
    size = got.size();
    std::string more;
    ReadUntil(caller, more, kQuietSeconds, [] { return false; });
    got += more;
  }

  const Sched before = Read(pid);
  const double start = Now();
  std::string during;
  ReadUntil(caller, during, seconds, [] { return false; });
  const double wall = Now() - start;
  const Sched after = Read(pid);

  const double keyAt = Now();
  (void)!::write(caller, "x", 1);
  int status = 0;
  while (waitpid(pid, &status, WNOHANG) == 0) {
    if (Now() - keyAt > kTimeoutSeconds) {
      kill(pid, SIGKILL);
      return Fail("the door did not end after the key");
    }
    const timespec pause{0, 100'000};
    nanosleep(&pause, nullptr);
  }
  const double ended = Now() - keyAt;
  fs::remove_all(dir, ec);

  const double cpu = static_cast<double>(after.cpuNs - before.cpuNs) / 1e9;
  std::printf("line            COM1=%s (socket pair)\n", raw ? "fd:3,raw" : "fd:3");
  std::printf("window          %.2f s\n", wall);
  std::printf("cpu             %.4f %% of one core (%.3f ms)\n", 100.0 * cpu / wall, cpu * 1e3);
  std::printf("wake-ups        %.1f a second (%llu)\n",
              static_cast<double>(after.runs - before.runs) / wall,
              static_cast<unsigned long long>(after.runs - before.runs));
  std::printf("sent meanwhile  %zu bytes\n", during.size());
  std::printf("key to the end  %.1f ms, exit status %d\n", ended * 1e3,
              WIFEXITED(status) ? WEXITSTATUS(status) : -1);
  return 0;
}
