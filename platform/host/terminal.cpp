// The sysop's full-screen view of the machine's video memory, drawn with
// ncursesw, and the keyboard read back from the same terminal.
#define NCURSES_WIDECHAR 1

#include <algorithm>
#include <atomic>
#include <cerrno>
#include <clocale>
#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <ctime>
#include <initializer_list>
#include <memory>
#include <string>
#include <vector>

#include <curses.h>
#include <langinfo.h>
#include <poll.h>
#include <signal.h>
#include <term.h>
#include <termios.h>
#include <unistd.h>

#include "platform/host/bridges.h"
#include "platform/host/key_decoder.h"
#include "platform/host/line_fd.h"
#include "platform/host/screen_view.h"
#include "platform/host/terminal_restore.h"
#include "platform/pc_text.h"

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

void PrepareRestoreBytes() {
  // CAN first: if the signal cut ncurses off in the middle of an escape
  // sequence, the terminal abandons it instead of eating ours.
  const char* rmcup = tigetstr("rmcup");
  if (rmcup == nullptr || rmcup == reinterpret_cast<char*>(-1) ||
      std::strlen(rmcup) > sizeof gRestoreBytes - 32) {
    rmcup = "\033[?1049l";
  }
  gRestoreLength = 0;
  for (const char* part : {"\030\033[0m\033[?25h", rmcup}) {
    const std::size_t n = std::strlen(part);
    std::memcpy(gRestoreBytes + gRestoreLength, part, n);
    gRestoreLength += n;
  }
}

void InstallSignalHandlers() {
  for (int i = 0; i < kSignalCount; ++i) {
    struct sigaction current {};
    ::sigaction(kFatalSignals[i], nullptr, &current);
    // Under nohup SIGHUP is ignored on purpose; catching it would turn a
    // hang-up the user asked to survive into a death.
    if (current.sa_handler == SIG_IGN) continue;
    struct sigaction ours {};
    ours.sa_handler = OnFatalSignal;
    sigemptyset(&ours.sa_mask);
    for (int s : kFatalSignals) sigaddset(&ours.sa_mask, s);
    ours.sa_flags = 0;
    gInstalled[i] = ::sigaction(kFatalSignals[i], &ours, nullptr) == 0;
  }
}

void RemoveSignalHandlers() {
  for (int i = 0; i < kSignalCount; ++i) {
    if (gInstalled[i]) ::sigaction(kFatalSignals[i], &gPreviousActions[i], nullptr);
    gInstalled[i] = false;
  }
}

// ---- the screen ---------------------------------------------------------------

// The view's note: black on light grey, the rest of its row blank.
constexpr std::uint8_t kNoteAttr = 0x70;
constexpr std::uint8_t kBlankAttr = 0x07;

// Curses numbers its eight colours as ANSI does.
short CursesColour(int pcColour) {
  return static_cast<short>(COLOR_BLACK + OtherColourOrder(static_cast<std::uint8_t>(pcColour)));
}

class CursesTerminal final : public SysopTerminal {
 public:
  explicit CursesTerminal(SCREEN* screen) : m_screen(screen) {
    m_colours = has_colors();
    if (m_colours) {
      start_color();
      m_brightColours = COLORS >= 16;
    }
    // Blank areas outside the frame are the PC's black too, not whatever
    // the terminal's own background is.
    if (m_colours) bkgdset(' ' | COLOR_PAIR(PairFor(7, 0)));
  }

  ~CursesTerminal() override { Restore(); }

