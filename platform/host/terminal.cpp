// The sysop's full-screen view of the machine's video memory, drawn with
// ECMA-48 sequences, and the keyboard read back from the same terminal.

#include <algorithm>
#include <atomic>
#include <cerrno>
#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <memory>
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include <poll.h>
#include <signal.h>
#include <sys/ioctl.h>
#include <termios.h>
#include <unistd.h>

#include "platform/host/bridges.h"
#include "platform/host/key_decoder.h"
#include "platform/host/line_fd.h"
#include "platform/host/screen_painter.h"
#include "platform/host/terminal_mode.h"
#include "platform/host/terminal_restore.h"
#include "platform/host/terminfo.h"

namespace host {
namespace {

// ---- restoring from a signal ----------------------------------------------
//
// Everything the handler touches is prepared before the handler can run,
// so that it only needs tcsetattr, write and sigaction.

constexpr int kFatalSignals[] = {SIGTERM, SIGHUP, SIGINT, SIGQUIT, SIGABRT};
constexpr int kSignalCount = sizeof kFatalSignals / sizeof kFatalSignals[0];

static_assert(std::atomic<int>::is_always_lock_free);
std::atomic<int> gScreenActive{0};  // 1 while the terminal is ours to give back
int gTtyFd = -1;
termios gSavedTermios{};
char gRestoreBytes[160];
std::size_t gRestoreLength = 0;
struct sigaction gPreviousActions[kSignalCount];
bool gInstalled[kSignalCount] = {};

// Stopped from outside (SIGTSTP) the door hands the terminal back as it
// found it, and takes it again when continued; the screen is then drawn
// afresh. Not while a child program has the terminal.
std::atomic<int> gScreenShown{0};  // 1 while our screen is on the terminal
std::atomic<int> gTakenBack{0};    // continued: draw everything again
termios gRawTermios{};
char gEnterBytes[64];
std::size_t gEnterLength = 0;
struct sigaction gPreviousStop {};
bool gStopInstalled = false;

void WriteAll(int fd, const char* p, std::size_t n) {
  while (n > 0) {
    const ssize_t put = ::write(fd, p, n);
    if (put < 0) {
      if (errno == EINTR) continue;
      return;
    }
    p += put;
    n -= static_cast<std::size_t>(put);
  }
}

// Puts back what the door changed of the mode, nothing else (async-signal
// safe: tcgetattr and tcsetattr only).
void GiveBackMode(int when) {
  termios now{};
  if (::tcgetattr(gTtyFd, &now) != 0) now = gRawTermios;
  const termios back = ModeGivenBack(gSavedTermios, gRawTermios, now);
  ::tcsetattr(gTtyFd, when, &back);
}

void ArmStop();

// Hands the terminal back, stops as if never caught, and once continued
// takes the terminal again (a stop in an orphaned process group is
// discarded by the kernel: then it is taken again at once).
void OnStop(int sig) {
  const int savedErrno = errno;
  const bool shown = gScreenShown.load() != 0;
  if (shown) {
    WriteAll(1, gRestoreBytes, gRestoreLength);
    GiveBackMode(TCSANOW);
  }
  struct sigaction dfl {};
  dfl.sa_handler = SIG_DFL;
  sigemptyset(&dfl.sa_mask);
  ::sigaction(sig, &dfl, nullptr);
  sigset_t stop;
  sigemptyset(&stop);
  sigaddset(&stop, sig);
  ::sigprocmask(SIG_UNBLOCK, &stop, nullptr);
  ::raise(sig);
  // Continued.
  ArmStop();
  if (shown) {
    ::tcsetattr(gTtyFd, TCSANOW, &gRawTermios);
    WriteAll(1, gEnterBytes, gEnterLength);
    gTakenBack.store(1);
  }
  errno = savedErrno;
}

void ArmStop() {
  struct sigaction ours {};
  ours.sa_handler = OnStop;
  sigemptyset(&ours.sa_mask);
  // A stop is no reason for a call the door was in to fail.
  ours.sa_flags = SA_RESTART;
  ::sigaction(SIGTSTP, &ours, nullptr);
}

void OnFatalSignal(int sig) {
  const int savedErrno = errno;
  RestoreTerminalFromSignal();
  // Die of the signal as if we had never caught it: the parent sees the
  // real cause and a core is still dumped where one would be.
  struct sigaction dfl {};
  dfl.sa_handler = SIG_DFL;
  sigemptyset(&dfl.sa_mask);
  ::sigaction(sig, &dfl, nullptr);
  ::raise(sig);  // pending until this handler returns and unblocks it
  errno = savedErrno;
}

void PrepareRestoreBytes(const std::string& leaveScreen) {
  // CAN first: if the signal cut a frame off in the middle of an escape
  // sequence, the terminal abandons it instead of eating ours.
  const char* parts[] = {"\030\033[0m\033[?25h", leaveScreen.c_str()};
  gRestoreLength = 0;
  for (const char* part : parts) {
    const std::size_t n = std::min(std::strlen(part), sizeof gRestoreBytes - gRestoreLength);
    std::memcpy(gRestoreBytes + gRestoreLength, part, n);
    gRestoreLength += n;
  }
}

void InstallSignalHandlers() {
  for (int i = 0; i < kSignalCount; ++i) {
    struct sigaction current {};
    ::sigaction(kFatalSignals[i], nullptr, &current);
    // Under nohup SIGHUP is ignored on purpose; catching it would turn a
    // hang-up the user asked to survive into a death. A signal the program
    // catches already (the end signals, which end it through its own exit,
    // the terminal given back there) stays its own.
    if (current.sa_handler != SIG_DFL) continue;
    struct sigaction ours {};
    ours.sa_handler = OnFatalSignal;
    sigemptyset(&ours.sa_mask);
    for (int s : kFatalSignals) sigaddset(&ours.sa_mask, s);
    ours.sa_flags = 0;
    gInstalled[i] = ::sigaction(kFatalSignals[i], &ours, nullptr) == 0;
  }
  ::sigaction(SIGTSTP, nullptr, &gPreviousStop);
  // A door started with stops ignored (no job control) keeps them ignored.
  if (gPreviousStop.sa_handler == SIG_IGN) return;
  ArmStop();
  gStopInstalled = true;
}

void RemoveSignalHandlers() {
  for (int i = 0; i < kSignalCount; ++i) {
    if (gInstalled[i]) ::sigaction(kFatalSignals[i], &gPreviousActions[i], nullptr);
    gInstalled[i] = false;
  }
  if (gStopInstalled) ::sigaction(SIGTSTP, &gPreviousStop, nullptr);
  gStopInstalled = false;
}

// ---- the screen ---------------------------------------------------------------

// What a terminal without a size of its own is taken to be.
constexpr int kDefaultRows = 24, kDefaultCols = 80;

// Cursor to the start of a row (CUP) and plain renditions (SGR 0), for the
// way out.
std::string LeaveSequence(const TermCaps& caps, int rows) {
  // The cursor on the last row, as curses leaves it: on a terminal without
  // an alternate screen the shell's prompt then comes below the door's.
  std::string out = "\033[0m\033[" + std::to_string(rows) + ";1H";
  out += caps.showCursor.empty() ? "\033[?25h" : caps.showCursor;
  out += caps.leaveScreen;
  return out;
}

class TtyTerminal final : public SysopTerminal {
 public:
  TtyTerminal(TermCaps caps, const termios& rawMode)
      : m_caps(std::move(caps)),
        m_rawMode(rawMode),
        m_painter(m_caps.colours, m_caps.hideCursor, m_caps.showCursor) {
    m_out = m_caps.enterScreen;
    Flush();
    gScreenShown.store(1);
  }

