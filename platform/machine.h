// The virtual PC: real-mode memory with the BIOS data area at its real
// addresses, text video memory, the keyboard buffer, the clock, the
// speaker, the I/O bus with the interrupt controllers and the serial
// ports, the vector table, the CPU interrupt flag and the DOS state. One
// machine is current at a time; the kit reaches it only through the
// platform headers.
#pragma once

#include <array>
#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "platform/clock.h"
#include "platform/host/bridges.h"
#include "platform/pc/fossil.h"
#include "platform/pc/pic8259.h"
#include "platform/pc/uart16550.h"
#include "platform/ports.h"

// Real-mode addresses the kit and the models share.
namespace bda {
inline constexpr std::uint16_t kSegment = 0x0040;
inline constexpr std::uint16_t kShiftFlags = 0x0017;
inline constexpr std::uint16_t kKbdHead = 0x001A;
inline constexpr std::uint16_t kKbdTail = 0x001C;
inline constexpr std::uint16_t kKbdBufferStart = 0x001E;  // 16 words
inline constexpr std::uint16_t kKbdBufferEnd = 0x003E;
inline constexpr std::uint16_t kVideoMode = 0x0049;
inline constexpr std::uint16_t kVideoColumns = 0x004A;
inline constexpr std::uint16_t kVideoPageSize = 0x004C;
inline constexpr std::uint16_t kCursorPos = 0x0050;  // page 0: column, row
inline constexpr std::uint16_t kCursorEnd = 0x0060;
inline constexpr std::uint16_t kCursorStart = 0x0061;
inline constexpr std::uint16_t kActivePage = 0x0062;
inline constexpr std::uint16_t kCrtcPort = 0x0063;
inline constexpr std::uint16_t kTickCount = 0x006C;
inline constexpr std::uint16_t kMidnightFlag = 0x0070;
inline constexpr std::uint16_t kKbdBufferStartPtr = 0x0080;
inline constexpr std::uint16_t kKbdBufferEndPtr = 0x0082;
inline constexpr std::uint16_t kVideoRows = 0x0084;  // rows − 1
inline constexpr std::uint16_t kCharHeight = 0x0085;
}  // namespace bda

inline constexpr std::uint16_t kColourVideoSegment = 0xB800;
inline constexpr std::uint16_t kMonoVideoSegment = 0xB000;

// Shift-flag bits of 0040:0017.
inline constexpr std::uint8_t kRightShift = 0x01;
inline constexpr std::uint8_t kLeftShift = 0x02;
inline constexpr std::uint8_t kCtrlKey = 0x04;
inline constexpr std::uint8_t kAltKey = 0x08;

// A sound the speaker made: frequency (0 = silence) from a monotonic time.
struct SpeakerEvent {
  std::uint64_t micros = 0;
  std::uint16_t hz = 0;
};

// A serial port on the board.
struct UartConfig {
  std::uint16_t base = 0x3F8;
  std::uint8_t irq = 4;
  UartVariant variant{};  // the 16550A
  // No line: no chip at the address, and its ports float at FFh.
  std::shared_ptr<SerialLine> line;
};

// A device on the I/O bus, answering the ports it was attached at.
class IoDevice {
 public:
  virtual ~IoDevice() = default;
  virtual std::uint8_t In(std::uint16_t port) = 0;
  virtual void Out(std::uint16_t port, std::uint8_t value) = 0;
};

struct MachineConfig {
  // Command-line parameters after the program name, as the shell passed
  // them; DOS sees them joined into one command tail.
  std::vector<std::string> params;
  // "NAME=value" entries of the environment block.
  std::vector<std::string> environment;
  std::unique_ptr<Clock> clock;                      // none: host local time
  std::unique_ptr<host::SysopTerminal> terminal;     // none: headless
  // Where standard output goes; none: the host's standard output (after the
  // terminal is restored when there is one).
  std::function<void(std::string_view)> stdoutSink;
  bool mono = false;  // start in text mode 7
  host::DriveMap drives;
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
  std::uint8_t* Memory() { return m_memory.data(); }
  std::uint8_t ReadB(std::uint32_t linear) const { return m_memory[linear & (kMemorySize - 1)]; }
  void WriteB(std::uint32_t linear, std::uint8_t v) { m_memory[linear & (kMemorySize - 1)] = v; }
  std::uint16_t ReadW(std::uint32_t linear) const;
  void WriteW(std::uint32_t linear, std::uint16_t v);
  std::uint32_t ReadD(std::uint32_t linear) const;
  void WriteD(std::uint32_t linear, std::uint32_t v);

  // ---- clock ----
  Clock& ClockSource() { return *m_clock; }
  // Brings the BIOS tick count at 0040:006C up to the clock.
  void SyncTicks();

  // ---- interrupt windows and idling ----
  // Runs at every interrupt window: the serial chips served, a pending
  // interrupt taken while IF is set; once in a run of windows the clock
  // read, host input pumped and the sysop's screen redrawn when due.
  void Window();
  // Gives up the processor until host input arrives or about one tick
  // has passed.
  void Idle();

