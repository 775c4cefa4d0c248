// A program run on a new pseudo-terminal, watched from outside as a sysop's
// tools would watch it: what it draws, when, and what the kernel says it
// costs. Shared by the whole-process benchmarks.
#pragma once

#include <fcntl.h>
#include <poll.h>
#include <pty.h>
#include <signal.h>
#include <sys/ioctl.h>
#include <sys/resource.h>
#include <sys/socket.h>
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
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "bench/bench_args.h"

// The build names its own door, board, bbsfiles and floor; run by hand
// elsewhere they are looked up on the PATH.
#ifndef MIRAVELT_DOOR
#define MIRAVELT_DOOR "miravelt"
#endif
#ifndef MIRAVELT_BOARD
#define MIRAVELT_BOARD "demo"
#endif
#ifndef MIRAVELT_BBSFILES
#define MIRAVELT_BBSFILES "bbsfiles"
#endif
#ifndef MIRAVELT_FLOOR
#define MIRAVELT_FLOOR "screen_floor"
#endif

namespace bench {

namespace fs = std::filesystem;

inline std::uint64_t NowNs() {
  timespec ts{};
  clock_gettime(CLOCK_MONOTONIC, &ts);
  return static_cast<std::uint64_t>(ts.tv_sec) * 1000000000ull +
         static_cast<std::uint64_t>(ts.tv_nsec);
}

inline std::uint64_t SecondsToNs(double s) { return static_cast<std::uint64_t>(s * 1e9); }

// ---- what the kernel says about a process -------------------------------

struct TaskStats {
  std::uint64_t cpuNs = 0;       // schedstat field 1: time on a CPU
  std::uint64_t timeslices = 0;  // schedstat field 3: times it was run
  std::uint64_t voluntary = 0;
  std::uint64_t involuntary = 0;
  int threads = 0;
};

// A "Name:   value" line of a /proc status file, as a number (kB where the
// kernel counts in kB); 0 when missing.
inline std::uint64_t StatusField(const fs::path& status, std::string_view name) {
  std::ifstream in(status);
  std::string line;
  while (std::getline(in, line)) {
    if (line.size() > name.size() && line.compare(0, name.size(), name) == 0 &&
        line[name.size()] == ':')
      return std::strtoull(line.c_str() + name.size() + 1, nullptr, 10);
  }
  return 0;
}

// Summed over every thread: /proc/PID itself speaks for the main thread only.
inline std::optional<TaskStats> ReadStats(pid_t pid) {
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

struct Memory {
  std::uint64_t rssKb = 0;  // resident now
  std::uint64_t hwmKb = 0;  // the most ever resident
};

inline Memory ReadMemory(pid_t pid) {
  const fs::path status = fs::path("/proc") / std::to_string(pid) / "status";
  return {StatusField(status, "VmRSS"), StatusField(status, "VmHWM")};
}

// ---- a child on a pseudo-terminal ---------------------------------------

inline int PidfdOpen(pid_t pid) {
#ifdef SYS_pidfd_open
  return static_cast<int>(::syscall(SYS_pidfd_open, pid, 0));
#else
  (void)pid;
  errno = ENOSYS;
  return -1;
#endif
}

// How the child is reached: on a terminal of its own (a new pty on its
// standard descriptors, as the sysop runs it), or as a BBS hands over a
// caller: one end of a socket pair as descriptor kCallerFd, standard
// descriptors on /dev/null, a session of its own.
enum class Line { Pty, Socket };
inline constexpr int kCallerFd = 3;

// A remote call on COM1 in the board's records, and the door's
// environment for it: the caller's socket as COM1, telnet on.
inline const std::vector<std::string> kRemoteCallFields = {"LocalLogin=0", "ComPort=1"};
inline std::vector<std::string> RemoteCallEnv(const fs::path& board) {
  return {"PCEXPRESS=" + board.string(), "COM1=fd:" + std::to_string(kCallerFd)};
}

class PtyChild {
 public:
  PtyChild() = default;
  PtyChild(const PtyChild&) = delete;
  PtyChild& operator=(const PtyChild&) = delete;
  ~PtyChild() {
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

  // Starts argv[0] in dir on an 80x25 xterm-256color terminal, with the
  // variables of env ("NAME=value") added. StartedAt is taken just before
  // the fork.
  bool Start(const std::vector<std::string>& argv, const fs::path& dir,
             const std::vector<std::string>& env, std::string& error, Line line = Line::Pty) {
    winsize ws{};
    ws.ws_row = 25;
    ws.ws_col = 80;
    std::vector<std::string> args = argv;
    args[0] = fs::absolute(args[0]).string();
    std::vector<char*> cargs;
    for (std::string& a : args) cargs.push_back(a.data());
    cargs.push_back(nullptr);
    int pair[2] = {-1, -1};
    if (line == Line::Socket && ::socketpair(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0, pair) != 0) {
      error = std::string("socketpair: ") + std::strerror(errno);
      return false;
    }
    m_startedAt = NowNs();
    const pid_t pid =
        line == Line::Pty ? ::forkpty(&m_master, nullptr, nullptr, nullptr) : ::fork();
    if (pid < 0) {
      error = std::string(line == Line::Pty ? "forkpty: " : "fork: ") + std::strerror(errno);
      return false;
    }
    if (pid == 0 && line == Line::Socket) {
      ::setsid();
      const int null = ::open("/dev/null", O_RDWR);
      ::dup2(null, 0);
      ::dup2(null, 1);
      ::dup2(null, 2);
      // dup2 onto itself would leave close-on-exec set.
      if (pair[0] == kCallerFd)
        ::fcntl(kCallerFd, F_SETFD, 0);
      else
        ::dup2(pair[0], kCallerFd);
    }
    if (pid == 0) {
      // The size goes on before exec, so the program's first look at the
      // terminal already finds 80x25.
      if (line == Line::Pty) ::ioctl(STDIN_FILENO, TIOCSWINSZ, &ws);
      ::setenv("TERM", "xterm-256color", 1);
      ::unsetenv("LINES");
      ::unsetenv("COLUMNS");
      for (const std::string& e : env) {
        const auto eq = e.find('=');
        ::setenv(e.substr(0, eq).c_str(), e.substr(eq + 1).c_str(), 1);
      }
      if (::chdir(dir.c_str()) != 0) {
        std::fprintf(stderr, "chdir %s: %s\n", dir.c_str(), std::strerror(errno));
        ::_exit(127);
      }
      ::execv(cargs[0], cargs.data());
      std::fprintf(stderr, "exec %s: %s\n", cargs[0], std::strerror(errno));
      ::_exit(127);
    }
    if (line == Line::Socket) {
      ::close(pair[0]);
      m_master = pair[1];
      // Read as far as there is, never blocked on a short screen.
      ::fcntl(m_master, F_SETFL, ::fcntl(m_master, F_GETFL) | O_NONBLOCK);
    }
    m_pid = pid;
    m_pidfd = PidfdOpen(pid);
    return true;
  }

  // For a caller polling many children at once: the descriptor to poll
  // (-1 once closed), and reading what it has when the poll says so.
  int LineFd() const { return m_masterOpen ? m_master : -1; }
  void ReadReady() {
    const std::uint64_t woke = NowNs();
    if (ReadMaster()) m_lastOutputAt = woke;
  }

  // The caller goes away: the line closed from this end. Returns when.
  std::uint64_t HangUp() {
    if (m_master >= 0) ::close(m_master);
    m_master = -1;
    m_masterOpen = false;
    return NowNs();
  }

  // Drains the terminal until the deadline or until the child has ended.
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
      const timespec ts{static_cast<time_t>(wait / 1000000000ull),
                        static_cast<long>(wait % 1000000000ull)};
      const int r = ::ppoll(fds, n, &ts, nullptr);
      const std::uint64_t woke = NowNs();
      if (r < 0) {
        if (errno == EINTR) continue;
        break;
      }
      if (m_masterOpen && fds[0].revents != 0) {
        if (ReadMaster()) {
          if (firstOutput == 0) firstOutput = woke;
          m_lastOutputAt = woke;
        }
      }
      if (watchPid && (fds[n - 1].revents & POLLIN)) {
        m_endedAt = woke;
        Reap();
      } else if (!watchPid) {
        int st = 0;
        if (::wait4(m_pid, &st, WNOHANG, &m_usage) == m_pid) {
          m_endedAt = woke;
          m_reaped = true;
          m_status = st;
        }
      }
    }
    return firstOutput;
  }

  // Drains until the screen shows the text; false when the child ended or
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

  // Sends a key and drains until the child ends or the time runs out.
  // Returns the time of the first output after the key, or 0.
  std::uint64_t KeyToEnd(char c, double timeoutSeconds, std::uint64_t& keyAt) {
    keyAt = NowNs();
    if (!SendKey(c)) return 0;
    const std::uint64_t until = keyAt + SecondsToNs(timeoutSeconds);
    std::uint64_t firstOutput = 0;
    while (!m_reaped && NowNs() < until) {
      const std::uint64_t f = Pump(until);
      if (firstOutput == 0) firstOutput = f;
    }
    return firstOutput;
  }

  pid_t Pid() const { return m_pid; }
  bool Ended() const { return m_reaped; }
  std::uint64_t StartedAt() const { return m_startedAt; }
  std::uint64_t EndedAt() const { return m_endedAt; }
  // When the latest output was read: the poll's wake-up that found it.
  std::uint64_t LastOutputAt() const { return m_lastOutputAt; }
  int Status() const { return m_status; }
  std::uint64_t Bytes() const { return m_bytes; }
  const std::string& Screen() const { return m_screen; }
  bool HavePidfd() const { return m_pidfd >= 0; }
  // What the kernel counted for the child over its life, once reaped.
  const rusage& Usage() const { return m_usage; }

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
      // EIO: every slave side is closed, the child is gone or going.
      if (n == 0 || (n < 0 && errno != EAGAIN)) m_masterOpen = false;
      break;
    }
    return got;
  }

  void Reap() {
    int st = 0;
    pid_t r;
    do r = ::wait4(m_pid, &st, 0, &m_usage);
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
  std::uint64_t m_startedAt = 0;
  std::uint64_t m_endedAt = 0;
  std::uint64_t m_lastOutputAt = 0;
  std::uint64_t m_bytes = 0;
  std::string m_screen;
  rusage m_usage{};
};

