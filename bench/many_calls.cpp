// Many remote calls at once, each door on a socket pair of its own as a
// BBS hands one over (COM1=fd:3, telnet on), every one in its own copy of
// the board. bbsnode takes at most 99 nodes, so the doors are started
// directly, all at once:
//
//   many_calls [--calls N] [--fossil] [DOOR [BOARD]]
//
// One door alone first gives the reference screen; then N doors start
// together, and each caller's bytes, once the closing prompt has come and
// nothing more follows, must equal the reference. With every door waiting
// for its key, the memory of all (VmRSS and VmHWM summed, and Pss, which
// counts shared pages once); then both records of every door are blanked
// on disk, a key goes to each in turn and its end is waited for (the key
// to the end, one call at a time, so the figure is the call's and not the
// crowd's), and the records must be back; the CPU of all from start to end
// (user and system time of each reaped door, summed). The same for N
// floors (screen_floor with the reference bytes on the same kind of
// socket, linked as the door is). --fossil asks for the FOSSIL in the
// caller's record (CommDriver 3) instead of the UART. For a small machine,
// run it under taskset: `taskset -c 0,1 many_calls --calls 250` keeps the
// harness and every door on two cores. It measures, it does not judge:
// exit status 0 when every screen was whole and right, every record came
// back and every door ended with 0, 2 otherwise.
#include <sys/wait.h>

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <memory>
#include <string>
#include <vector>

#include "bench/pty_child.h"

namespace {

using namespace bench;

constexpr double kPromptTimeoutSeconds = 30;
constexpr double kQuietSeconds = 0.2;
constexpr double kExitTimeoutSeconds = 10;

double Seconds(const timeval& t) {
  return static_cast<double>(t.tv_sec) + static_cast<double>(t.tv_usec) / 1e6;
}

// The caller's record and the board's, as MakeBoard writes them for node 0.
const char* const kRecords[] = {"PCEDOOR.DA0", "EXPRESS.CF0"};

struct Totals {
  double allScreensMs = 0;     // the first start to the last whole screen
  double slowestScreenMs = 0;  // the longest one call took to its whole screen
  double keyToEndMedianMs = 0, keyToEndMaxMs = 0;
  int recordsMissing = 0;  // records not written back at the end
  double cpuMs = 0;
  double rssMb = 0, hwmMb = 0;
  double pssMb = 0;  // shared pages counted once over all
  int wrong = 0;
};

// Starts one program per entry of argvs/dirs/envs together and follows them
// to their ends; screens that differ from reference (when given) count as
// wrong, screen returns the first one's.
std::optional<Totals> RunAll(const std::vector<std::vector<std::string>>& argvs,
                             const std::vector<fs::path>& dirs,
                             const std::vector<std::vector<std::string>>& envs,
                             const std::string* reference, std::string* screen, bool records,
                             std::string& error) {
  std::vector<std::unique_ptr<PtyChild>> calls;
  for (std::size_t i = 0; i < argvs.size(); ++i) {
    calls.push_back(std::make_unique<PtyChild>());
    if (!calls.back()->Start(argvs[i], dirs[i], envs[i], error, Line::Socket)) return std::nullopt;
  }
  Totals t;
  // All at once: every line polled together, until each screen has its
  // prompt and then nothing has come from any for a while.
  const std::uint64_t until = NowNs() + SecondsToNs(kPromptTimeoutSeconds);
  std::uint64_t quietSince = 0;
  for (;;) {
    std::vector<pollfd> fds;
    std::vector<PtyChild*> owners;
    for (auto& c : calls)
      if (c->LineFd() >= 0) {
        fds.push_back(pollfd{c->LineFd(), POLLIN, 0});
        owners.push_back(c.get());
      }
    const int r = ::poll(fds.data(), fds.size(), 10);
    const std::uint64_t now = NowNs();
    for (std::size_t i = 0; r > 0 && i < fds.size(); ++i)
      if (fds[i].revents != 0) owners[i]->ReadReady();
    bool prompts = true;
    for (auto& c : calls) prompts &= c->Screen().find(kPrompt) != std::string::npos;
    if (r != 0 || !prompts) quietSince = now;
    if (prompts && now - quietSince >= SecondsToNs(kQuietSeconds)) break;
    if (now >= until || fds.size() < calls.size()) {
      error = "not every call showed a whole screen in time";
      return std::nullopt;
    }
  }
  std::uint64_t lastScreen = 0;
  for (auto& c : calls) {
    lastScreen = std::max(lastScreen, c->LastOutputAt());
    t.slowestScreenMs =
        std::max(t.slowestScreenMs, static_cast<double>(c->LastOutputAt() - c->StartedAt()) / 1e6);
    if (reference && c->Screen() != *reference) ++t.wrong;
  }
  t.allScreensMs = static_cast<double>(lastScreen - calls.front()->StartedAt()) / 1e6;
  for (auto& c : calls) {
    const Memory m = ReadMemory(c->Pid());
    t.rssMb += static_cast<double>(m.rssKb) / 1024;
    t.hwmMb += static_cast<double>(m.hwmKb) / 1024;
    t.pssMb += static_cast<double>(StatusField(
                   fs::path("/proc") / std::to_string(c->Pid()) / "smaps_rollup", "Pss")) /
               1024;
  }
  if (screen) *screen = calls.front()->Screen();
  // The door read its records at start; blanked now, they are whole again
  // at its end only if it wrote them back.
  if (records)
    for (const fs::path& dir : dirs)
      for (const char* name : kRecords) {
        const auto size = fs::file_size(dir / name);
        std::ofstream(dir / name, std::ios::binary | std::ios::trunc) << std::string(size, '\0');
      }
  std::vector<double> keyToEnd;
  for (auto& c : calls) {
    std::uint64_t keyAt = 0;
    c->KeyToEnd('x', kExitTimeoutSeconds, keyAt);
    if (c->Ended()) keyToEnd.push_back(static_cast<double>(c->EndedAt() - keyAt) / 1e6);
    if (!c->Ended() || !WIFEXITED(c->Status()) || WEXITSTATUS(c->Status()) != 0) {
      error = "a call did not end with 0 on its key (" +
              (c->Ended() ? DescribeStatus(c->Status()) : "running") + ")";
      return std::nullopt;
    }
    t.cpuMs += (Seconds(c->Usage().ru_utime) + Seconds(c->Usage().ru_stime)) * 1e3;
  }
  std::sort(keyToEnd.begin(), keyToEnd.end());
  t.keyToEndMedianMs = keyToEnd[keyToEnd.size() / 2];
  t.keyToEndMaxMs = keyToEnd.back();
  if (records)
    for (const fs::path& dir : dirs)
      for (const char* name : kRecords) {
        std::ifstream in(dir / name, std::ios::binary);
        const std::string bytes{std::istreambuf_iterator<char>(in), {}};
        if (bytes.find_first_not_of('\0') == std::string::npos) ++t.recordsMissing;
      }
  return t;
}

void Report(const char* name, int n, const Totals& t) {
  std::printf(
      "%-6s %d at once: all screens whole after %.1f ms (the slowest caller's %.1f ms), %d wrong; "
      "waiting: VmRSS %.1f MB, VmHWM %.1f MB summed (%.2f MB each), Pss %.1f MB; CPU start to end "
      "%.1f ms summed (%.2f ms each); the key to the end %.2f ms (median, one at a time; slowest "
      "%.2f)",
      name, n, t.allScreensMs, t.slowestScreenMs, t.wrong, t.rssMb, t.hwmMb, t.hwmMb / n, t.pssMb,
      t.cpuMs, t.cpuMs / n, t.keyToEndMedianMs, t.keyToEndMaxMs);
  if (t.recordsMissing > 0) std::printf("; %d records not written back", t.recordsMissing);
  std::printf("\n");
}

void Ratios(const Totals& d, const Totals& f) {
  std::printf(
      "door/floor: CPU %.2f times, Pss %.2f times, the key to the end %.2f times, the "
      "slowest caller's screen %.2f times\n",
      d.cpuMs / f.cpuMs, d.pssMb / f.pssMb, d.keyToEndMedianMs / f.keyToEndMedianMs,
      d.slowestScreenMs / f.slowestScreenMs);
}

}  // namespace

