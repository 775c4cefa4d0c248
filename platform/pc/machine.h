// The virtual PC's board: real-mode memory with the BIOS data area at its
// real addresses, the clock and the tick count, the I/O bus, the interrupt
// controllers, the vector table, the CPU interrupt flag and the interrupt
// windows. Everything else is a device plugged into it (platform/pc/
// device.h): the keyboard, video, speaker and DOS models, the serial
// cards, the sysop's terminal. One machine is current at a time; the kit
// reaches it only through the platform headers.
#pragma once

#include <array>
#include <cstdint>
#include <functional>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

#include "platform/bios_data.h"
#include "platform/clock.h"
#include "platform/host/bridges.h"
#include "platform/host/watch_seat.h"
#include "platform/intr.h"
#include "platform/pc/device.h"
#include "platform/pc/dos.h"
#include "platform/pc/ems.h"
#include "platform/pc/fossil.h"
#include "platform/pc/pic8259.h"
#include "platform/pc/serial_line.h"
#include "platform/pc/uart_card.h"
#include "platform/pc/xms.h"
#include "platform/ports.h"

class Dos;
class Keyboard;
class Speaker;
class SysopConsole;
class Video;

struct MachineConfig {
  // Command-line parameters after the program name, as the shell passed
  // them; DOS sees them joined into one command tail.
  std::vector<std::string> params;
  // "NAME=value" entries of the environment block.
  std::vector<std::string> environment;
  // The program's own name and path, as DOS keeps it after the
  // environment block (ParamStr(0)).
  std::string programPath;
  std::unique_ptr<Clock> clock;                   // none: host local time
  std::unique_ptr<host::SysopTerminal> terminal;  // none: headless
  // Opens the seat for watchers when the program first waits; none:
  // nobody may watch.
  std::function<std::unique_ptr<host::WatchSeat>(std::string& notice)> watchSeat;
  // Where standard output goes; none: the host's standard output (after the
  // terminal is restored when there is one).
  std::function<void(std::string_view)> stdoutSink;
  bool mono = false;  // start in text mode 7
  host::DriveMap drives;
  // C:\COMMAND.COM, when no such host file exists, is the host's shell:
  // the interpreter a real sysop's door finds (tests keep to their files).
  bool hostShellInterpreter = false;
  // What runs a child program instead of a host process (see
  // Dos::RunChildrenWith); none: a host process.
  Dos::ChildRunner childProgram;
  // Drives DOS reports as network drives (bit n: drive A + n).
  std::uint32_t remoteDrives = 0;
  EmsConfig ems;  // no pages: no expanded memory
  XmsConfig xms;  // no kilobytes: no extended-memory driver
  // The BIOS model byte at F000:FFFE and the system-configuration table
  // of interrupt 15h AH=C0h (model, submodel); without the table the call
  // fails as on the older BIOSes.
  std::uint8_t modelByte = 0xFC;
  bool hasSystemConfig = true;
  std::uint8_t submodel = 0x00;
  std::vector<UartConfig> uarts;
  // The resident FOSSIL and the lines of its ports.
  FossilConfig fossil;
};

class Machine {
 public:
  explicit Machine(MachineConfig config);
  ~Machine();
  Machine(const Machine&) = delete;
  Machine& operator=(const Machine&) = delete;

  // ---- memory ----
  static constexpr std::uint32_t kMemorySize = 1u << 20;
  static constexpr std::uint32_t Linear(std::uint16_t seg, std::uint16_t off) {
    return ((static_cast<std::uint32_t>(seg) << 4) + off) & (kMemorySize - 1);
  }
  std::uint8_t* Memory() { return m_memory.get(); }
  std::uint8_t ReadB(std::uint32_t linear) const { return m_memory[linear & (kMemorySize - 1)]; }
  void WriteB(std::uint32_t linear, std::uint8_t v) { m_memory[linear & (kMemorySize - 1)] = v; }
  std::uint16_t ReadW(std::uint32_t linear) const;
  void WriteW(std::uint32_t linear, std::uint16_t v);
  std::uint32_t ReadD(std::uint32_t linear) const;
  void WriteD(std::uint32_t linear, std::uint32_t v);
  // A word of the BIOS data area.
  std::uint16_t BiosWord(std::uint16_t off) const { return ReadW(Linear(bda::kSegment, off)); }
  void SetBiosWord(std::uint16_t off, std::uint16_t v) { WriteW(Linear(bda::kSegment, off), v); }

