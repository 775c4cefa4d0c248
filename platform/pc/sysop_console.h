// The sysop's side of the machine: video memory drawn on the sysop's
// terminal, the terminal's keys typed into the keyboard, a bell where the
// speaker starts a sound, and standard output held back while the screen
// is up (printed once the terminal is restored). Without a terminal the
// machine is headless: nothing is drawn and standard output goes out at once.
// Watchers on the door's seat (a socket) are one more screen and keyboard
// beside the terminal, or instead of it.
#pragma once

#include <cstdint>
#include <functional>
#include <memory>
#include <string>
#include <string_view>

#include "platform/call_summary.h"
#include "platform/host/bridges.h"
#include "platform/host/watch_seat.h"
#include "platform/pc/device.h"

class Keyboard;
class Machine;
class Video;

class SysopConsole final : public Device {
 public:
  // Opens the seat, saying in `notice` where (or why not).
  using SeatOpener = std::function<std::unique_ptr<host::WatchSeat>(std::string& notice)>;

  // A stdoutSink takes standard output instead of the host's.
  SysopConsole(Machine& machine, Video& video, Keyboard& keyboard,
               std::unique_ptr<host::SysopTerminal> terminal,
               std::function<void(std::string_view)> stdoutSink, SeatOpener openSeat = nullptr);
  ~SysopConsole() override;

  void StandardOutput(std::string_view text);
  // Standard error, held like standard output while the screen is up.
  void StandardError(std::string_view text);
  void Bell();
  // No terminal shows the screen or takes keys.
  bool Headless() const { return m_terminal == nullptr; }
  // Forgets what the terminal holds typed and not yet taken.
  void DropUnreadKeys();
  // How the program ended, for the watchers told of it at Restore.
  void ProgramEnded(int exitCode) { m_exitCode = exitCode; }
  // Ends the session with the terminal and the watchers, the screen drawn one last time,
  // and prints what standard output held back meanwhile. Safe to call more
  // than once.
  void Restore();
  // A child program has the terminal meanwhile; afterwards the screen is
  // drawn again whole.
  void SuspendForChild();
  void ResumeAfterChild();

  // The terminal's keys; the screen redrawn when due while output flows.
  void Pump(std::uint64_t nowMicros, bool mayRead) override;
  // The screen drawn as it stands; the terminal's keys wake the machine;
  // a screen drawn since the last pass keeps it busy.
  void BeforeIdle(IdleWait& wait) override;

 private:
  void Draw();
  // Watchers' keys are taken while the keyboard has none left to hand
  // over, so a flood from one waits in its socket, not in the door.
  bool TakesWatcherKeys() const;
  bool Watched() const { return m_seat && m_seat->Watched(); }
  // Answers the watchers' requests with the summary last taken; true when
  // someone watches now.
  bool AnswerWatchers();

  Machine& m_machine;
  Video& m_video;
  Keyboard& m_keyboard;
  std::unique_ptr<host::SysopTerminal> m_terminal;
  std::function<void(std::string_view)> m_stdoutSink;
  std::string m_heldStdout;
  std::string m_heldStderr;
  std::uint64_t m_lastDraw = 0;
  bool m_drawnSinceIdle = false;
  // Opened at the first idle pass: a program that ends before it ever
  // waits (a bad switch, no configuration) leaves no socket behind.
  SeatOpener m_openSeat;
  std::unique_ptr<host::WatchSeat> m_seat;
  bool m_idled = false;  // an idle pass since the last pump
  int m_exitCode = 0;
  CallSummary m_summary;
  std::uint64_t m_summaryWantedSince = 0;
  std::uint64_t m_seatLookedAt = 0;
};