  // ---- I/O bus and interrupts ----
  // A port no device answers floats: reads give FFh, writes go nowhere.
  std::uint8_t BusIn(std::uint16_t port);
  void BusOut(std::uint16_t port, std::uint8_t value);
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
  // The device answers ports first .. first + count - 1.
  void AttachDevice(std::unique_ptr<IoDevice> device, std::uint16_t first, std::uint16_t count);
  // A new driver of IRQ lines; drivers on one IRQ are wired-OR.
  std::uint32_t NewIrqSource();
  void SetIrq(std::uint8_t irq, std::uint32_t source, bool level);
  PicPair& Pics() { return *m_pics; }
  // The chip at a serial base address, if the board has one there.
  Uart16550* UartAt(std::uint16_t base);
  // The resident FOSSIL; none when it is not loaded or has no port.
  ResidentFossil* Fossil() { return m_fossil.get(); }

  bool InterruptFlag() const { return m_interruptFlag; }
  // Sets or clears IF and gives the old value; setting it is an interrupt
  // window.
  bool SetInterruptFlag(bool on);
  // While IF is set, takes each interrupt the controllers offer and runs
  // its vector with IF clear, as the CPU and IRET would.
  void DeliverInterrupts();

  // Vectors: far pointers at 0000:n*4, segment in the high word.
  std::uint32_t Vector(std::uint8_t n) const { return ReadD(static_cast<std::uint32_t>(n) * 4); }
  void SetVector(std::uint8_t n, std::uint32_t farAddress) {
    WriteD(static_cast<std::uint32_t>(n) * 4, farAddress);
  }
  // A far address of the handler's own, the same each time it is asked.
  std::uint32_t HandlerAddress(InterruptHandler handler);
  // Where every vector points at start: the BIOS's own handlers.
  static constexpr std::uint32_t kBiosDefaultHandler = 0xF000FF53;

  // The system-configuration table as a far address; 0 when there is none.
  std::uint32_t SystemConfigTable() const { return m_systemConfig; }

  // ---- keyboard ----
  // Queues keys to be handed to the BIOS buffer one at a time.
  void TypeKeys(const std::vector<host::Keystroke>& keys);
  void TypeText(std::string_view ascii);
  bool KeysQueued() const { return !m_typeAhead.empty(); }
  // Forgets the queued keys and what the sysop's terminal holds unread.
  void DropTypedKeys();
  // The keyboard BIOS asks for the next typed key.
  void FeedKeyboard();

  // ---- video ----
  void VideoChanged() { m_videoDirty = true; }
  void RedrawNow();
  std::uint16_t VideoSegment() const;
  std::uint8_t ScreenRows() const;
  std::uint8_t ScreenCols() const;
  // Character and attribute at a zero-based screen place.
  std::uint8_t CellChar(int col, int row) const;
  std::uint8_t CellAttr(int col, int row) const;
  std::string RowText(int row) const;

  // ---- speaker ----
  void SpeakerTone(std::uint16_t hz);
  const std::vector<SpeakerEvent>& SpeakerLog() const { return m_speaker; }

  // ---- standard output ----
  void HostStdout(std::string_view text);
  // Standard error, held like standard output while the terminal is up.
  void HostStderr(std::string_view text);
  // Ends the session with the sysop's terminal and prints what standard
  // output held back meanwhile. Safe to call more than once.
  void RestoreTerminal();
  bool HasTerminal() const { return m_terminal != nullptr; }

  // ---- DOS process state ----
  const host::DriveMap& Drives() const { return m_drives; }
  std::uint16_t PspSegment() const { return kPspSegment; }
  std::uint16_t EnvSegment() const { return kEnvSegment; }
  std::uint16_t TransferSegment() const { return kTransferSegment; }
  std::uint32_t& DtaAddress() { return m_dta; }

  // DOS file handles: index = handle, value = host descriptor or −1.
  std::vector<int>& Handles() { return m_handles; }

  // Run-time state of the program (see runtime.h).
  struct RuntimeState {
    void (*exitProc)() = nullptr;
    std::uint16_t exitCode = 0;
    bool errorAddrSet = false;
    std::uint32_t errorAddr = 0;  // segment in the high word
    std::uint16_t inOutRes = 0;
    std::uint8_t pendingScan = 0;  // second half of an extended key read
    bool directVideo = true;
  };
  RuntimeState& Runtime() { return m_runtime; }

  // The text window of the console, zero-based inclusive screen places.
  struct TextWindow {
    std::uint8_t left = 0, top = 0, right = 79, bottom = 24;
    std::uint8_t attr = 0x07;
    std::uint8_t sinceWindow = 0;  // characters written since the last window
  };
  TextWindow& Crt() { return m_crt; }

 private:
  static constexpr std::uint16_t kEnvSegment = 0x0800;
  static constexpr std::uint16_t kPspSegment = 0x1000;
  static constexpr std::uint16_t kTransferSegment = 0x2000;