  // ---- clock ----
  Clock& ClockSource() { return *m_clock; }
  // Brings the BIOS tick count at 0040:006C up to the clock.
  void SyncTicks();

  // ---- interrupt windows and idling ----
  // Runs at every interrupt window: the devices that asked for it served,
  // a pending interrupt taken while IF is set; once in a run of windows
  // the clock read and the devices' host sides pumped.
  void Window();
  // Gives up the processor until a device's host descriptor is readable,
  // a device's deadline comes, or the machine's own sleep ends: the next
  // tick while the program is busy or only looking can find its input, a
  // fifth of a second once nothing has moved for a while.
  void Idle();
  // A child program has ended: every device hears of it.
  void ChildEnded();

  // ---- the board's slots ----
  // The machine owns a plugged device from then on; it is pumped at the
  // windows and asked what to wait for when the program idles.
  template <typename T>
  T& Plug(std::unique_ptr<T> device) {
    T& d = *device;
    m_devices.push_back(std::move(device));
    return d;
  }
  // The device answers ports first .. first + count - 1; the first device
  // to claim a port keeps it.
  void ClaimPorts(Device& device, std::uint16_t first, std::uint16_t count);
  // The device serves software interrupt n, through a call made for its
  // own type as at the windows: the kit's FOSSIL driver issues several
  // interrupts a character.
  template <typename D>
  void ClaimInterrupt(std::uint8_t n, D& device) {
    m_softwareInterrupts[n] = {&device, [](Device* d, std::uint8_t v, Registers& r) {
                                 static_cast<D*>(d)->Interrupt(v, r);
                               }};
  }
  // The device answers far calls to the entry point (segment in the high
  // word), as a driver's code at that address would.
  void ClaimFarEntry(std::uint32_t entry, Device& device);
  // A device's line tells this machine's windows of its changes.
  void FitLine(SerialLine& line) { line.Fitted(m_lineNews); }
  // The device is served at every interrupt window, through a call made
  // for its own type: a final device's Serve is compiled into it, so the
  // check it makes while nothing moves costs no virtual call per access.
  template <typename D>
  void ServeAtWindows(D& device) {
    m_served.push_back({&device, [](Device* d) { static_cast<D*>(d)->Serve(); }});
    m_newsHeard = kNoNews;  // a new device has heard nothing yet
  }
  // The same for a device that names the flag saying it has work of its
  // own at the next window: a window serves it while the flag is set, or
  // when a line has changed since it was last served, and otherwise costs
  // it no call at all.
  template <typename D>
  void ServeAtWindows(D& device, const bool& due) {
    ServeAtWindows(device);
    m_served.back().due = &due;
  }
  // The device answering a port, if any.
  Device* DeviceAt(std::uint16_t port) const;
  // The device serving software interrupt n, if any.
  Device* InterruptDevice(std::uint8_t n) const { return m_softwareInterrupts[n].device; }

  // ---- I/O bus and interrupts ----
  // An IN or OUT instruction: the bus cycle, then the interrupt window at
  // the instruction boundary after it. Every register access of the serial
  // layer comes this way, so these, the bus and the window are defined
  // below, where the compiler can fold them together.
  std::uint8_t PortIn(std::uint16_t port) {
    const std::uint8_t v = BusIn(port);
    Window();
    return v;
  }
  void PortOut(std::uint16_t port, std::uint8_t value) {
    BusOut(port, value);
    Window();
  }
  // A software interrupt on the registers, served by the device that
  // claimed it; one nobody claimed returns as an IRET would.
  void SoftwareInterrupt(std::uint8_t n, Registers& r) {
    const InterruptClaim& c = m_softwareInterrupts[n];
    if (c.device != nullptr) c.serve(c.device, n, r);
  }
  // A far call, served by the device that claimed the entry point; one to
  // an address nobody claimed returns as a RETF would.
  void FarCall(std::uint16_t segment, std::uint16_t offset, Registers& r);
  // A new driver of IRQ lines; drivers on one IRQ are wired-OR.
  std::uint32_t NewIrqSource();
  void SetIrq(std::uint8_t irq, std::uint32_t source, bool level);

