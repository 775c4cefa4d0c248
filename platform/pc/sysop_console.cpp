#include "platform/pc/sysop_console.h"

#include <vector>

#include "platform/call_summary.h"
#include "platform/pc/keyboard.h"
#include "platform/pc/machine.h"
#include "platform/pc/video.h"

namespace {
// The sysop's screen is redrawn at most this often while output flows.
constexpr std::uint64_t kDrawIntervalMicros = 15000;
// How long a watcher's request waits for the program's next idle pass.
constexpr std::uint64_t kSummaryWaitMicros = 500000;
// How often a busy program with nobody watching looks for a new watcher.
constexpr std::uint64_t kSeatLookMicros = 100000;
}  // namespace

SysopConsole::SysopConsole(Machine& machine, Video& video, Keyboard& keyboard,
                           std::unique_ptr<host::SysopTerminal> terminal,
                           std::function<void(std::string_view)> stdoutSink, SeatOpener openSeat)
    : m_machine(machine),
      m_video(video),
      m_keyboard(keyboard),
      m_terminal(std::move(terminal)),
      m_stdoutSink(std::move(stdoutSink)),
      m_openSeat(std::move(openSeat)) {}

SysopConsole::~SysopConsole() { Restore(); }

void SysopConsole::StandardOutput(std::string_view text) {
  if (m_stdoutSink)
    m_stdoutSink(text);
  else if (m_terminal)
    m_heldStdout += text;
  else
    host::WriteHostStdout(text);
}

void SysopConsole::StandardError(std::string_view text) {
  if (m_terminal)
    m_heldStderr += text;
  else
    host::WriteHostStderr(text);
}

void SysopConsole::DropUnreadKeys() {
  if (m_seat) m_seat->DropUnreadKeys();
  if (!m_terminal) return;
  std::vector<host::Keystroke> keys;
  m_terminal->TakeKeys(keys, m_machine.ClockSource().MonotonicMicros(), true);
}

void SysopConsole::Bell() {
  if (m_terminal) m_terminal->Bell();
  if (m_seat) m_seat->Bell();
}

void SysopConsole::Restore() {
  m_openSeat = nullptr;
  if (m_terminal || Watched()) Draw();
  if (m_seat) {
    m_seat->Close(m_exitCode);
    m_seat.reset();
  }
  if (m_terminal) {
    m_terminal->Restore();
    m_terminal.reset();
  }
  if (!m_heldStdout.empty()) {
    host::WriteHostStdout(m_heldStdout);
    m_heldStdout.clear();
  }
  if (!m_heldStderr.empty()) {
    host::WriteHostStderr(m_heldStderr);
    m_heldStderr.clear();
  }
}

bool SysopConsole::AnswerWatchers() {
  m_seat->AnswerSummary(m_summary.caller, m_summary.minutesLeft);
  m_summaryWantedSince = 0;
  return m_seat->Watched();
}

bool SysopConsole::TakesWatcherKeys() const { return !m_keyboard.KeysQueued(); }

void SysopConsole::Pump(std::uint64_t nowMicros, bool mayRead) {
  std::vector<host::Keystroke> keys;
  if (m_terminal) m_terminal->TakeKeys(keys, nowMicros, mayRead);
  // With nobody watching the seat is looked at after an idle wait, which
  // wakes for a new watcher, and now and then while the program is busy.
  if (m_seat && (m_idled || m_seat->Watched() || nowMicros - m_seatLookedAt >= kSeatLookMicros)) {
    m_seatLookedAt = nowMicros;
    m_seat->TakeKeys(keys, nowMicros, mayRead, TakesWatcherKeys());
  }
  m_idled = false;
  // A program that does not give up its time slice for a while still
  // answers, with what it said at its last idle pass.
  if (m_seat && m_seat->SummaryWanted()) {
    if (m_summaryWantedSince == 0) m_summaryWantedSince = nowMicros;
    if (nowMicros - m_summaryWantedSince >= kSummaryWaitMicros && AnswerWatchers()) Draw();
  }
  if (!keys.empty()) m_keyboard.TypeKeys(keys);
  if (!m_terminal && !Watched()) return;
  if ((m_terminal && m_terminal->TakenBack()) ||
      (m_video.ChangedSinceDrawn() && nowMicros - m_lastDraw >= kDrawIntervalMicros))
    Draw();
}

void SysopConsole::BeforeIdle(IdleWait& wait) {
  if (m_openSeat) {
    const SeatOpener open = std::move(m_openSeat);
    m_openSeat = nullptr;
    std::string notice;
    m_seat = open(notice);
    if (!notice.empty()) StandardError(notice);
  }
  bool seatDue = false;
  if (m_seat && m_seat->SummaryWanted()) {
    // Asked here, where the program has given up its time slice, never in
    // the middle of its work.
    m_summary = CurrentCallSummary();
    seatDue = AnswerWatchers();
  }
  if (m_video.ChangedSinceDrawn() || seatDue) Draw();
  if (m_drawnSinceIdle) wait.Busy();
  m_drawnSinceIdle = false;
  if (m_terminal) wait.Descriptor(m_terminal->InputFd());
  if (m_seat) {
    host::LineWaitFd fds[1 + host::kMostWatchers];
    const std::size_t n = m_seat->WaitDescriptors(fds, std::size(fds), TakesWatcherKeys());
    for (std::size_t i = 0; i < n; ++i) wait.Descriptor(fds[i]);
    m_idled = true;
  }
}

void SysopConsole::SuspendForChild() {
  if (!m_terminal) return;
  Draw();
  m_terminal->Suspend();
}

void SysopConsole::ResumeAfterChild() {
  if (!m_terminal) return;
  m_terminal->Resume();
  Draw();
}

void SysopConsole::Draw() {
  m_video.Drawn();
  m_drawnSinceIdle = true;
  if (!m_terminal && !Watched()) return;
  m_lastDraw = m_machine.ClockSource().MonotonicMicros();
  const host::VideoFrame frame = m_video.Frame();
  if (m_terminal) m_terminal->Draw(frame);
  if (m_seat) m_seat->Draw(frame);
}