inline std::string DescribeStatus(int st) {
  if (WIFEXITED(st)) return "exit " + std::to_string(WEXITSTATUS(st));
  if (WIFSIGNALED(st)) return std::string("signal ") + strsignal(WTERMSIG(st));
  return "status " + std::to_string(st);
}

// The end of what the child drew, printable, for a failure message.
inline std::string Tail(const std::string& s) {
  std::string out;
  for (char c : s.substr(s.size() > 400 ? s.size() - 400 : 0)) {
    const auto u = static_cast<unsigned char>(c);
    if (u == '\033')
      out += "\\e";
    else if (u == '\n' || (u >= 32 && u < 127))
      out += c;
    else
      out += '.';
  }
  return out;
}

// A copy of a board in a fresh temporary directory, removed at the end.
class TempBoard {
 public:
  explicit TempBoard(const fs::path& board) {
    const char* base = std::getenv("TMPDIR");
    std::string pattern =
        std::string(base != nullptr && *base != '\0' ? base : "/tmp") + "/miravelt-bench.XXXXXX";
    if (::mkdtemp(pattern.data()) == nullptr) {
      m_error = std::string("mkdtemp: ") + std::strerror(errno);
      return;
    }
    m_dir = pattern;
    std::error_code ec;
    if (!board.empty()) fs::copy(board, m_dir, fs::copy_options::recursive, ec);
    if (ec) m_error = "copy " + board.string() + ": " + ec.message();
  }
  ~TempBoard() {
    std::error_code ec;
    if (!m_dir.empty()) fs::remove_all(m_dir, ec);
  }
  TempBoard(const TempBoard&) = delete;
  TempBoard& operator=(const TempBoard&) = delete;
  const fs::path& Dir() const { return m_dir; }
  const std::string& Error() const { return m_error; }