  bool InterruptFlag() const { return m_interruptFlag; }
  // Sets or clears IF and gives the old value; setting it is an interrupt
  // window. The kit clears and restores it around every step of its port
  // calls, so both are compiled into their callers.
  bool SetInterruptFlag(bool on) {
    const bool was = m_interruptFlag;
    m_interruptFlag = on;
    if (on && !was) Window();
    return was;
  }
  // While IF is set, takes each interrupt the controllers offer and runs
  // its vector with IF clear, as the CPU and IRET would.
  void DeliverInterrupts();

  // Vectors: far pointers at 0000:n*4, segment in the high word.
  // The table sits below 1 KiB, so its entries never wrap at the top of
  // memory: the four bytes are read as one, as the CPU reads them when it
  // takes an interrupt.
  std::uint32_t Vector(std::uint8_t n) const {
    const std::uint8_t* v = &m_memory[static_cast<std::uint32_t>(n) * 4];
    return v[0] | (v[1] << 8) | (v[2] << 16) | (static_cast<std::uint32_t>(v[3]) << 24);
  }
  void SetVector(std::uint8_t n, std::uint32_t farAddress) {
    WriteD(static_cast<std::uint32_t>(n) * 4, farAddress);
  }
  // A far address of the handler's own, the same each time it is asked.
  std::uint32_t HandlerAddress(InterruptHandler handler);
  // Runs the handler vector n points at when it is one of those; false
  // when the vector points elsewhere (a DOS model raising interrupt 24h
  // reaches the program's handler this way).
  bool RunHandlerAt(std::uint8_t n);
  // Where every vector points at start: the BIOS's own handlers.
  static constexpr std::uint32_t kBiosDefaultHandler = 0xF000FF53;

  // ---- the PC's own models, plugged in as the machine is built ----
  Keyboard& Keys() { return *m_keyboard; }
  Video& Display() { return *m_video; }
  Speaker& Beeper() { return *m_speaker; }
  Dos& Process() { return *m_dos; }
  SysopConsole& Sysop() { return *m_sysop; }

 private:
  // A port no device answers floats: reads give FFh, writes go nowhere.
  std::uint8_t BusIn(std::uint16_t port);
  void BusOut(std::uint16_t port, std::uint8_t value);
  // Plugs in the PC's devices (platform/pc/board.cpp).
  void FitDevices(MachineConfig& config);
  void ServeDevices();
  struct Served;
  void ServeOnNews(Served* from);
  void PumpDevices(bool force, bool mayRead = true);
  void RunVector(std::uint8_t vector, int irq);
  void DefaultHardwareHandler(int irq);
  std::uint8_t ClaimedIn(std::uint16_t port);
  void ClaimedOut(std::uint16_t port, std::uint8_t value);
  // The part of a window that looks at the clock and the host, done once
  // in a run of windows: a clock read costs far more than a port access.
  void LookAtHost();
  // When the tick after `now` begins.
  std::uint64_t NextTickAt(std::uint64_t now) const;
  // When an idle pass starting at `now` wakes at the latest.
  std::uint64_t SleepEnd(std::uint64_t now, bool busy, bool wakeable);
  static constexpr std::uint32_t kWindowsPerClockRead = 256;

  // Untouched pages are the host's zero page: a door uses a few of the
  // 256, and only those are resident.
  host::ZeroPages m_memory;
  std::unique_ptr<Clock> m_clock;
  std::uint64_t m_lastPump = 0;
  std::uint32_t m_windowsToLook = kWindowsPerClockRead;
  std::uint64_t m_tickBase = 0;      // monotonic micros at m_tickAtBase
  std::uint32_t m_tickAtBase = 0;    // ticks since midnight at start
  std::uint64_t m_lastActivity = 0;  // when an idle pass last found something moved
  std::uint32_t m_interruptsTaken = 0;
  std::uint32_t m_interruptsAtIdle = 0;

