// A remote call as a BBS hands it over, the door on COM1=fd:3 (one end of
// a socket pair, telnet on), side by side in one run with the same door
// started from a DOOR32.SYS naming that socket (--dropfile=, its records
// written by the platform) and the floor (screen_floor writing the same
// bytes to the same kind of socket and waiting there for a key):
//
//   remote_call [--rounds N] [--seconds S] [DOOR [BOARD]]
//
// Each round starts the door and then the floor, each in a fresh copy of
// the board (records written by bbsfiles for a remote call on COM1), and
// takes from just before the fork to the last byte of the whole screen
// read on the caller's end; peak memory (VmHWM) then; then the caller
// hangs up and it takes the time from the close to the process's end (the
// door must end with 99 and have rewritten both records). After the rounds
// one door and one floor wait S seconds for the key side by side: CPU and
// wake-ups of every thread from outside, then a key ends each. It
// measures, it does not judge: exit status 0 whenever everything could be
// measured, 2 when something could not.
#include <sys/wait.h>

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <string>
#include <vector>

#include "bench/pty_child.h"

namespace {

using namespace bench;

constexpr int kLostCarrierExit = 99;
// The board's records as bbsfiles writes them for node 0.
const char* const kRecords[] = {"PCEDOOR.DA0", "EXPRESS.CF0"};

struct Options {
  std::string door = MIRAVELT_DOOR;
  std::string board = MIRAVELT_BOARD;
  int rounds = 21;
  double seconds = 10;
};

struct Figures {
  double startupMs = 0;
  double hangUpMs = 0;
  Memory memory;
};

// A program of the call: its arguments, where it runs, what it is told.
struct Program {
  std::vector<std::string> argv;
  fs::path dir;
  std::vector<std::string> env;
  bool isDoor = false;
  bool fromDropFile = false;  // its records are the platform's, not the board's
};

Program Door(const Options& o, const fs::path& dir) {
  return {{o.door}, dir, RemoteCallEnv(dir), true};
}
// The same door on the same socket bound with ",utf8".
Program DoorUtf8(const Options& o, const fs::path& dir) {
  Program p = Door(o, dir);
  for (std::string& e : p.env)
    if (e.rfind("COM1=", 0) == 0) e += ",utf8";
  return p;
}

constexpr char kDropFileName[] = "door32.sys";

// The board's caller as a BBS of today hands it over: a DOOR32.SYS naming
// the socket's descriptor, the caller's name as in board.txt (the screen's
// macro shows it), the board's minutes, security level and ANSI.
std::string Door32For(const fs::path& board) {
  std::ifstream in(board / "board.txt");
  std::string name = "Caller";
  for (std::string line; std::getline(in, line);)
    if (line.rfind("UserName", 0) == 0 && line.find('=') != std::string::npos) {
      name = line.substr(line.find('=') + 1);
      name.erase(0, name.find_first_not_of(' '));
      while (!name.empty() && (name.back() == ' ' || name.back() == '\r')) name.pop_back();
    }
  return "2\r\n" + std::to_string(kCallerFd) + "\r\n115200\r\nbench\r\n1\r\n" + name + "\r\n" +
         name + "\r\n100\r\n60\r\n1\r\n1\r\n";
}

Program DropFileDoor(const Options& o, const fs::path& dir) {
  std::ofstream(dir / kDropFileName, std::ios::binary) << Door32For(dir);
  return {{o.door, "--dropfile=" + (dir / kDropFileName).string()}, dir, {}, true, true};
}
Program Floor(const fs::path& screen) {
  return {{MIRAVELT_FLOOR, screen.string(), std::to_string(kCallerFd)},
          screen.parent_path(),
          {},
          false};
}

bool StartToScreen(PtyChild& child, const Program& p, std::string& error) {
  return bench::StartToScreen(child, p.argv, p.dir, p.env, error, Line::Socket);
}

// Records older than any run, so a rewrite shows in their times.
void AgeRecords(const fs::path& dir) {
  for (const char* r : kRecords) {
    std::error_code ec;
    fs::last_write_time(dir / r, fs::file_time_type::clock::now() - std::chrono::hours(1), ec);
  }
}
bool RecordsRewritten(const fs::path& dir) {
  const auto recent = fs::file_time_type::clock::now() - std::chrono::minutes(1);
  for (const char* r : kRecords) {
    std::error_code ec;
    if (fs::last_write_time(dir / r, ec) < recent || ec) return false;
  }
  return true;
}

// One start to the whole screen, the memory then, and the caller's
// hang-up to the end.
std::optional<Figures> Measure(const Program& p, std::string* screen, std::string& error) {
  if (p.isDoor && !p.fromDropFile) AgeRecords(p.dir);
  PtyChild child;
  if (!StartToScreen(child, p, error)) return std::nullopt;
  Figures f;
  f.startupMs = static_cast<double>(child.LastOutputAt() - child.StartedAt()) / 1e6;
  f.memory = ReadMemory(child.Pid());
  if (screen) *screen = child.Screen();
  if (child.Ended()) {
    error = p.argv[0] + " ended before the caller hung up";
    return std::nullopt;
  }
  const std::uint64_t closedAt = child.HangUp();
  child.Pump(closedAt + SecondsToNs(kExitTimeoutSeconds));
  if (!child.Ended()) {
    error = p.argv[0] + " still running after the caller hung up";
    return std::nullopt;
  }
  f.hangUpMs = static_cast<double>(child.EndedAt() - closedAt) / 1e6;
  const int expected = p.isDoor ? kLostCarrierExit : 0;
  if (!WIFEXITED(child.Status()) || WEXITSTATUS(child.Status()) != expected) {
    error = p.argv[0] + " ended with " + DescribeStatus(child.Status()) +
            " on the hang-up, not exit " + std::to_string(expected);
    return std::nullopt;
  }
  if (p.isDoor && !p.fromDropFile && !RecordsRewritten(p.dir)) {
    error = "the door did not write both records back on the hang-up";
    return std::nullopt;
  }
  return f;
}

void Report(const char* name, const std::vector<Figures>& runs) {
  std::vector<double> ms, hwm, hang;
  for (const Figures& f : runs) {
    ms.push_back(f.startupMs);
    hwm.push_back(static_cast<double>(f.memory.hwmKb) / 1024);
    hang.push_back(f.hangUpMs);
  }
  std::printf("%-6s (a) start to whole screen %s  (c) VmHWM %s  (d) hang-up to exit %s\n", name,
              SpreadText(ms, "ms", true).c_str(), SpreadText(hwm, "MB").c_str(),
              SpreadText(hang, "ms").c_str());
}

// Both waiting for the key over the same window, seen from outside.
bool IdleSideBySide(const Options& o, const Program& door, const Program& floor,
                    std::string& error) {
  PtyChild d, f;
  if (!StartToScreen(d, door, error) || !StartToScreen(f, floor, error)) return false;
  const auto d0 = ReadStats(d.Pid()), f0 = ReadStats(f.Pid());
  const std::uint64_t dBefore = d.Bytes(), fBefore = f.Bytes();
  const std::uint64_t start = NowNs();
  d.Pump(start + SecondsToNs(o.seconds));
  f.Pump(NowNs());
  const auto d1 = ReadStats(d.Pid()), f1 = ReadStats(f.Pid());
  const double wall = static_cast<double>(NowNs() - start) / 1e9;
  if (!d0 || !d1 || !f0 || !f1 || d.Ended() || f.Ended()) {
    error = "a program ended while waiting for the key";
    return false;
  }
  std::printf("\n(b) waiting %.2f s for the key, side by side:\n", wall);
  const auto line = [&](const char* name, const TaskStats& a, const TaskStats& b,
                        std::uint64_t sent) {
    const double cpu = static_cast<double>(b.cpuNs - a.cpuNs) / 1e9;
    const auto switches = (b.voluntary + b.involuntary) - (a.voluntary + a.involuntary);
    std::printf(
        "%-6s CPU %.4f %% of one core (%.3f ms), wake-ups %.1f a second (%llu context switches, "
        "%d threads), %llu bytes sent meanwhile\n",
        name, 100.0 * cpu / wall, cpu * 1e3, static_cast<double>(switches) / wall,
        static_cast<unsigned long long>(switches), b.threads,
        static_cast<unsigned long long>(sent));
  };
  const std::uint64_t dSent = d.Bytes() - dBefore, fSent = f.Bytes() - fBefore;
  std::uint64_t keyAt = 0;
  d.KeyToEnd('x', kExitTimeoutSeconds, keyAt);
  f.KeyToEnd('x', kExitTimeoutSeconds, keyAt);
  line("door", *d0, *d1, dSent);
  line("floor", *f0, *f1, fSent);
  if (!d.Ended() || !WIFEXITED(d.Status()) || WEXITSTATUS(d.Status()) != 0) {
    error = "the door did not end with 0 on the key";
    return false;
  }
  return true;
}

}  // namespace