  void Draw(const VideoFrame& frame) override {
    if (m_restored || frame.cells == nullptr || frame.rows <= 0 || frame.cols <= 0) return;
    int screenRows = 0, screenCols = 0;
    getmaxyx(stdscr, screenRows, screenCols);
    m_view.Follow(frame.rows, screenRows, frame.cursorRow);
    const bool full = frame.rows != m_lastRows || frame.cols != m_lastCols ||
                      frame.mono != m_lastMono || screenRows != m_lastScreenRows ||
                      screenCols != m_lastScreenCols;
    if (full) {
      erase();
      // What each terminal cell shows, by terminal row.
      m_last.assign(static_cast<std::size_t>(screenRows) * frame.cols * 2, 0);
      m_note.clear();
      m_lastRows = frame.rows;
      m_lastCols = frame.cols;
      m_lastMono = frame.mono;
      m_lastScreenRows = screenRows;
      m_lastScreenCols = screenCols;
    }
    // Terminal rows that show screen rows; below them, the view's note.
    const int rows = !m_view.Whole()           ? screenRows - 1
                     : frame.rows < screenRows ? frame.rows
                                               : screenRows;
    const int cols = frame.cols < screenCols ? frame.cols : screenCols;
    for (int r = 0; r < rows; ++r) {
      const std::size_t from = static_cast<std::size_t>(m_view.ScreenRowAt(r)) * frame.cols * 2;
      for (int c = 0; c < cols; ++c) {
        const std::size_t i = (static_cast<std::size_t>(r) * frame.cols + c) * 2;
        const std::uint8_t ch = frame.cells[from + c * 2], attr = frame.cells[from + c * 2 + 1];
        if (!full && m_last[i] == ch && m_last[i + 1] == attr) continue;
        m_last[i] = ch;
        m_last[i + 1] = attr;
        DrawCell(r, c, ch, attr, frame.mono);
      }
    }
    if (!m_view.Whole()) DrawNote(screenRows - 1, screenCols, frame.mono);
    const int cursorRow = m_view.TerminalRowOf(frame.cursorRow);
    const bool showCursor = frame.cursorVisible && cursorRow >= 0 && cursorRow < rows &&
                            frame.cursorCol >= 0 && frame.cursorCol < cols;
    if (showCursor) move(cursorRow, frame.cursorCol);
    if (showCursor != m_cursorShown) {
      curs_set(showCursor ? 1 : 0);
      m_cursorShown = showCursor;
    }
    refresh();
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
    if (!m_restored) beep();
  }

  void Suspend() override {
    if (m_restored) return;
    def_prog_mode();
    endwin();
  }

  void Resume() override {
    if (m_restored) return;
    reset_prog_mode();
    clearok(curscr, TRUE);
    refresh();
  }

  void Restore() override {
    if (m_restored) return;
    m_restored = true;
    endwin();
    // Only now: a signal during endwin still finds the handler armed.
    gScreenActive.store(0);
    RemoveSignalHandlers();
    delscreen(m_screen);
    m_screen = nullptr;
  }

 private:
  void DrawCell(int row, int col, std::uint8_t ch, std::uint8_t attr, bool mono) {
    attr_t style = A_NORMAL;
    short pair = 0;
    bool blank = false;
    if (mono) {
      // The monochrome adapter's rules: x0/x8 nothing shown, 70 reverse,
      // x1 underline, bit 3 intense, bit 7 blink.
      const std::uint8_t kind = attr & 0x77;
      if (kind == 0x00) {
        blank = true;
      } else if (kind == 0x70) {
        style |= A_REVERSE;
      } else {
        if ((attr & 0x07) == 0x01) style |= A_UNDERLINE;
        if (attr & 0x08) style |= A_BOLD;
      }
      if (!blank && (attr & 0x80)) style |= A_BLINK;
      if (m_colours) pair = PairFor(7, 0);
    } else {
      const int fg = attr & 0x0F, bg = (attr >> 4) & 0x07;
      if (m_colours) {
        if (m_brightColours) {
          pair = PairFor(fg, bg);
        } else {
          pair = PairFor(fg & 7, bg);
          if (fg & 8) style |= A_BOLD;
        }
      } else {
        if (fg & 8) style |= A_BOLD;
        if (bg != 0) style |= A_REVERSE;
      }
      if (attr & 0x80) style |= A_BLINK;
    }
    const wchar_t text[2] = {blank ? L' ' : static_cast<wchar_t>(Cp437ToUnicode(ch)), L'\0'};
    cchar_t cell{};
    setcchar(&cell, text, style, pair, nullptr);
    mvadd_wch(row, col, &cell);  // ERR in the bottom-right corner, but drawn
  }

  // The terminal's last row, when it shows only part of the screen: which
  // rows are in view, dark on grey as a PC would show a status line.
  void DrawNote(int row, int width, bool mono) {
    const std::string note = m_view.Note();
    if (note == m_note) return;
    m_note = note;
    for (int c = 0; c < width; ++c) {
      const bool text = c < static_cast<int>(note.size());
      DrawCell(row, c, text ? static_cast<std::uint8_t>(note[c]) : ' ',
               text ? kNoteAttr : kBlankAttr, mono);
    }
  }

  // A colour pair per foreground and background actually used, made on
  // first use; never pair 0, which is the terminal's own default colours.
  short PairFor(int fg, int bg) {
    short& slot = m_pairs[fg][bg];
    if (slot != 0) return slot;
    if (m_nextPair < COLOR_PAIRS) {
      const short colourFg = static_cast<short>(CursesColour(fg) + (fg & 8));
      init_pair(static_cast<short>(m_nextPair), colourFg, CursesColour(bg));
      slot = static_cast<short>(m_nextPair++);
      return slot;
    }
    // Out of pairs (8-colour terminals have 63): keep at least the background.
    for (auto& row : m_pairs) {
      if (row[bg] != 0) return row[bg];
    }
    return m_nextPair > 1 ? 1 : 0;
  }

