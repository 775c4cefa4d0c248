// The door while it waits for its closing key: CPU time and wake-ups over a
// quiet window, then the time from one key to the door's end.
//
//   idle_wait [--seconds N] [--runs N] [--extra-seconds N] [DOOR [BOARD]]
//
// Each run copies BOARD to a fresh temp directory, starts DOOR there on a new
// pseudo-terminal (80x25, xterm-256color), drains everything it draws, waits
// for the closing prompt, measures, then types "x" at a random point of the
// door's 55 ms tick and times the door's end. Only the first run waits
// --seconds; later runs wait --extra-seconds and are there for the latency.
// It measures, it does not judge: the exit status is 0 whenever the door could
// be measured, 2 when it could not.
#include <poll.h>
#include <pty.h>
#include <signal.h>
#include <sys/ioctl.h>
#include <sys/syscall.h>
#include <sys/wait.h>
#include <termios.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <ctime>
#include <filesystem>
#include <fstream>
#include <optional>
#include <random>
#include <string>
#include <string_view>
#include <vector>

#include "platform/clock.h"

#ifndef MIRAVELT_DOOR
#define MIRAVELT_DOOR "miravelt"
#endif
#ifndef MIRAVELT_BOARD
#define MIRAVELT_BOARD "demo"
#endif

namespace fs = std::filesystem;

