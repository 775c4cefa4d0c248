#include "platform/pc/sysop_console.h"

#include <vector>

#include "platform/pc/keyboard.h"
#include "platform/pc/machine.h"
#include "platform/pc/video.h"

namespace {
// The sysop's screen is redrawn at most this often while output flows.
constexpr std::uint64_t kDrawIntervalMicros = 15000;
}  // namespace

SysopConsole::SysopConsole(Machine& machine, Video& video, Keyboard& keyboard,
                           std::unique_ptr<host::SysopTerminal> terminal,
                           std::function<void(std::string_view)> stdoutSink)
    : m_machine(machine),
      m_video(video),
      m_keyboard(keyboard),
      m_terminal(std::move(terminal)),
      m_stdoutSink(std::move(stdoutSink)) {}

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
  if (!m_terminal) return;
  std::vector<host::Keystroke> keys;
  m_terminal->TakeKeys(keys, m_machine.ClockSource().MonotonicMicros(), true);
}

void SysopConsole::Bell() {
  if (m_terminal) m_terminal->Bell();
}

void SysopConsole::Restore() {
  if (m_terminal) {
    Draw();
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

void SysopConsole::Pump(std::uint64_t nowMicros, bool mayRead) {
  if (!m_terminal) return;
  std::vector<host::Keystroke> keys;
  m_terminal->TakeKeys(keys, nowMicros, mayRead);
  if (!keys.empty()) m_keyboard.TypeKeys(keys);
  if (m_terminal->TakenBack() ||
      (m_video.ChangedSinceDrawn() && nowMicros - m_lastDraw >= kDrawIntervalMicros))
    Draw();
}

void SysopConsole::BeforeIdle(IdleWait& wait) {
  if (m_video.ChangedSinceDrawn()) Draw();
  if (m_drawnSinceIdle) wait.Busy();
  m_drawnSinceIdle = false;
  if (m_terminal) wait.Descriptor(m_terminal->InputFd());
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
  if (!m_terminal) return;
  m_lastDraw = m_machine.ClockSource().MonotonicMicros();
  m_terminal->Draw(m_video.Frame());
}
