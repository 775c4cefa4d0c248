// The sysop's side of the machine: video memory drawn on the sysop's
// terminal, the terminal's keys typed into the keyboard, a bell where the
// speaker starts a sound, and standard output held back while the screen
// is up (printed once the terminal is restored). Without a terminal the
// machine is headless: nothing is drawn and standard output goes out at once.
#pragma once

#include <cstdint>
#include <functional>
#include <memory>
#include <string>
#include <string_view>

#include "platform/host/bridges.h"
#include "platform/pc/device.h"

class Keyboard;
class Machine;
class Video;

class SysopConsole final : public Device {
 public:
  // A stdoutSink takes standard output instead of the host's.
  SysopConsole(Machine& machine, Video& video, Keyboard& keyboard,
               std::unique_ptr<host::SysopTerminal> terminal,
               std::function<void(std::string_view)> stdoutSink);
  ~SysopConsole() override;

  void StandardOutput(std::string_view text);
  // Standard error, held like standard output while the screen is up.
  void StandardError(std::string_view text);
  void Bell();
  // Forgets what the terminal holds typed and not yet taken.
  void DropUnreadKeys();
  // Ends the session with the terminal, the screen drawn one last time,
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

  Machine& m_machine;
  Video& m_video;
  Keyboard& m_keyboard;
  std::unique_ptr<host::SysopTerminal> m_terminal;
  std::function<void(std::string_view)> m_stdoutSink;
  std::string m_heldStdout;
  std::string m_heldStderr;
  std::uint64_t m_lastDraw = 0;
  bool m_drawnSinceIdle = false;
};
