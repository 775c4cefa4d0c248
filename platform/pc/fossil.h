// The resident FOSSIL driver of the virtual PC: interrupt 14h served over
// the same lines the serial chips have (FOSSIL port 0 is COM1's line),
// without a register-level chip: each port has its own receive and
// transmit buffers, moved to and from its line at interrupt windows, with
// CTS/RTS and XON/XOFF flow control as function 0Fh asks.
//
// A port is served from its initialisation (04h) to its deinitialisation
// (05h); meanwhile it holds its line, and a chip on the same line hears
// nothing from it, as a FOSSIL owns the UART it drives.
#pragma once

#include <cstdint>
#include <memory>
#include <vector>

#include "platform/host/lines.h"
#include "platform/intr.h"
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

class ResidentFossil {
 public:
  ResidentFossil(const FossilConfig& config, Machine& machine);
  // Output still buffered goes to the lines: the door's last words.
  ~ResidentFossil();
  ResidentFossil(const ResidentFossil&) = delete;
  ResidentFossil& operator=(const ResidentFossil&) = delete;

  // Interrupt 14h. A function of a port that is not initialised, or that
  // has no line, leaves the registers as they were.
  void Serve(Registers& r);
  // At every interrupt window: initialised ports move their bytes, and a
  // chip sharing a port's line hears of its news. A port with nothing to
  // send and a quiet line costs a comparison.
  void Service() {
    for (const Watch& w : m_watch)
      if (w.busy || w.line->Changes() != w.seen) ServicePort(*w.port);
  }
  // With the machine's pumps of its host lines: the FOSSIL's lines are
  // pumped here, whichever driver the program uses.
  void Pump();
  // For the machine's idle wait: what the lines watch and by when they
  // want their next pump (host::kNoDeadline for none).
  void WaitFds(std::vector<host::LineWaitFd>& out) const;
  std::uint64_t Deadline() const;

  // The line the chip on `line` should have: `line` itself unless a FOSSIL
  // port is on it; then a view of it that is quiet while the port holds it.
  std::shared_ptr<SerialLine> ChipSide(std::shared_ptr<SerialLine> line);

  bool Initialized(std::uint8_t port) const;

  class Port;

  // What a window looks at for a port: its line, the line's changes when
  // the port last looked, and whether the port has work without news
  // (output waiting, or bytes left on the line for want of room).
  struct Watch {
    SerialLine* line = nullptr;
    std::uint32_t seen = 0;
    bool busy = false;
    Port* port = nullptr;
  };

 private:
  Port* PortOf(std::uint16_t dx) const;
  static void ServicePort(Port& port);

  Machine& m_machine;
  std::vector<std::unique_ptr<Port>> m_ports;  // index = FOSSIL port, null: none
  std::vector<Watch> m_watch;                  // one per port, never reallocated
};