  void SetUpBiosData(bool mono);
  void SetUpBoard(MachineConfig& config);
  void ServiceDevices();
  void RunVector(std::uint8_t vector, int irq);
  void DefaultHardwareHandler(int irq);
  void SetUpProcess(const std::vector<std::string>& params,
                    const std::vector<std::string>& environment);
  void PumpHost(bool force, bool mayRead = true);

  std::vector<std::uint8_t> m_memory;
  std::unique_ptr<Clock> m_clock;
  std::unique_ptr<host::SysopTerminal> m_terminal;
  std::function<void(std::string_view)> m_stdoutSink;
  std::string m_heldStdout;
  std::string m_heldStderr;
  host::DriveMap m_drives;

  std::vector<host::Keystroke> m_typeAhead;
  std::vector<SpeakerEvent> m_speaker;
  std::vector<int> m_handles;
  std::uint32_t m_dta = 0;

  bool m_videoDirty = true;
  std::uint64_t m_lastDraw = 0;
  std::uint64_t m_lastPump = 0;
  std::uint32_t m_windows = 0;
  std::uint64_t m_keyDeliveredAt = 0;
  std::uint16_t m_idleHead = 0;
  std::uint64_t m_tickBase = 0;       // monotonic micros at m_tickAtBase
  std::uint32_t m_tickAtBase = 0;     // ticks since midnight at start

  RuntimeState m_runtime;
  TextWindow m_crt;

  IoDevice* DeviceAt(std::uint16_t port) const;
  std::uint8_t DeviceIn(std::uint16_t port);
  void DeviceOut(std::uint16_t port, std::uint8_t value);
  // The part of a window that looks at the clock and the host, done once
  // in a run of windows: a clock read costs far more than a port access.
  void LookAtHost();
  static constexpr std::uint32_t kWindowsPerClockRead = 256;
  struct PortClaim {
    std::uint16_t first = 0;
    std::uint16_t last = 0;
    IoDevice* device = nullptr;
  };
  std::vector<std::unique_ptr<IoDevice>> m_devices;
  std::vector<PortClaim> m_claims;
  // The ISA range decoded at once, as a board's address lines would; any
  // port above it is looked up among the claims.
  static constexpr std::uint16_t kDecodedPorts = 0x400;
  // A serial chip is reached without going through its card, since the
  // serial layer's every register access comes this way.
  struct Decoded {
    IoDevice* device = nullptr;
    Uart16550* chip = nullptr;
    std::uint16_t base = 0;
  };
  std::array<Decoded, kDecodedPorts> m_decode{};
  std::vector<std::pair<std::uint16_t, Uart16550*>> m_uarts;
  std::unique_ptr<ResidentFossil> m_fossil;
  std::unique_ptr<PicPair> m_pics;
  std::array<std::uint32_t, 16> m_irqSources{};  // per IRQ, the sources holding it high
  std::uint32_t m_nextIrqSource = 1;
  std::vector<InterruptHandler> m_handlers;  // handler k lives at segment F100h + k
  bool m_interruptFlag = true;
  bool m_delivering = false;
  std::uint32_t m_systemConfig = 0;
};

// The current machine. A program or a test installs one with MachineScope.
namespace machine_detail {
extern Machine* current;
}
inline Machine& Pc() { return *machine_detail::current; }
inline bool HaveMachine() { return machine_detail::current != nullptr; }

inline void Machine::Window() {
  if ((++m_windows & (kWindowsPerClockRead - 1)) == 0) LookAtHost();
  ServiceDevices();
  if (m_interruptFlag && !m_delivering && m_pics->Requesting()) DeliverInterrupts();
}

inline void Machine::ServiceDevices() {
  if (m_fossil) m_fossil->Service();
  for (const auto& [base, chip] : m_uarts) chip->Service();
}

inline std::uint8_t Machine::BusIn(std::uint16_t port) {
  if (port < kDecodedPorts && m_decode[port].chip)
    return m_decode[port].chip->Read(static_cast<std::uint8_t>(port - m_decode[port].base));
  return DeviceIn(port);
}

inline void Machine::BusOut(std::uint16_t port, std::uint8_t value) {
  if (port < kDecodedPorts && m_decode[port].chip)
    m_decode[port].chip->Write(static_cast<std::uint8_t>(port - m_decode[port].base), value);
  else
    DeviceOut(port, value);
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

// BIOS memory access by real-mode address, as the kit does it on a PC. A
// read of BIOS data is an interrupt window.
std::uint8_t PeekB(std::uint16_t seg, std::uint16_t off);
std::uint16_t PeekW(std::uint16_t seg, std::uint16_t off);
std::uint32_t PeekD(std::uint16_t seg, std::uint16_t off);
void PokeB(std::uint16_t seg, std::uint16_t off, std::uint8_t v);
void PokeW(std::uint16_t seg, std::uint16_t off, std::uint16_t v);