int main(int argc, char** argv) {
  Options o;
  if (!ParseArgs("remote_call", argc, argv,
                 {Count("--rounds", o.rounds, 1, "rounds, door and floor in turns (default 21)"),
                  Number("--seconds", o.seconds, 0.1,
                         "seconds waiting for the key, side by side (default 10)")},
                 {{"DOOR", "the door binary", &o.door}, {"BOARD", "a board directory", &o.board}}))
    return 2;
  ::signal(SIGPIPE, SIG_IGN);

  std::string error;
  TempBoard board(o.board);
  TempBoard scratch("");
  if (!MakeBoards("remote_call", board, o.board, scratch, MIRAVELT_BBSFILES, kRemoteCallFields))
    return 2;
  const fs::path screenFile = scratch.Dir() / "screen";
  std::printf("door:  %s COM1=fd:%d (socket pair, telnet)\nboard: %s\nfloor: %s FILE %d\n",
              o.door.c_str(), kCallerFd, o.board.c_str(), MIRAVELT_FLOOR, kCallerFd);
  std::fflush(stdout);

  std::vector<Figures> door, floor, fromDrop;
  std::string dropScreen;
  if (!AlternateRounds(
          "remote_call", o.rounds, board.Dir(), screenFile, "the caller's",
          [&](const fs::path& dir, std::string* screen, std::string& e) {
            std::optional<Figures> d = Measure(Door(o, dir), screen, e);
            // The drop file's run in the same round, right after the native one.
            if (!d) return d;
            std::optional<Figures> f =
                Measure(DropFileDoor(o, dir), screen ? &dropScreen : nullptr, e);
            if (!f) return f;
            fromDrop.push_back(*f);
            return d;
          },
          [&](std::string& e) { return Measure(Floor(screenFile), nullptr, e); }, door, floor))
    return 2;
  std::printf("\nover %d rounds, door and floor alternating:\n", o.rounds);
  Report("door", door);
  Report("drop", fromDrop);
  Report("floor", floor);
  {
    std::vector<double> a, b;
    for (const Figures& f : door) a.push_back(f.startupMs);
    for (const Figures& f : fromDrop) b.push_back(f.startupMs);
    std::printf(
        "--dropfile: the drop file's start-up minus the native records' %+.3f ms (medians); "
        "screens %zu and %zu bytes (target within 0.3 ms)\n",
        SpreadOf(b).median - SpreadOf(a).median,
        std::ifstream(screenFile).good() ? static_cast<std::size_t>(fs::file_size(screenFile)) : 0,
        dropScreen.size());
  }
  std::printf(
      "start-up: door / floor %.2f (medians; target at most 1.5x the floor and 2.5 ms)\n"
      "targets: VmHWM under 1.6 MB; hang-up to exit, records written, within 2 ms\n",
      StartUpRatio(door, floor));

  // The caller's character set: the door on a ",utf8" line beside the
  // same door on the plain one, round for round.
  std::vector<Figures> utf8, plain;
  if (!AlternateRounds(
          "remote_call", o.rounds, board.Dir(), scratch.Dir() / "screen-utf8", "the UTF-8 caller's",
          [&](const fs::path& dir, std::string* screen, std::string& e) {
            return Measure(DoorUtf8(o, dir), screen, e);
          },
          [&](std::string& e) {
            TempBoard plainRun(board.Dir());
            return Measure(Door(o, plainRun.Dir()), nullptr, e);
          },
          utf8, plain))
    return 2;
  std::printf("\n,utf8 beside the plain line, over %d rounds alternating:\n", o.rounds);
  Report("utf8", utf8);
  Report("plain", plain);
  std::printf("start-up: utf8 / plain %.2f (medians; target at most 1.10)\n",
              StartUpRatio(utf8, plain));

  TempBoard run(board.Dir());
  if (!IdleSideBySide(o, Door(o, run.Dir()), Floor(screenFile), error)) {
    std::fprintf(stderr, "remote_call: %s\n", error.c_str());
    return 2;
  }
  std::printf("target: under 0.04 %% of one core, at most 20 wake-ups a second\n");
  return 0;
}
