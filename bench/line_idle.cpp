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
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

#include "bench/pty_child.h"

namespace {

using namespace bench;

// The door sleeps a tick at a time for a quarter of a second after its
// last drawing; the window starts once that is over.
constexpr double kSettledSeconds = 0.3;
constexpr double kKeyTimeoutSeconds = 15;

int Fail(const std::string& what) {
  std::fprintf(stderr, "line_idle: %s\n", what.c_str());
  return 2;
}

}  // namespace

int main(int argc, char** argv) {
  double seconds = 10;
  bool raw = false;
  std::string paths[3] = {MIRAVELT_DOOR, MIRAVELT_BOARD, MIRAVELT_BBSFILES};
  if (!ParseArgs("line_idle", argc, argv,
                 {Number("--seconds", seconds, 0.1, "the measured wait (default 10)"),
                  Flag("--raw", raw, "the line without telnet")},
                 {{"DOOR", "the door binary", &paths[0]},
                  {"BOARD", "a board directory", &paths[1]},
                  {"BBSFILES", "the records' writer", &paths[2]}}))
    return 2;
  std::string error;
  TempBoard board(paths[1]);
  if (!MakeBoard(board, paths[1], paths[2], error, kRemoteCallFields))
    return Fail("cannot write the board's records: " + error);
  std::vector<std::string> env = RemoteCallEnv(board.Dir());
  std::string& com1 = env.back();
  if (raw) com1 += ",raw";

  PtyChild door;
  if (!StartToScreen(door, {paths[0]}, board.Dir(), env, error, Line::Socket, kSettledSeconds))
    return Fail("no closing prompt: " + error);

  const auto before = ReadStats(door.Pid());
  const std::uint64_t sentBefore = door.Bytes();
  const std::uint64_t start = NowNs();
  door.Pump(start + SecondsToNs(seconds));
  const double wall = static_cast<double>(NowNs() - start) / 1e9;
  const auto after = ReadStats(door.Pid());
  const std::uint64_t during = door.Bytes() - sentBefore;
  if (!before || !after || door.Ended()) return Fail("the door ended while waiting for the key");

  std::uint64_t keyAt = 0;
  door.KeyToEnd('x', kKeyTimeoutSeconds, keyAt);
  if (!door.Ended()) return Fail("the door did not end after the key");
  const double ended = static_cast<double>(door.EndedAt() - keyAt) / 1e9;
  const int status = door.Status();

  const double cpu = static_cast<double>(after->cpuNs - before->cpuNs) / 1e9;
  const std::uint64_t runs = after->timeslices - before->timeslices;
  std::printf("line            %s (socket pair)\n", com1.c_str());
  std::printf("window          %.2f s\n", wall);
  std::printf("cpu             %.4f %% of one core (%.3f ms)\n", 100.0 * cpu / wall, cpu * 1e3);
  std::printf("wake-ups        %.1f a second (%llu)\n", static_cast<double>(runs) / wall,
              static_cast<unsigned long long>(runs));
  std::printf("sent meanwhile  %llu bytes\n", static_cast<unsigned long long>(during));
  std::printf("key to the end  %.1f ms, exit status %d\n", ended * 1e3,
              WIFEXITED(status) ? WEXITSTATUS(status) : -1);
  return 0;
}