namespace {

constexpr std::string_view kPrompt = "Press any key";
constexpr double kPromptTimeoutSeconds = 15;
// The prompt is drawn in the middle of a screen update; the measured window
// starts only once the door has stopped drawing for this long.
constexpr double kQuietSeconds = 0.3;
constexpr double kQuietTimeoutSeconds = 5;
constexpr double kExitTimeoutSeconds = 5;
// The door sleeps in tick-long steps; keys sent a fixed time after its last
// drawing would all land at the same point of a tick.
constexpr double kTickSeconds = 86400.0 / TicksPerDay;

std::uint64_t NowNs() {
  timespec ts{};
  clock_gettime(CLOCK_MONOTONIC, &ts);
  return static_cast<std::uint64_t>(ts.tv_sec) * 1000000000ull + static_cast<std::uint64_t>(ts.tv_nsec);
}

std::uint64_t SecondsToNs(double s) { return static_cast<std::uint64_t>(s * 1e9); }

struct Options {
  std::string door = MIRAVELT_DOOR;
  std::string board = MIRAVELT_BOARD;
  double seconds = 10;
  double extraSeconds = 1;
  int runs = 3;
};

void Usage(std::FILE* to) {
  std::fprintf(to,
               "usage: idle_wait [--seconds N] [--runs N] [--extra-seconds N] [DOOR [BOARD]]\n"
               "  DOOR   the door binary        (default %s)\n"
               "  BOARD  a board directory      (default %s)\n"
               "  --seconds N        measured wait of the first run (default 10)\n"
               "  --runs N           start/wait/key cycles (default 3)\n"
               "  --extra-seconds N  measured wait of the later runs (default 1)\n",
               MIRAVELT_DOOR, MIRAVELT_BOARD);
}

std::optional<Options> ParseOptions(int argc, char** argv) {
  Options o;
  std::vector<std::string> positional;
  for (int i = 1; i < argc; ++i) {
    std::string a = argv[i];
    std::string value;
    bool hasValue = false;
    if (a.rfind("--", 0) == 0) {
      if (const auto eq = a.find('='); eq != std::string::npos) {
        value = a.substr(eq + 1);
        a.resize(eq);
        hasValue = true;
      }
    }
    const auto next = [&]() -> std::optional<std::string> {
      if (hasValue) return value;
      if (i + 1 < argc) return std::string(argv[++i]);
      std::fprintf(stderr, "idle_wait: %s needs a value\n", a.c_str());
      return std::nullopt;
    };
    const auto number = [&](double& out, double min) {
      const auto v = next();
      if (!v) return false;
      char* end = nullptr;
      const double d = std::strtod(v->c_str(), &end);
      if (end == v->c_str() || *end != '\0' || !(d >= min)) {
        std::fprintf(stderr, "idle_wait: bad value for %s: %s\n", a.c_str(), v->c_str());
        return false;
      }
      out = d;
      return true;
    };
    if (a == "--help" || a == "-h") {
      Usage(stdout);
      std::exit(0);
    } else if (a == "--seconds") {
      if (!number(o.seconds, 0.1)) return std::nullopt;
    } else if (a == "--extra-seconds") {
      if (!number(o.extraSeconds, 0.1)) return std::nullopt;
    } else if (a == "--runs") {
      double r = 0;
      if (!number(r, 1)) return std::nullopt;
      o.runs = static_cast<int>(r);
    } else if (a.rfind("--", 0) == 0) {
      std::fprintf(stderr, "idle_wait: unknown option %s\n", a.c_str());
      return std::nullopt;
    } else {
      positional.push_back(a);
    }
  }
  if (positional.size() > 2) {
    Usage(stderr);
    return std::nullopt;
  }
  if (positional.size() >= 1) o.door = positional[0];
  if (positional.size() >= 2) o.board = positional[1];
  return o;
}

// ---- what the kernel says about the door ----------------------------------

struct TaskStats {
  std::uint64_t cpuNs = 0;       // schedstat field 1: time on a CPU
  std::uint64_t timeslices = 0;  // schedstat field 3: times it was run
  std::uint64_t voluntary = 0;
  std::uint64_t involuntary = 0;
  int threads = 0;
};

std::uint64_t StatusField(const fs::path& status, std::string_view name) {
  std::ifstream in(status);
  std::string line;
  while (std::getline(in, line)) {
    if (line.size() > name.size() && line.compare(0, name.size(), name) == 0 && line[name.size()] == ':')
      return std::strtoull(line.c_str() + name.size() + 1, nullptr, 10);
  }
  return 0;
}

// Summed over every thread: /proc/PID itself speaks for the main thread only.
std::optional<TaskStats> ReadStats(pid_t pid) {
  TaskStats s;
  std::error_code ec;
  const fs::path tasks = fs::path("/proc") / std::to_string(pid) / "task";
  for (const auto& t : fs::directory_iterator(tasks, ec)) {
    std::ifstream sched(t.path() / "schedstat");
    std::uint64_t cpu = 0, wait = 0, slices = 0;
    if (!(sched >> cpu >> wait >> slices)) continue;
    s.cpuNs += cpu;
    s.timeslices += slices;
    s.voluntary += StatusField(t.path() / "status", "voluntary_ctxt_switches");
    s.involuntary += StatusField(t.path() / "status", "nonvoluntary_ctxt_switches");
    ++s.threads;
  }
  if (ec || s.threads == 0) return std::nullopt;
  return s;
}

// ---- one door on a pseudo-terminal -----------------------------------------

int PidfdOpen(pid_t pid) {
#ifdef SYS_pidfd_open
  return static_cast<int>(::syscall(SYS_pidfd_open, pid, 0));
#else
  (void)pid;
  errno = ENOSYS;
  return -1;
#endif
}

class Door {
 public:
  Door() = default;
  Door(const Door&) = delete;
  Door& operator=(const Door&) = delete;
  ~Door() {
    if (!m_reaped && m_pid > 0) {
      // Our own child only, by its pid.
      ::kill(m_pid, SIGTERM);
      const std::uint64_t until = NowNs() + SecondsToNs(1);
      while (!m_reaped && NowNs() < until) Pump(NowNs() + SecondsToNs(0.05));
      if (!m_reaped) {
        ::kill(m_pid, SIGKILL);
        int st = 0;
        ::waitpid(m_pid, &st, 0);
      }
    }
    if (m_pidfd >= 0) ::close(m_pidfd);
    if (m_master >= 0) ::close(m_master);
  }