 private:
  fs::path m_dir;
  std::string m_error;
};

// Runs a program quietly to its end; true when it exited with 0.
inline bool RunQuietly(const std::vector<std::string>& argv) {
  const pid_t pid = ::fork();
  if (pid < 0) return false;
  if (pid == 0) {
    std::vector<char*> args;
    for (const std::string& a : argv) args.push_back(const_cast<char*>(a.c_str()));
    args.push_back(nullptr);
    if (std::freopen("/dev/null", "w", stdout) == nullptr) ::_exit(127);
    ::execv(args[0], args.data());
    ::_exit(127);
  }
  int st = 0;
  while (::waitpid(pid, &st, 0) < 0 && errno == EINTR) {
  }
  return WIFEXITED(st) && WEXITSTATUS(st) == 0;
}

// The board as run-demo.sh makes it: a copy of the source (in `board`)
// with the caller's record and the configuration written by bbsfiles from
// its board.txt, when it has one, and the "Field=Value" of fields over it.
inline bool MakeBoard(const TempBoard& board, const fs::path& source, const std::string& bbsfiles,
                      std::string& error, const std::vector<std::string>& fields = {}) {
  if (!fs::is_directory(source)) {
    error = source.string() + ": not a directory";
    return false;
  }
  if (!board.Error().empty()) {
    error = board.Error();
    return false;
  }
  const fs::path description = source / "board.txt";
  std::vector<std::string> args{bbsfiles,  "write",  board.Dir().string(), "--node", "0",
                                "--fresh", "--from", description.string()};
  args.insert(args.end(), fields.begin(), fields.end());
  if (fs::exists(description) && !RunQuietly(args)) {
    error = "bbsfiles could not write the board's records";
    return false;
  }
  return true;
}

