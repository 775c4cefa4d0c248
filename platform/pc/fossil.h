// The resident FOSSIL driver of the virtual PC: interrupt 14h served over
// the same lines the serial chips have (FOSSIL port 0 is COM1's line),
// without a register-level chip: each port has its own receive and
// transmit buffers, moved to and from its line at interrupt windows, with
// CTS/RTS and XON/XOFF flow control as function 0Fh asks.
//
// A port is served from its initialisation (04h) to its deinitialisation
// (05h); meanwhile it holds its line, and a chip on the same line hears
// nothing from it, as a FOSSIL owns the UART it drives.
//
// On the board it is one device: it claims interrupt 14h, is served at
// the windows before the serial cards (so a chip sharing a line hears the
// line's news after the FOSSIL has looked), and pumps and waits on its
// ports' lines, whichever driver the program uses.
#pragma once

#include <cstdint>
#include <memory>
#include <vector>

#include "platform/intr.h"
#include "platform/pc/device.h"
#include "platform/pc/serial_line.h"

class Machine;

struct FossilConfig {
  // No FOSSIL loaded: interrupt 14h answers nothing, as on a PC without
  // one (a setting for tests).
  bool loaded = true;
  // The line of FOSSIL port n: the same object as the chip of COM n+1
  // has, when there is one. None: no port n.
  std::vector<std::shared_ptr<SerialLine>> lines;
  std::uint16_t receiveBufferSize = 4096;
  std::uint16_t transmitBufferSize = 4096;
};

class ResidentFossil final : public Device {
 public:
  ResidentFossil(const FossilConfig& config, Machine& machine);
  // Output still buffered goes to the lines: the door's last words.
  ~ResidentFossil() override;
  ResidentFossil(const ResidentFossil&) = delete;
  ResidentFossil& operator=(const ResidentFossil&) = delete;

  // Interrupt 14h. A function of a port that is not initialised, or that
  // has no line, leaves the registers as they were.
  void Interrupt(std::uint8_t n, Registers& r) override;
  // At the interrupt windows: initialised ports move their bytes, and a
  // chip sharing a port's line hears of its news. The board serves the
  // FOSSIL only while a port is busy or a line has news.
  void Serve() override {
    for (const Watch& w : m_watch)
      if (w.busy || w.line->Changes() != w.seen) ServicePort(*w.port);
  }
  // Set while a port has work without news from its line.
  const bool& Busy() const { return m_busy; }
  // The ports' lines move their host data; a chip on the same line sees
  // only a view of it (ChipSide), which the FOSSIL's pump keeps up.
  void Pump(std::uint64_t nowMicros, bool mayRead) override;
  // News from a line since the last idle pass is still being handled, and
  // a receive buffer the program is reading holds more for it: that pass
  // does not sleep. Then the lines name what to wait for.
  void BeforeIdle(IdleWait& wait) override;
  // What the callers sent while a child program ran is not the program's.
  void AfterChild() override {
    for (const Watch& w : m_watch) w.line->DropReceived();
  }

  // The line the chip on `line` should have: `line` itself unless a FOSSIL
  // port is on it; then a view of it that is quiet while the port holds it.
  std::shared_ptr<SerialLine> ChipSide(std::shared_ptr<SerialLine> line);

  bool Initialized(std::uint8_t port) const;
  bool AnyInitialized() const;
  // Every port's far side is taken as gone (the BBS ending the door by a
  // signal): the ports read carrier lost from now on.
  void DropCarriers();

  // The machine's resident FOSSIL, if one is loaded with a port.
  static ResidentFossil* Of(Machine& machine);

  class Port;

  // What a window looks at for a port: its line, the line's changes when
  // the port last looked, and whether the port has work without news
  // (output waiting, or bytes left on the line for want of room).
  struct Watch {
    SerialLine* line = nullptr;
    std::uint32_t seen = 0;
    bool busy = false;
    Port* port = nullptr;
    std::uint32_t seenAtIdle = 0;
    // Bytes the program took from the receive buffer, and as many at the
    // last idle pass: a buffer being read keeps the machine awake.
    std::uint32_t read = 0;
    std::uint32_t readAtIdle = 0;
  };

 private:
  Port* PortOf(std::uint16_t dx) const;
  // Function 04h, out of the way of the calls made per character.
  [[gnu::noinline]] static void Initialize(Port& port, Registers& r);
  static void ServicePort(Port& port);
  // A port's busy flag moved.
  void NoteBusy() {
    m_busy = false;
    for (const Watch& w : m_watch) m_busy = m_busy || w.busy;
  }

  Machine& m_machine;
  std::vector<std::unique_ptr<Port>> m_ports;  // index = FOSSIL port, null: none
  std::vector<Watch> m_watch;                  // one per port, never reallocated
  bool m_busy = false;
};