  bool Start(const std::string& door, const fs::path& dir, std::string& error) {
    winsize ws{};
    ws.ws_row = 25;
    ws.ws_col = 80;
    const std::string doorPath = fs::absolute(door).string();
    const pid_t pid = ::forkpty(&m_master, nullptr, nullptr, nullptr);
    if (pid < 0) {
      error = std::string("forkpty: ") + std::strerror(errno);
      return false;
    }
    if (pid == 0) {
      // The size goes on before exec, so the door's first look at the
      // terminal already finds 80x25.
      ::ioctl(STDIN_FILENO, TIOCSWINSZ, &ws);
      ::setenv("TERM", "xterm-256color", 1);
      ::unsetenv("LINES");
      ::unsetenv("COLUMNS");
      if (::chdir(dir.c_str()) != 0) {
        std::fprintf(stderr, "idle_wait: chdir %s: %s\n", dir.c_str(), std::strerror(errno));
        ::_exit(127);
      }
      ::execl(doorPath.c_str(), doorPath.c_str(), static_cast<char*>(nullptr));
      std::fprintf(stderr, "idle_wait: exec %s: %s\n", doorPath.c_str(), std::strerror(errno));
      ::_exit(127);
    }
    m_pid = pid;
    m_pidfd = PidfdOpen(pid);
    return true;
  }

  // Drains the terminal until the deadline or until the door has ended.
  // Returns the time of the first output seen during this call, or 0.
  std::uint64_t Pump(std::uint64_t deadlineNs) {
    std::uint64_t firstOutput = 0;
    while (!m_reaped) {
      const std::uint64_t now = NowNs();
      if (now >= deadlineNs) break;
      pollfd fds[2];
      nfds_t n = 0;
      if (m_masterOpen) fds[n++] = pollfd{m_master, POLLIN, 0};
      const bool watchPid = m_pidfd >= 0;
      if (watchPid) fds[n++] = pollfd{m_pidfd, POLLIN, 0};
      // Without a pidfd the end is found by looking often.
      std::uint64_t wait = deadlineNs - now;
      if (!watchPid) wait = std::min<std::uint64_t>(wait, 50000);
      const timespec ts{static_cast<time_t>(wait / 1000000000ull), static_cast<long>(wait % 1000000000ull)};
      const int r = ::ppoll(fds, n, &ts, nullptr);
      const std::uint64_t woke = NowNs();
      if (r < 0) {
        if (errno == EINTR) continue;
        break;
      }
      if (m_masterOpen && fds[0].revents != 0) {
        if (ReadMaster() && firstOutput == 0) firstOutput = woke;
      }
      if (watchPid && (fds[n - 1].revents & POLLIN)) {
        m_endedAt = woke;
        Reap();
      } else if (!watchPid) {
        int st = 0;
        if (::waitpid(m_pid, &st, WNOHANG) == m_pid) {
          m_endedAt = woke;
          m_reaped = true;
          m_status = st;
        }
      }
    }
    return firstOutput;
  }

  // Drains until the screen shows the text; false when the door ended or
  // the time ran out first.
  bool WaitForText(std::string_view text, double timeoutSeconds) {
    const std::uint64_t until = NowNs() + SecondsToNs(timeoutSeconds);
    std::size_t from = 0;
    while (!m_reaped && NowNs() < until) {
      if (m_screen.find(text, from) != std::string::npos) return true;
      from = m_screen.size() >= text.size() ? m_screen.size() - text.size() + 1 : 0;
      Pump(std::min(until, NowNs() + SecondsToNs(0.05)));
    }
    return m_screen.find(text, from) != std::string::npos;
  }

  // Drains until nothing has come for `quiet` seconds.
  bool WaitForQuiet(double quiet, double timeoutSeconds) {
    const std::uint64_t until = NowNs() + SecondsToNs(timeoutSeconds);
    while (!m_reaped && NowNs() < until) {
      const std::uint64_t before = m_bytes;
      Pump(std::min(until, NowNs() + SecondsToNs(quiet)));
      if (m_bytes == before) return !m_reaped;
    }
    return false;
  }