  ~TtyTerminal() override { Restore(); }

  void Draw(const VideoFrame& frame) override {
    if (m_restored) return;
    UpdateSize();
    m_painter.Paint(frame, m_rows, m_cols, m_out);
    Flush();
    KeepLastScreen(frame);
  }

  void TakeKeys(std::vector<Keystroke>& out, std::uint64_t nowMicros, bool mayRead) override {
    if (m_restored || m_inputGone) return;
    if (!mayRead) {
      m_decoder.Flush(nowMicros, out);
      return;
    }
    // poll before each read rather than O_NONBLOCK: the flag lives on the
    // open file shared with the shell, and would outlive a crash.
    std::uint8_t buffer[4096];
    for (;;) {
      pollfd pfd{0, POLLIN, 0};
      if (::poll(&pfd, 1, 0) <= 0) break;
      if (!(pfd.revents & POLLIN)) {
        // A hung-up terminal stays "ready" for ever: stop waiting on it, or
        // every idle pass would return at once.
        if (pfd.revents & (POLLHUP | POLLERR | POLLNVAL)) m_inputGone = true;
        break;
      }
      const ssize_t n = ::read(0, buffer, sizeof buffer);
      if (n < 0 && errno == EINTR) continue;
      if (n == 0 || (n < 0 && errno != EAGAIN)) m_inputGone = true;
      if (n <= 0) break;
      m_decoder.Feed(buffer, static_cast<std::size_t>(n), nowMicros, out);
      if (static_cast<std::size_t>(n) < sizeof buffer) break;
    }
    m_decoder.Flush(nowMicros, out);
  }

