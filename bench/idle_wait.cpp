// The door while it waits for its closing key, measured from outside as
// top would see it: CPU time (schedstat of every thread) and wake-ups
// (voluntary and involuntary context switches of every thread) over a
// quiet window, then the time from one key to its first byte back and to
// its end. The floor (screen_floor: the same screen from a native program
// waiting in read()) is measured the same way, run for run.
//
//   idle_wait [--seconds N] [--runs N] [--extra-seconds N] [DOOR [BOARD]]
//
// The board is made once as run-demo.sh makes it; each run copies it to a
// fresh temp directory and starts DOOR there with PCEXPRESS pointing at it,
// on a new pseudo-terminal (80x25, xterm-256color), drains everything it
// draws, waits for the closing prompt, measures, then types "x" at a random
// point of the door's 55 ms tick and times the door's end. Only the first
// run waits --seconds; later runs wait --extra-seconds and are there for
// the latency. It measures, it does not judge: the exit status is 0
// whenever the door could be measured, 2 when it could not.
#include <unistd.h>

#include <cerrno>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <optional>
#include <random>
#include <string>
#include <string_view>
#include <vector>

#include "bench/pty_child.h"
#include "platform/clock.h"

namespace {

using namespace bench;

// The prompt is drawn in the middle of a screen update; the measured window
// starts only once the door has stopped drawing for this long.
constexpr double kQuietSeconds = 0.3;
// The door sleeps in tick-long steps; keys sent a fixed time after its last
// drawing would all land at the same point of a tick.
constexpr double kTickSeconds = 86400.0 / TicksPerDay;

struct Options {
  std::string door = MIRAVELT_DOOR;
  std::string board = MIRAVELT_BOARD;
  double seconds = 10;
  double extraSeconds = 1;
  int runs = 3;
};

std::optional<Options> ParseOptions(int argc, char** argv) {
  Options o;
  if (!ParseArgs(
          "idle_wait", argc, argv,
          {Number("--seconds", o.seconds, 0.1, "measured wait of the first run (default 10)"),
           Count("--runs", o.runs, 1, "start/wait/key cycles (default 3)"),
           Number("--extra-seconds", o.extraSeconds, 0.1,
                  "measured wait of the later runs (default 1)")},
          {{"DOOR", "the door binary", &o.door}, {"BOARD", "a board directory", &o.board}}))
    return std::nullopt;
  return o;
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

std::optional<RunResult> RunOnce(const std::vector<std::string>& argv, const fs::path& dir,
                                 const std::vector<std::string>& env, double waitSeconds,
                                 std::mt19937& random, std::string* screen, std::string& error) {
  PtyChild child;
  if (!child.Start(argv, dir, env, error)) return std::nullopt;
  if (!child.WaitForText(kPrompt, kPromptTimeoutSeconds)) {
    error = child.Ended() ? "it ended (" + DescribeStatus(child.Status()) + ") before its prompt"
                          : "no \"Press any key\" within " +
                                std::to_string(static_cast<int>(kPromptTimeoutSeconds)) + " s";
    error += "; last output:\n" + Tail(child.Screen());
    return std::nullopt;
  }
  if (!child.WaitForQuiet(kQuietSeconds, kQuietTimeoutSeconds)) {
    error = child.Ended() ? "it ended (" + DescribeStatus(child.Status()) + ") at its prompt"
                          : "it never stopped drawing at its prompt";
    return std::nullopt;
  }
  if (screen) *screen = child.Screen();

  RunResult r;
  const auto before = ReadStats(child.Pid());
  const std::uint64_t bytesBefore = child.Bytes();
  const std::uint64_t t0 = NowNs();
  child.Pump(t0 + SecondsToNs(waitSeconds));
  const auto after = ReadStats(child.Pid());
  const std::uint64_t t1 = NowNs();
  if (!before || !after || child.Ended()) {
    error = "it ended during the wait";
    return std::nullopt;
  }
  r.before = *before;
  r.after = *after;
  r.waitedSeconds = static_cast<double>(t1 - t0) / 1e9;
  r.bytesDuringWait = child.Bytes() - bytesBefore;

  std::uniform_real_distribution<double> phase(0, kTickSeconds);
  child.Pump(NowNs() + SecondsToNs(phase(random)));
  if (child.Ended()) {
    error = "it ended before its key";
    return std::nullopt;
  }
  std::uint64_t keyAt = 0;
  const std::uint64_t firstOutput = child.KeyToEnd('x', kExitTimeoutSeconds, keyAt);
  if (!child.Ended()) {
    error = "it did not end within " + std::to_string(static_cast<int>(kExitTimeoutSeconds)) +
            " s of a key";
    return std::nullopt;
  }
  r.keyToExitMs = static_cast<double>(child.EndedAt() - keyAt) / 1e6;
  if (firstOutput != 0) r.keyToOutputMs = static_cast<double>(firstOutput - keyAt) / 1e6;
  r.status = child.Status();
  r.exitSeenAtOnce = child.HavePidfd();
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
  return PerSecond(r.before.voluntary + r.before.involuntary,
                   r.after.voluntary + r.after.involuntary, r.waitedSeconds);
}

void PrintRun(const char* name, int i, const RunResult& r) {
  char output[32] = "none";
  if (r.keyToOutputMs >= 0) std::snprintf(output, sizeof output, "%.3f ms", r.keyToOutputMs);
  std::printf(
      "%-5s run %d: waited %6.2f s  cpu %.4f %%  wake-ups %5.1f /s (vol %.1f, invol %.1f, slices "
      "%.1f)"
      "  out %llu B  key->output %s  key->exit %.3f ms  %s\n",
      name, i + 1, r.waitedSeconds, CpuPercent(r), WakeUps(r),
      PerSecond(r.before.voluntary, r.after.voluntary, r.waitedSeconds),
      PerSecond(r.before.involuntary, r.after.involuntary, r.waitedSeconds),
      PerSecond(r.before.timeslices, r.after.timeslices, r.waitedSeconds),
      static_cast<unsigned long long>(r.bytesDuringWait), output, r.keyToExitMs,
      DescribeStatus(r.status).c_str());
  std::fflush(stdout);
}

// Idle figures come from the first, longest wait; latency from every run.
void Summary(const char* name, const std::vector<RunResult>& results) {
  const RunResult& first = results.front();
  std::vector<double> exits, outputs;
  for (const RunResult& r : results) {
    exits.push_back(r.keyToExitMs);
    if (r.keyToOutputMs >= 0) outputs.push_back(r.keyToOutputMs);
  }
  const Spread e = SpreadOf(exits);
  std::printf("\n%s:\n", name);
  std::printf("  idle cpu:       %.4f %% of one core  (%.2f s wait; target at most 0.04 %%)\n",
              CpuPercent(first), first.waitedSeconds);
  std::printf(
      "  wake-ups:       %.1f /s  (context switches; timeslices run %.1f /s; target at most 5 "
      "/s)\n",
      WakeUps(first),
      PerSecond(first.before.timeslices, first.after.timeslices, first.waitedSeconds));
  std::printf("  key to exit:    %.3f ms (min) %.3f (median) %.3f (max) over %zu runs\n", e.min,
              e.median, e.max, exits.size());
  if (!outputs.empty()) {
    const Spread f = SpreadOf(outputs);
    std::printf(
        "  key to output:  %.3f ms (min) %.3f (median) %.3f (max)  (first byte written back; "
        "the key reached its read before that; target under 1 ms)\n",
        f.min, f.median, f.max);
  }
  if (first.before.threads > 1)
    std::printf("  note: %d threads; figures are their sum\n", first.before.threads);
  if (!first.exitSeenAtOnce)
    std::printf("  note: no pidfd here; the exit was looked for every 50 us\n");
  std::uint64_t quietBytes = 0;
  for (const RunResult& r : results) quietBytes += r.bytesDuringWait;
  if (quietBytes != 0)
    std::printf("  note: %llu bytes written while waiting\n",
                static_cast<unsigned long long>(quietBytes));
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
  // A door that dies must not take the measurer with it.
  ::signal(SIGPIPE, SIG_IGN);

  std::string error;
  TempBoard board(o.board);
  TempBoard scratch("");
  if (!MakeBoards("idle_wait", board, o.board, scratch, MIRAVELT_BBSFILES)) return 2;
  const fs::path screenFile = scratch.Dir() / "screen";
  std::printf("door:  %s\nboard: %s\nfloor: %s\n", o.door.c_str(), o.board.c_str(), MIRAVELT_FLOOR);
  std::fflush(stdout);

  std::random_device seed;
  std::mt19937 random(seed());
  std::vector<RunResult> door, floor;
  for (int i = 0; i < o.runs; ++i) {
    const double wait = i == 0 ? o.seconds : o.extraSeconds;
    TempBoard run(board.Dir());
    std::string screen;
    const auto d = RunOnce({o.door}, run.Dir(), {"PCEXPRESS=" + run.Dir().string()}, wait, random,
                           i == 0 ? &screen : nullptr, error);
    if (!d) {
      std::fprintf(stderr, "idle_wait: door run %d: %s\n", i + 1, error.c_str());
      return 2;
    }
    PrintRun("door", i, *d);
    if (i == 0) std::ofstream(screenFile, std::ios::binary) << screen;
    const auto f = RunOnce({MIRAVELT_FLOOR, screenFile.string()}, scratch.Dir(), {}, wait, random,
                           nullptr, error);
    if (!f) {
      std::fprintf(stderr, "idle_wait: floor run %d: %s\n", i + 1, error.c_str());
      return 2;
    }
    PrintRun("floor", i, *f);
    door.push_back(*d);
    floor.push_back(*f);
  }
  Summary("door", door);
  Summary("floor", floor);
  return 0;
}