  bool SendKey(char c) {
    for (;;) {
      const ssize_t n = ::write(m_master, &c, 1);
      if (n == 1) return true;
      if (n < 0 && errno == EINTR) continue;
      return false;
    }
  }

  pid_t Pid() const { return m_pid; }
  bool Ended() const { return m_reaped; }
  std::uint64_t EndedAt() const { return m_endedAt; }
  int Status() const { return m_status; }
  std::uint64_t Bytes() const { return m_bytes; }
  const std::string& Screen() const { return m_screen; }
  bool HavePidfd() const { return m_pidfd >= 0; }

 private:
  bool ReadMaster() {
    bool got = false;
    char buffer[65536];
    for (;;) {
      const ssize_t n = ::read(m_master, buffer, sizeof buffer);
      if (n > 0) {
        got = true;
        m_bytes += static_cast<std::uint64_t>(n);
        m_screen.append(buffer, static_cast<std::size_t>(n));
        if (static_cast<std::size_t>(n) < sizeof buffer) break;
        continue;
      }
      if (n < 0 && errno == EINTR) continue;
      // EIO: every slave side is closed, the door is gone or going.
      if (n == 0 || (n < 0 && errno != EAGAIN)) m_masterOpen = false;
      break;
    }
    return got;
  }

  void Reap() {
    int st = 0;
    pid_t r;
    do r = ::waitpid(m_pid, &st, 0);
    while (r < 0 && errno == EINTR);
    m_reaped = true;
    m_status = st;
  }

  int m_master = -1;
  pid_t m_pid = -1;
  int m_pidfd = -1;
  bool m_masterOpen = true;
  bool m_reaped = false;
  int m_status = 0;
  std::uint64_t m_endedAt = 0;
  std::uint64_t m_bytes = 0;
  std::string m_screen;
};

std::string DescribeStatus(int st) {
  if (WIFEXITED(st)) return "exit " + std::to_string(WEXITSTATUS(st));
  if (WIFSIGNALED(st)) return std::string("signal ") + strsignal(WTERMSIG(st));
  return "status " + std::to_string(st);
}

// The end of what the door drew, printable, for a failure message.
std::string Tail(const std::string& s) {
  std::string out;
  for (char c : s.substr(s.size() > 400 ? s.size() - 400 : 0)) {
    const auto u = static_cast<unsigned char>(c);
    if (u == '\033') out += "\\e";
    else if (u == '\n' || (u >= 32 && u < 127)) out += c;
    else out += '.';
  }
  return out;
}

// ---- one start/wait/key cycle --------------------------------------------

struct RunResult {
  double waitedSeconds = 0;
  TaskStats before, after;
  std::uint64_t bytesDuringWait = 0;
  double keyToOutputMs = -1;  // negative: no output came before the end
  double keyToExitMs = 0;
  int status = 0;
  bool exitSeenAtOnce = true;  // false: found by looking every 50 us
};

class TempBoard {
 public:
  explicit TempBoard(const fs::path& board) {
    const char* base = std::getenv("TMPDIR");
    std::string pattern = std::string(base != nullptr && *base != '\0' ? base : "/tmp") + "/idle_wait.XXXXXX";
    if (::mkdtemp(pattern.data()) == nullptr) {
      m_error = std::string("mkdtemp: ") + std::strerror(errno);
      return;
    }
    m_dir = pattern;
    std::error_code ec;
    fs::copy(board, m_dir, fs::copy_options::recursive, ec);
    if (ec) m_error = "copy " + board.string() + ": " + ec.message();
  }
  ~TempBoard() {
    std::error_code ec;
    if (!m_dir.empty()) fs::remove_all(m_dir, ec);
  }
  const fs::path& Dir() const { return m_dir; }
  const std::string& Error() const { return m_error; }