  int InputFd() const override { return m_inputGone ? -1 : 0; }

  void Bell() override {
    if (m_restored) return;
    m_out += m_caps.bell;
    Flush();
  }

  void Suspend() override {
    if (m_restored) return;
    gScreenShown.store(0);
    Leave();
  }

  void Resume() override {
    if (m_restored) return;
    ::tcsetattr(gTtyFd, TCSADRAIN, &m_rawMode);
    m_out += m_caps.enterScreen;
    Flush();
    m_painter.Invalidate();
    gScreenShown.store(1);
  }

  bool TakenBack() override {
    if (gTakenBack.exchange(0) == 0) return false;
    m_painter.Invalidate();
    return true;
  }

  void Restore() override {
    if (m_restored) return;
    m_restored = true;
    gScreenShown.store(0);
    Leave();
    // Only now: a signal while leaving still finds the handler armed.
    gScreenActive.store(0);
    RemoveSignalHandlers();
  }

 private:
  void Leave() {
    m_out += LeaveSequence(m_caps, m_rows);
    PutLastScreen();
    Flush();
    GiveBackMode(TCSADRAIN);
  }

  // What the door last showed, for the primary screen once the alternate
  // one is left.
  void KeepLastScreen(const VideoFrame& frame) {
    if (frame.cells == nullptr) return;
    m_lastCells.assign(frame.cells,
                       frame.cells + static_cast<std::size_t>(frame.rows) * frame.cols * 2);
    m_lastScreen = frame;
    m_lastScreen.cells = m_lastCells.data();
  }

  // On DOS the screen stays as a program left it, so the shell's prompt, or
  // whatever the BBS shows next, comes below the door's last screen and a
  // run-time error's report stays in view. Leaving the alternate screen
  // would take all of it away: its rows down to the cursor are written
  // again as lines of text. A terminal without an alternate screen keeps
  // them anyway.
  void PutLastScreen() {
    if (m_caps.leaveScreen.empty() || m_lastScreen.cells == nullptr) return;
    m_painter.PaintLines(m_lastScreen, m_cols, m_out);
  }

  void UpdateSize() {
    winsize ws{};
    if (::ioctl(gTtyFd, TIOCGWINSZ, &ws) == 0 && ws.ws_row > 0 && ws.ws_col > 0) {
      m_rows = ws.ws_row;
      m_cols = ws.ws_col;
    }
  }

  // The whole of a frame in one write: the terminal (and whoever reads a
  // pty) wakes once, not once per row.
  void Flush() {
    WriteAll(gTtyFd, m_out.data(), m_out.size());
    m_out.clear();
  }