  SCREEN* m_screen;
  bool m_inputGone = false;
  bool m_restored = false;
  bool m_colours = false;
  bool m_brightColours = false;
  short m_pairs[16][8] = {};
  int m_nextPair = 1;
  std::vector<std::uint8_t> m_last;
  ScreenView m_view;
  std::string m_note;
  int m_lastRows = -1, m_lastCols = -1, m_lastScreenRows = -1, m_lastScreenCols = -1;
  bool m_lastMono = false;
  bool m_cursorShown = true;
  KeyDecoder m_decoder;
};

// Said on standard error when the terminal cannot show the screen.
constexpr char kNoCursorAddressing[] =
    "TERM=%s cannot place the cursor: running without the sysop's screen and keys\n";

// A terminal without cursor addressing (TERM=dumb and the like) would show
// only a row or so of the screen, so it counts as no terminal at all. An
// unknown TERM is left to newterm, which fails on it.
bool CanPlaceCursor() {
  int error = 0;
  if (setupterm(nullptr, 1, &error) != OK) return true;
  const char* cup = tigetstr("cup");
  const bool can = cup != nullptr && cup != reinterpret_cast<char*>(-1);
  del_curterm(cur_term);
  return can;
}

void SayNoCursorAddressingOnce() {
  static bool said = false;
  if (said) return;
  said = true;
  const char* term = std::getenv("TERM");
  char text[200];
  const int n = std::snprintf(text, sizeof text, kNoCursorAddressing, term ? term : "");
  if (n > 0) WriteAll(2, text, std::min(static_cast<std::size_t>(n), sizeof text - 1));
}

}  // namespace

void RestoreTerminalFromSignal() {
  if (gScreenActive.exchange(0) == 0) return;
  WriteAll(1, gRestoreBytes, gRestoreLength);
  ::tcsetattr(gTtyFd, TCSANOW, &gSavedTermios);
}

std::unique_ptr<SysopTerminal> OpenSysopTerminal() {
  if (!::isatty(1) || gScreenActive.load() != 0) return nullptr;
  // Only the character type is taken from the environment: the glyphs need
  // it, and every other category (numbers, dates, messages) keeps its C
  // form, so no more locale files are loaded than that.
  std::setlocale(LC_CTYPE, "");
  // The glyphs need a UTF-8 character type; a terminal today speaks UTF-8
  // even when the environment does not say so.
  if (std::strcmp(nl_langinfo(CODESET), "UTF-8") != 0) std::setlocale(LC_CTYPE, "C.UTF-8");

  gTtyFd = 1;
  if (::tcgetattr(gTtyFd, &gSavedTermios) != 0) return nullptr;
  for (int i = 0; i < kSignalCount; ++i) {
    ::sigaction(kFatalSignals[i], nullptr, &gPreviousActions[i]);
  }

  if (!CanPlaceCursor()) {
    SayNoCursorAddressingOnce();
    return nullptr;
  }
  SCREEN* screen = newterm(nullptr, stdout, stdin);
  if (screen == nullptr) return nullptr;  // unknown TERM: run headless
  set_term(screen);
  raw();
  noecho();
  nonl();
  keypad(stdscr, FALSE);
  // We read fd 0 ourselves; pending keys there must not make ncurses put
  // off drawing.
  typeahead(-1);
  // Bytes of UTF-8 must arrive whole for the decoder to drop them whole.
  termios mode{};
  if (::tcgetattr(gTtyFd, &mode) == 0 && (mode.c_iflag & ISTRIP)) {
    mode.c_iflag &= ~static_cast<tcflag_t>(ISTRIP);
    ::tcsetattr(gTtyFd, TCSANOW, &mode);
    def_prog_mode();
  }

  PrepareRestoreBytes();
  auto terminal = std::make_unique<CursesTerminal>(screen);
  gScreenActive.store(1);
  InstallSignalHandlers();  // after newterm, replacing ncurses' own
  return terminal;
}

bool WaitForInput(const int* fds, std::size_t count, std::uint32_t timeoutMicros) {
  LineWaitFd readable[kMaxWaitFds];
  if (count > kMaxWaitFds) count = kMaxWaitFds;
  for (std::size_t i = 0; i < count; ++i) readable[i] = LineWaitFd{fds[i], true, false};
  return WaitForDescriptors(readable, count, timeoutMicros);
}

}  // namespace host
