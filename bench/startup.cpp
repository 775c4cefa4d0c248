// The door's start-up and its memory while it waits, side by side in one run
// with the floor (screen_floor: a native program writing the same screen
// bytes and waiting in read()).
//
//   startup [--rounds N] [DOOR [BOARD]]
//
// The board is made once as run-demo.sh makes it (BOARD copied, the
// caller's record and the configuration written by bbsfiles from
// BOARD/board.txt); each round copies it to a fresh directory and starts
// the door there with PCEXPRESS pointing at it, on a new pseudo-terminal
// (80x25, xterm-256color), then the floor with the screen the door drew in
// the first round. Start-up is from just before the fork to the last byte
// of the screen read on the terminal's side (the screen is whole once the
// closing prompt has come and nothing more follows for a while); memory is
// VmRSS and VmHWM then. A key ends each program. It measures, it does not
// judge: the exit status is 0 whenever everything could be measured, 2
// when something could not.
#include <sys/wait.h>

#include <cstdio>
#include <cstdlib>
#include <string>
#include <vector>

#include "bench/pty_child.h"

namespace {

using namespace bench;

struct Options {
  std::string door = MIRAVELT_DOOR;
  std::string board = MIRAVELT_BOARD;
  int rounds = 21;
};

struct Figures {
  double startupMs = 0;
  Memory memory;
};

// One start to the whole screen, the memory then, and a key to the end.
std::optional<Figures> Measure(const std::vector<std::string>& argv, const fs::path& dir,
                               const std::vector<std::string>& env, std::string* screen,
                               std::string& error) {
  PtyChild child;
  if (!StartToScreen(child, argv, dir, env, error)) return std::nullopt;
  Figures f;
  f.startupMs = static_cast<double>(child.LastOutputAt() - child.StartedAt()) / 1e6;
  f.memory = ReadMemory(child.Pid());
  if (screen) *screen = child.Screen();
  std::uint64_t keyAt = 0;
  child.KeyToEnd('x', kExitTimeoutSeconds, keyAt);
  if (!child.Ended() || !WIFEXITED(child.Status()) || WEXITSTATUS(child.Status()) != 0) {
    error = argv[0] + " did not end well on a key (" +
            (child.Ended() ? DescribeStatus(child.Status()) : std::string("still running")) + ")";
    return std::nullopt;
  }
  return f;
}

void Report(const char* name, const std::vector<Figures>& runs) {
  std::vector<double> ms, rss, hwm;
  for (const Figures& f : runs) {
    ms.push_back(f.startupMs);
    rss.push_back(static_cast<double>(f.memory.rssKb) / 1024);
    hwm.push_back(static_cast<double>(f.memory.hwmKb) / 1024);
  }
  std::printf("%-6s start to whole screen %s  VmRSS %s  VmHWM %s\n", name,
              SpreadText(ms, "ms", true).c_str(), SpreadText(rss, "MB").c_str(),
              SpreadText(hwm, "MB").c_str());
}

}  // namespace

int main(int argc, char** argv) {
  Options o;
  if (!ParseArgs("startup", argc, argv,
                 {Count("--rounds", o.rounds, 1, "rounds, door and floor in turns (default 21)")},
                 {{"DOOR", "the door binary", &o.door}, {"BOARD", "a board directory", &o.board}}))
    return 2;
  ::signal(SIGPIPE, SIG_IGN);

  TempBoard board(o.board);
  TempBoard scratch("");
  if (!MakeBoards("startup", board, o.board, scratch, MIRAVELT_BBSFILES)) return 2;
  const fs::path screenFile = scratch.Dir() / "screen";
  std::printf("door:  %s\nboard: %s\nfloor: %s\n", o.door.c_str(), o.board.c_str(), MIRAVELT_FLOOR);
  std::fflush(stdout);

  std::vector<Figures> door, floor;
  if (!AlternateRounds(
          "startup", o.rounds, board.Dir(), screenFile, "the door's",
          [&](const fs::path& dir, std::string* screen, std::string& e) {
            return Measure({o.door}, dir, {"PCEXPRESS=" + dir.string()}, screen, e);
          },
          [&](std::string& e) {
            return Measure({MIRAVELT_FLOOR, screenFile.string()}, scratch.Dir(), {}, nullptr, e);
          },
          door, floor))
    return 2;

  std::printf("\nover %d rounds, door and floor alternating:\n", o.rounds);
  Report("door", door);
  Report("floor", floor);
  std::printf(
      "start-up: door / floor %.2f (medians; target at most 2.5 ms and 2x the floor)\n"
      "memory target: VmRSS and VmHWM at most 1.6 MB\n",
      StartUpRatio(door, floor));
  return 0;
}