  TermCaps m_caps;
  termios m_rawMode;
  ScreenPainter m_painter;
  std::string m_out;
  int m_rows = m_caps.lines > 0 ? m_caps.lines : kDefaultRows;
  int m_cols = m_caps.columns > 0 ? m_caps.columns : kDefaultCols;
  bool m_inputGone = false;
  bool m_restored = false;
  KeyDecoder m_decoder;
  std::vector<std::uint8_t> m_lastCells;
  VideoFrame m_lastScreen;
};

// Said on standard error when the terminal cannot show the screen.
constexpr char kNoCursorAddressing[] =
    "TERM=%s cannot place the cursor: running without the sysop's screen and keys\n";
constexpr char kNoTermInfoEntry[] =
    "TERM=%s has no terminfo entry: running without the sysop's screen and keys\n";
constexpr char kNoTermName[] = "TERM is not set: running without the sysop's screen and keys\n";

// One line at most a run, whichever of the reasons it is.
void SayHeadlessOnce(const char* format) {
  static bool said = false;
  if (said) return;
  said = true;
  const char* term = std::getenv("TERM");
  char text[200];
  const int n = std::snprintf(text, sizeof text, format, term ? term : "");
  if (n > 0) WriteAll(2, text, std::min(static_cast<std::size_t>(n), sizeof text - 1));
}

void SayNoCursorAddressingOnce() { SayHeadlessOnce(kNoCursorAddressing); }

// A TERM that names no entry (a typing error, a terminal whose entry is
// not installed) would otherwise leave the sysop a blank terminal and no
// word why.
void SayNoTermInfoOnce(const char* term) {
  SayHeadlessOnce(term && *term ? kNoTermInfoEntry : kNoTermName);
}

// The mode curses' raw, noecho and nonl give: every byte as typed, none
// echoed or turned into a signal, CR and LF left alone both ways; and no
// eighth bit stripped, so UTF-8 arrives whole for the decoder to drop whole.
termios RawMode(termios mode) {
  mode.c_iflag &= ~static_cast<tcflag_t>(IXON | BRKINT | PARMRK | ICRNL | ISTRIP);
  mode.c_oflag &= ~static_cast<tcflag_t>(ONLCR);
  mode.c_lflag &= ~static_cast<tcflag_t>(ICANON | ISIG | IEXTEN | ECHO);
  mode.c_cc[VMIN] = 1;
  mode.c_cc[VTIME] = 0;
  return mode;
}

}  // namespace

void RestoreTerminalFromSignal() {
  if (gScreenActive.exchange(0) == 0) return;
  WriteAll(1, gRestoreBytes, gRestoreLength);
  GiveBackMode(TCSANOW);
}

std::unique_ptr<SysopTerminal> OpenSysopTerminal() {
  if (!::isatty(1) || gScreenActive.load() != 0) return nullptr;
  gTtyFd = 1;
  if (::tcgetattr(gTtyFd, &gSavedTermios) != 0) return nullptr;
  for (int i = 0; i < kSignalCount; ++i) {
    ::sigaction(kFatalSignals[i], nullptr, &gPreviousActions[i]);
  }
  // An unknown or unset TERM: run headless, and say so. A terminal without
  // cursor addressing (TERM=dumb and the like) would show only a row or so
  // of the screen, so it counts as no terminal at all, and says so too.
  const char* term = std::getenv("TERM");
  std::optional<TermCaps> caps = LoadTermInfo(term ? term : "");
  if (!caps) {
    SayNoTermInfoOnce(term);
    return nullptr;
  }
  if (!caps->canPlaceCursor) {
    SayNoCursorAddressingOnce();
    return nullptr;
  }
  const termios raw = RawMode(gSavedTermios);
  if (::tcsetattr(gTtyFd, TCSADRAIN, &raw) != 0) return nullptr;

  PrepareRestoreBytes(caps->leaveScreen);
  gRawTermios = raw;
  gEnterLength = std::min(caps->enterScreen.size(), sizeof gEnterBytes);
  std::memcpy(gEnterBytes, caps->enterScreen.data(), gEnterLength);
  auto terminal = std::make_unique<TtyTerminal>(std::move(*caps), raw);
  gScreenActive.store(1);
  InstallSignalHandlers();
  return terminal;
}

bool WaitForInput(const int* fds, std::size_t count, std::uint32_t timeoutMicros) {
  LineWaitFd readable[kMaxWaitFds];
  if (count > kMaxWaitFds) count = kMaxWaitFds;
  for (std::size_t i = 0; i < count; ++i) readable[i] = LineWaitFd{fds[i], true, false};
  return WaitForDescriptors(readable, count, timeoutMicros);
}

}  // namespace host