// The board a bench runs on, made by MakeBoard, and an empty scratch
// directory beside it; what failed is said on standard error under the
// bench's name.
inline bool MakeBoards(const char* bench, const TempBoard& board, const fs::path& source,
                       const TempBoard& scratch, const std::string& bbsfiles,
                       const std::vector<std::string>& fields = {}) {
  std::string error;
  if (MakeBoard(board, source, bbsfiles, error, fields) && scratch.Error().empty()) return true;
  std::fprintf(stderr, "%s: %s%s\n", bench, error.c_str(), scratch.Error().c_str());
  return false;
}

// ---- a screen and its closing prompt -----------------------------------

inline constexpr std::string_view kPrompt = "Press any key";
inline constexpr double kPromptTimeoutSeconds = 15;
// The screen counts as whole once this long has passed without a byte
// after the prompt came.
inline constexpr double kQuietSeconds = 0.2;
inline constexpr double kQuietTimeoutSeconds = 5;
inline constexpr double kExitTimeoutSeconds = 5;

// Starts the program and drains until its closing prompt has come and
// nothing more for `quiet` seconds; false, with what it showed last in
// the error, when it ended or stalled first.
inline bool StartToScreen(PtyChild& child, const std::vector<std::string>& argv,
                          const fs::path& dir, const std::vector<std::string>& env,
                          std::string& error, Line line = Line::Pty, double quiet = kQuietSeconds) {
  if (!child.Start(argv, dir, env, error, line)) return false;
  if (child.WaitForText(kPrompt, kPromptTimeoutSeconds) &&
      child.WaitForQuiet(quiet, kQuietTimeoutSeconds))
    return true;
  error = child.Ended()
              ? argv[0] + " ended (" + DescribeStatus(child.Status()) + ") before its prompt"
              : argv[0] + " showed no whole screen";
  error += "; last output:\n" + Tail(child.Screen());
  return false;
}

// Door and floor in turns, each door in a fresh copy of the board; the
// door's screen of the first round is kept in screenFile for the floors.
// door(dir, screen or nullptr, error) and floor(error) measure one run.
// False, said on stderr as the program's, when a round could not be
// measured.
template <typename Figures, typename MeasureDoor, typename MeasureFloor>
bool AlternateRounds(const char* program, int rounds, const fs::path& board,
                     const fs::path& screenFile, const char* whoseScreen, MeasureDoor door,
                     MeasureFloor floor, std::vector<Figures>& doors,
                     std::vector<Figures>& floors) {
  std::string error;
  for (int round = 0; round < rounds; ++round) {
    TempBoard run(board);
    std::string screen;
    const std::optional<Figures> d = door(run.Dir(), round == 0 ? &screen : nullptr, error);
    if (!d) {
      std::fprintf(stderr, "%s: round %d: %s\n", program, round + 1, error.c_str());
      return false;
    }
    if (round == 0) {
      std::ofstream(screenFile, std::ios::binary) << screen;
      std::printf("%s screen: %zu bytes\n", whoseScreen, screen.size());
    }
    const std::optional<Figures> f = floor(error);
    if (!f) {
      std::fprintf(stderr, "%s: round %d: %s\n", program, round + 1, error.c_str());
      return false;
    }
    doors.push_back(*d);
    floors.push_back(*f);
  }
  return true;
}

// The door's median start-up over the floor's.
template <typename Figures>
double StartUpRatio(const std::vector<Figures>& doors, const std::vector<Figures>& floors) {
  std::vector<double> dm, fm;
  for (const Figures& f : doors) dm.push_back(f.startupMs);
  for (const Figures& f : floors) fm.push_back(f.startupMs);
  return SpreadOf(dm).median / SpreadOf(fm).median;
}

}  // namespace bench
