// A headless door waiting for its caller's key, with and without the
// sysop's seat: CPU time and wake-ups seen from outside over one quiet
// window, side by side in one run:
//
//   today    the door of before the seat (--today DOOR; by default this
//            build's door told --watch=off, which opens no socket)
//   seat     this build's door, its seat open, nobody watching
//   watched  the same with a watcher attached that reads what it is sent
//            (the whole screen once; then nothing changes)
//   floor    screen_floor writing the same screen to the same kind of
//            socket and waiting in read()
//
//   watch_idle [--seconds N] [--rounds N] [--today DOOR] [DOOR [BOARD]]
//
// Each program runs in a fresh copy of the board with a caller's socket
// as COM1 (COM1=fd:3, telnet), as line_idle runs the door. It measures, it
// does not judge: exit status 0 when everything could be measured, 2 when
// not.
#include <sys/socket.h>
#include <sys/un.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <string>
#include <vector>

#include "bench/bench_args.h"
#include "bench/pty_child.h"

namespace {

using namespace bench;

constexpr double kSettledSeconds = 0.3;
constexpr double kWatcherWaitSeconds = 5;

struct Options {
  std::string door = MIRAVELT_DOOR;
  std::string board = MIRAVELT_BOARD;
  std::string today;  // empty: the door with --watch=off
  double seconds = 10;
  int rounds = 3;
};

int Fail(const std::string& what) {
  std::fprintf(stderr, "watch_idle: %s\n", what.c_str());
  return 2;
}

// A watcher in a process of its own: it attaches and reads until the door
// lets it go, blocked in read() the rest of the time. Its pid, or -1.
pid_t StartWatcher(const fs::path& socketPath) {
  const std::uint64_t until = NowNs() + SecondsToNs(kWatcherWaitSeconds);
  while (!fs::exists(socketPath) && NowNs() < until) ::usleep(10000);
  const pid_t pid = ::fork();
  if (pid != 0) return pid;
  const int fd = ::socket(AF_UNIX, SOCK_STREAM, 0);
  sockaddr_un a{};
  a.sun_family = AF_UNIX;
  std::snprintf(a.sun_path, sizeof a.sun_path, "%s", socketPath.c_str());
  if (::connect(fd, reinterpret_cast<sockaddr*>(&a), sizeof a) != 0) ::_exit(3);
  if (::write(fd, "watch\n", 6) != 6) ::_exit(4);
  char buffer[65536];
  while (::read(fd, buffer, sizeof buffer) > 0) {
  }
  ::_exit(0);
}

struct Figures {
  double cpuPercent = 0;
  double wakeUps = 0;  // context switches a second
};

struct Runner {
  const char* name;
  std::vector<std::string> argv;
  bool watched = false;
  bool floor = false;
  TempBoard board;
  PtyChild child;
  pid_t watcher = -1;
  std::optional<TaskStats> before, after;