 private:
  fs::path m_dir;
  std::string m_error;
};

std::optional<RunResult> RunOnce(const Options& o, double waitSeconds, std::mt19937& random, std::string& error) {
  TempBoard board(o.board);
  if (!board.Error().empty()) {
    error = board.Error();
    return std::nullopt;
  }
  Door door;
  if (!door.Start(o.door, board.Dir(), error)) return std::nullopt;
  if (!door.WaitForText(kPrompt, kPromptTimeoutSeconds)) {
    error = door.Ended() ? "the door ended (" + DescribeStatus(door.Status()) + ") before its prompt"
                         : "no \"Press any key\" within " + std::to_string(static_cast<int>(kPromptTimeoutSeconds)) + " s";
    error += "; last output:\n" + Tail(door.Screen());
    return std::nullopt;
  }
  if (!door.WaitForQuiet(kQuietSeconds, kQuietTimeoutSeconds)) {
    error = door.Ended() ? "the door ended (" + DescribeStatus(door.Status()) + ") at its prompt"
                         : "the door never stopped drawing at its prompt";
    return std::nullopt;
  }

  RunResult r;
  const auto before = ReadStats(door.Pid());
  const std::uint64_t bytesBefore = door.Bytes();
  const std::uint64_t t0 = NowNs();
  door.Pump(t0 + SecondsToNs(waitSeconds));
  const auto after = ReadStats(door.Pid());
  const std::uint64_t t1 = NowNs();
  if (!before || !after || door.Ended()) {
    error = "the door ended during the wait";
    return std::nullopt;
  }
  r.before = *before;
  r.after = *after;
  r.waitedSeconds = static_cast<double>(t1 - t0) / 1e9;
  r.bytesDuringWait = door.Bytes() - bytesBefore;

  std::uniform_real_distribution<double> phase(0, kTickSeconds);
  door.Pump(NowNs() + SecondsToNs(phase(random)));
  if (door.Ended()) {
    error = "the door ended before its key";
    return std::nullopt;
  }
  const std::uint64_t keyAt = NowNs();
  if (!door.SendKey('x')) {
    error = std::string("write to the terminal: ") + std::strerror(errno);
    return std::nullopt;
  }
  const std::uint64_t until = keyAt + SecondsToNs(kExitTimeoutSeconds);
  std::uint64_t firstOutput = 0;
  while (!door.Ended() && NowNs() < until) {
    const std::uint64_t f = door.Pump(until);
    if (firstOutput == 0) firstOutput = f;
  }
  if (!door.Ended()) {
    error = "the door did not end within " + std::to_string(static_cast<int>(kExitTimeoutSeconds)) + " s of a key";
    return std::nullopt;
  }
  r.keyToExitMs = static_cast<double>(door.EndedAt() - keyAt) / 1e6;
  if (firstOutput != 0) r.keyToOutputMs = static_cast<double>(firstOutput - keyAt) / 1e6;
  r.status = door.Status();
  r.exitSeenAtOnce = door.HavePidfd();
  return r;
}

// ---- the report -------------------------------------------------------------

double PerSecond(std::uint64_t a, std::uint64_t b, double seconds) {
  return static_cast<double>(b - a) / seconds;
}
double CpuPercent(const RunResult& r) {
  return static_cast<double>(r.after.cpuNs - r.before.cpuNs) / (r.waitedSeconds * 1e9) * 100.0;
}
double WakeUps(const RunResult& r) {
  return PerSecond(r.before.voluntary + r.before.involuntary, r.after.voluntary + r.after.involuntary,
                   r.waitedSeconds);
}

struct Spread {
  double min = 0, median = 0, max = 0;
};
Spread SpreadOf(std::vector<double> v) {
  std::sort(v.begin(), v.end());
  Spread s;
  if (v.empty()) return s;
  s.min = v.front();
  s.max = v.back();
  const std::size_t m = v.size() / 2;
  s.median = v.size() % 2 ? v[m] : (v[m - 1] + v[m]) / 2;
  return s;
}

}  // namespace