  std::vector<std::unique_ptr<Device>> m_devices;
  static constexpr bool kAlwaysDue = true;
  struct Served {
    Device* device;
    void (*serve)(Device*);
    const bool* due = &kAlwaysDue;           // a device that names none: every window
    std::uint64_t news = ~std::uint64_t{0};  // the lines' news when it was last served
  };
  std::vector<Served> m_served;  // at every window
  // Moved by every change of a line fitted to this machine.
  std::uint64_t m_lineNews = 0;
  // The news every served device has heard, or none while some have not.
  static constexpr std::uint64_t kNoNews = ~std::uint64_t{0};
  std::uint64_t m_newsHeard = kNoNews;
  struct PortClaim {
    std::uint16_t first = 0;
    std::uint16_t last = 0;
    Device* device = nullptr;
  };
  std::vector<PortClaim> m_claims;
  // The ISA range decoded at once, as a board's address lines would, so a
  // register access goes straight to the device that claimed the port;
  // any port above it is looked up among the claims.
  static constexpr std::uint16_t kDecodedPorts = 0x400;
  std::array<Device*, kDecodedPorts> m_decode{};
  struct InterruptClaim {
    Device* device = nullptr;
    void (*serve)(Device*, std::uint8_t, Registers&) = nullptr;
  };
  std::array<InterruptClaim, 256> m_softwareInterrupts{};
  struct FarEntry {
    std::uint32_t entry = 0;
    Device* device = nullptr;
  };
  std::vector<FarEntry> m_farEntries;
  PicPair m_pics;
  std::array<std::uint32_t, 16> m_irqSources{};  // per IRQ, the sources holding it high
  std::uint32_t m_nextIrqSource = 1;
  std::vector<InterruptHandler> m_handlers;  // handler k lives at segment F100h + k
  bool m_interruptFlag = true;
  bool m_delivering = false;

  Keyboard* m_keyboard = nullptr;
  Video* m_video = nullptr;
  Speaker* m_speaker = nullptr;
  Dos* m_dos = nullptr;
  SysopConsole* m_sysop = nullptr;
};

// The current machine. A program or a test installs one with MachineScope.
namespace machine_detail {
extern Machine* current;
}
inline Machine& Pc() { return *machine_detail::current; }

inline void Machine::Window() {
  if (--m_windowsToLook == 0) LookAtHost();
  ServeDevices();
  if (m_interruptFlag && !m_delivering && m_pics.Requesting()) DeliverInterrupts();
}

// A device with work of its own is served at once. The others are served
// when the lines' news has moved since they last were (ServeOnNews). While
// every device has heard the news there is, only the flags are looked at,
// until a device served passes news on (the FOSSIL to a chip on its line):
// the devices after it hear it in the same window.
inline void Machine::ServeDevices() {
  Served* s = m_served.data();
  Served* const end = s + m_served.size();
  const std::uint64_t heard = m_newsHeard;
  if (m_lineNews != heard) return ServeOnNews(s);
  for (; s != end; ++s) {
    if (!*s->due) continue;
    s->serve(s->device);
    if (m_lineNews != heard) return ServeOnNews(s + 1);
  }
}

// Wired-OR: the line is high while any source holds it; the controllers
// see only its edges. Every interrupt edge of a chip comes this way.
inline void Machine::SetIrq(std::uint8_t irq, std::uint32_t source, bool level) {
  std::uint32_t& held = m_irqSources[irq & 15];
  const bool was = held != 0;
  if (level)
    held |= source;
  else
    held &= ~source;
  if ((held != 0) != was) m_pics.SetIrq(irq & 15, held != 0);
}

inline std::uint8_t Machine::BusIn(std::uint16_t port) {
  if (port < kDecodedPorts) {
    Device* d = m_decode[port];
    return d ? d->In(port) : 0xFF;
  }
  return ClaimedIn(port);
}

inline void Machine::BusOut(std::uint16_t port, std::uint8_t value) {
  if (port < kDecodedPorts) {
    if (Device* d = m_decode[port]) d->Out(port, value);
    return;
  }
  ClaimedOut(port, value);
}

class MachineScope {
 public:
  explicit MachineScope(Machine& m);
  ~MachineScope();
  MachineScope(const MachineScope&) = delete;
  MachineScope& operator=(const MachineScope&) = delete;

 private:
  Machine* m_previous;
};