  Runner(const char* n, std::vector<std::string> a, const fs::path& source)
      : name(n), argv(std::move(a)), board(source) {}
};

bool Round(const Options& o, const fs::path& screenFile, std::vector<Figures>* figures) {
  std::vector<std::unique_ptr<Runner>> runs;
  std::vector<std::string> today = {o.today.empty() ? o.door : o.today};
  if (o.today.empty()) today.push_back("--watch=off");
  runs.push_back(std::make_unique<Runner>("today", today, o.board));
  runs.push_back(std::make_unique<Runner>("seat", std::vector<std::string>{o.door}, o.board));
  runs.push_back(std::make_unique<Runner>("watched", std::vector<std::string>{o.door}, o.board));
  runs[2]->watched = true;
  runs.push_back(std::make_unique<Runner>(
      "floor",
      std::vector<std::string>{MIRAVELT_FLOOR, screenFile.string(), std::to_string(kCallerFd)},
      fs::path()));
  runs[3]->floor = true;

  std::string error;
  for (auto& r : runs) {
    std::vector<std::string> env;
    if (!r->floor) {
      if (!MakeBoard(r->board, o.board, MIRAVELT_BBSFILES, error, kRemoteCallFields))
        return Fail(r->name + std::string(": ") + error) == 0;
      env = RemoteCallEnv(r->board.Dir());
      env.push_back("XDG_RUNTIME_DIR=" + r->board.Dir().string());
    }
    const fs::path dir = r->floor ? screenFile.parent_path() : r->board.Dir();
    if (!StartToScreen(r->child, r->argv, dir, env, error, Line::Socket, kSettledSeconds))
      return Fail(r->name + std::string(": ") + error) == 0;
    if (r->name == std::string("seat")) {
      std::ofstream(screenFile, std::ios::binary) << r->child.Screen();
    }
    if (r->watched) {
      r->watcher = StartWatcher(r->board.Dir() / "miravelt" / "node0");
      if (r->watcher < 0) return Fail("no watcher") == 0;
      r->child.WaitForQuiet(kSettledSeconds, 5);
    }
  }
  // The watcher attached and waiting in read(), not gone.
  int watcherStatus = 0;
  if (::waitpid(runs[2]->watcher, &watcherStatus, WNOHANG) != 0)
    return Fail("the watcher did not stay attached") == 0;
  for (auto& r : runs) r->before = ReadStats(r->child.Pid());
  const std::uint64_t start = NowNs();
  runs[0]->child.Pump(start + SecondsToNs(o.seconds));
  for (auto& r : runs) r->child.Pump(NowNs());
  const double wall = static_cast<double>(NowNs() - start) / 1e9;
  for (auto& r : runs) r->after = ReadStats(r->child.Pid());

  bool ok = true;
  for (std::size_t i = 0; i < runs.size(); ++i) {
    Runner& r = *runs[i];
    if (!r.before || !r.after || r.child.Ended()) {
      ok = Fail(std::string(r.name) + " ended while waiting") == 0;
      continue;
    }
    Figures f;
    f.cpuPercent = 100.0 * static_cast<double>(r.after->cpuNs - r.before->cpuNs) / 1e9 / wall;
    f.wakeUps = static_cast<double>((r.after->voluntary + r.after->involuntary) -
                                    (r.before->voluntary + r.before->involuntary)) /
                wall;
    figures[i].push_back(f);
    std::printf("  %-8s CPU %.4f %% of one core, wake-ups %.1f a second\n", r.name, f.cpuPercent,
                f.wakeUps);
  }
  for (auto& r : runs) {
    std::uint64_t keyAt = 0;
    r->child.KeyToEnd('x', kExitTimeoutSeconds, keyAt);
    if (r->watcher > 0) {
      int st = 0;
      // It ends when the door lets it go at the door's end.
      for (int i = 0; i < 100 && ::waitpid(r->watcher, &st, WNOHANG) == 0; ++i) ::usleep(10000);
      if (::waitpid(r->watcher, &st, WNOHANG) == 0) {
        ::kill(r->watcher, SIGKILL);
        ::waitpid(r->watcher, &st, 0);
      }
    }
  }
  return ok;
}

}  // namespace

int main(int argc, char** argv) {
  Options o;
  if (!ParseArgs("watch_idle", argc, argv,
                 {Number("--seconds", o.seconds, 0.1, "seconds waited in each round (default 10)"),
                  Count("--rounds", o.rounds, 1, "rounds (default 3)"),
                  Text("--today", o.today,
                       "a door built before the seat (default: this door, --watch=off)")},
                 {{"DOOR", "the door binary", &o.door}, {"BOARD", "a board directory", &o.board}}))
    return 2;
  ::signal(SIGPIPE, SIG_IGN);
  // Line by line: the board's making forks, and a child must find nothing
  // of ours in the buffer to write again.
  std::setvbuf(stdout, nullptr, _IOLBF, 0);
  TempBoard scratch{fs::path()};
  const fs::path screenFile = scratch.Dir() / "screen";
  std::printf("door:  %s\ntoday: %s\nboard: %s\nfloor: %s\n", o.door.c_str(),
              o.today.empty() ? (o.door + " --watch=off").c_str() : o.today.c_str(),
              o.board.c_str(), MIRAVELT_FLOOR);
  std::vector<Figures> figures[4];
  const char* names[4] = {"today", "seat", "watched", "floor"};
  for (int round = 0; round < o.rounds; ++round) {
    std::printf("round %d, %.0f s waiting for the key side by side:\n", round + 1, o.seconds);
    if (!Round(o, screenFile, figures)) return 2;
  }
  std::printf("\nmedians over %d rounds:\n", o.rounds);
  for (int i = 0; i < 4; ++i) {
    std::vector<double> cpu, wake;
    for (const Figures& f : figures[i]) {
      cpu.push_back(f.cpuPercent);
      wake.push_back(f.wakeUps);
    }
    const Spread c = SpreadOf(cpu), w = SpreadOf(wake);
    std::printf("  %-8s CPU %.4f %% (%.4f-%.4f), wake-ups %.1f a second (%.1f-%.1f)\n", names[i],
                c.median, c.min, c.max, w.median, w.min, w.max);
  }
  return 0;
}