int main(int argc, char** argv) {
  const auto parsed = ParseOptions(argc, argv);
  if (!parsed) return 2;
  const Options& o = *parsed;
  if (::access(o.door.c_str(), X_OK) != 0) {
    std::fprintf(stderr, "idle_wait: %s: not an executable\n", o.door.c_str());
    return 2;
  }
  if (!fs::is_directory(o.board)) {
    std::fprintf(stderr, "idle_wait: %s: not a directory\n", o.board.c_str());
    return 2;
  }
  // A door that dies must not take the measurer with it.
  ::signal(SIGPIPE, SIG_IGN);

  std::printf("door:  %s\nboard: %s\n", o.door.c_str(), o.board.c_str());
  std::fflush(stdout);

  std::random_device seed;
  std::mt19937 random(seed());
  std::vector<RunResult> results;
  for (int i = 0; i < o.runs; ++i) {
    const double wait = i == 0 ? o.seconds : o.extraSeconds;
    std::string error;
    const auto r = RunOnce(o, wait, random, error);
    if (!r) {
      std::fprintf(stderr, "idle_wait: run %d: %s\n", i + 1, error.c_str());
      return 2;
    }
    char output[32] = "none";
    if (r->keyToOutputMs >= 0) std::snprintf(output, sizeof output, "%.3f ms", r->keyToOutputMs);
    std::printf("run %d: waited %6.2f s  cpu %.4f %%  wake-ups %5.1f /s (vol %.1f, invol %.1f, slices %.1f)"
                "  out %llu B  key->output %s  key->exit %.3f ms  %s\n",
                i + 1, r->waitedSeconds, CpuPercent(*r), WakeUps(*r),
                PerSecond(r->before.voluntary, r->after.voluntary, r->waitedSeconds),
                PerSecond(r->before.involuntary, r->after.involuntary, r->waitedSeconds),
                PerSecond(r->before.timeslices, r->after.timeslices, r->waitedSeconds),
                static_cast<unsigned long long>(r->bytesDuringWait), output, r->keyToExitMs,
                DescribeStatus(r->status).c_str());
    std::fflush(stdout);
    results.push_back(*r);
  }

  // Idle figures come from the first, longest wait; latency from every run.
  const RunResult& first = results.front();
  std::vector<double> exits, outputs;
  for (const RunResult& r : results) {
    exits.push_back(r.keyToExitMs);
    if (r.keyToOutputMs >= 0) outputs.push_back(r.keyToOutputMs);
  }
  const Spread e = SpreadOf(exits);
  std::printf("\n");
  std::printf("idle cpu:       %.4f %% of one core  (%.2f s wait; target < 0.05 %%)\n", CpuPercent(first),
              first.waitedSeconds);
  std::printf("wake-ups:       %.1f /s  (context switches; timeslices run %.1f /s; target <= 20 /s)\n",
              WakeUps(first), PerSecond(first.before.timeslices, first.after.timeslices, first.waitedSeconds));
  std::printf("key to exit:    %.3f ms (min) %.3f (median) %.3f (max) over %zu runs  (target < 1 ms)\n", e.min,
              e.median, e.max, exits.size());
  if (!outputs.empty()) {
    const Spread f = SpreadOf(outputs);
    std::printf("key to output:  %.3f ms (min) %.3f (median) %.3f (max)  (first byte the door wrote back)\n",
                f.min, f.median, f.max);
  }
  if (first.before.threads > 1)
    std::printf("note: the door ran %d threads; figures are their sum\n", first.before.threads);
  if (!first.exitSeenAtOnce) std::printf("note: no pidfd here; the exit was looked for every 50 us\n");
  std::uint64_t quietBytes = 0;
  for (const RunResult& r : results) quietBytes += r.bytesDuringWait;
  if (quietBytes != 0) std::printf("note: the door wrote %llu bytes while waiting\n",
                                   static_cast<unsigned long long>(quietBytes));
  return 0;
}