int main(int argc, char** argv) {
  int n = 100;
  bool fossil = false;
  std::string door = MIRAVELT_DOOR, source = MIRAVELT_BOARD;
  if (!ParseArgs("many_calls", argc, argv,
                 {Count("--calls", n, 1, "calls at once (default 100)"),
                  Flag("--fossil", fossil, "the caller's record names the FOSSIL (CommDriver 3)")},
                 {{"DOOR", "the door binary", &door}, {"BOARD", "a board directory", &source}}))
    return 2;
  ::signal(SIGPIPE, SIG_IGN);

  std::string error;
  TempBoard board(source);
  TempBoard scratch("");
  std::vector<std::string> fields = kRemoteCallFields;
  if (fossil) fields.push_back("CommDriver=3");
  if (!MakeBoards("many_calls", board, source, scratch, MIRAVELT_BBSFILES, fields)) return 2;

  std::string reference;
  {
    TempBoard run(board.Dir());
    if (!RunAll({{door}}, {run.Dir()}, {RemoteCallEnv(run.Dir())}, nullptr, &reference, true,
                error)) {
      std::fprintf(stderr, "many_calls: the reference call: %s\n", error.c_str());
      return 2;
    }
  }
  const fs::path screenFile = scratch.Dir() / "screen";
  std::ofstream(screenFile, std::ios::binary) << reference;
  std::printf(
      "door:  %s COM1=fd:%d (socket pairs, telnet) through the %s, started directly\nreference "
      "screen: %zu bytes\n",
      door.c_str(), kCallerFd, fossil ? "FOSSIL" : "UART", reference.size());
  std::fflush(stdout);

  std::vector<std::unique_ptr<TempBoard>> runs;
  std::vector<std::vector<std::string>> doorArgs, floorArgs, doorEnvs, floorEnvs;
  std::vector<fs::path> doorDirs, floorDirs;
  for (int i = 0; i < n; ++i) {
    runs.push_back(std::make_unique<TempBoard>(board.Dir()));
    doorArgs.push_back({door});
    doorDirs.push_back(runs.back()->Dir());
    doorEnvs.push_back(RemoteCallEnv(runs.back()->Dir()));
    floorArgs.push_back({MIRAVELT_FLOOR, screenFile.string(), std::to_string(kCallerFd)});
    floorDirs.push_back(scratch.Dir());
    floorEnvs.push_back({});
  }
  const auto d = RunAll(doorArgs, doorDirs, doorEnvs, &reference, nullptr, true, error);
  if (!d) {
    std::fprintf(stderr, "many_calls: %s\n", error.c_str());
    return 2;
  }
  const auto f = RunAll(floorArgs, floorDirs, floorEnvs, &reference, nullptr, false, error);
  if (!f) {
    std::fprintf(stderr, "many_calls: the floors: %s\n", error.c_str());
    return 2;
  }
  Report("door", n, *d);
  Report("floor", n, *f);
  Ratios(*d, *f);
  return d->wrong == 0 && f->wrong == 0 && d->recordsMissing == 0 ? 0 : 2;
}
