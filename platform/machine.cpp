#include "platform/machine.h"

#include <algorithm>
#include <cstring>

#include "platform/pc/pic8259.h"
#include "platform/pc/uart16550.h"

Machine* machine_detail::current = nullptr;

namespace {

// Input from the host is looked at no more often than this at interrupt
// windows, so a tight polling loop does not make a system call per access.
constexpr std::uint64_t kPumpIntervalMicros = 1000;
// The sysop's screen is redrawn at most this often while output flows.
constexpr std::uint64_t kDrawIntervalMicros = 15000;
// One BIOS tick is 1/18.2065 s.
constexpr std::uint64_t kMicrosPerTickNumerator = 86400ull * 1000000ull;
// Modifier flags of a typed key are released this long after it was handed
// over, as if the sysop had let go of Shift.
constexpr std::uint64_t kModifierReleaseMicros = 200000;

// C++ interrupt handlers get far addresses F100h+k:0000, above the BIOS.
constexpr std::uint16_t kHandlerSegment = 0xF100;
constexpr std::uint16_t kMaxHandlers = 0x10000 - kHandlerSegment;
// The system-configuration table, where the AT BIOS keeps it.
constexpr std::uint16_t kBiosSegment = 0xF000;
constexpr std::uint16_t kSystemConfigOffset = 0xE6F5;
constexpr std::uint16_t kModelByteOffset = 0xFFFE;
// Feature byte 1: a second 8259, a real-time clock, the keyboard
// intercept of 15h/4Fh.
constexpr std::uint8_t kFeatures = 0x70;
constexpr std::uint8_t kEoi = i8259::kNonSpecificEoi;

// A serial card: the chip decoded at eight ports from its base.
class UartCard final : public IoDevice {
 public:
  UartCard(std::uint16_t base, UartVariant variant, std::shared_ptr<SerialLine> line)
      : m_base(base), m_uart(variant, std::move(line)) {}
  std::uint8_t In(std::uint16_t port) override {
    return m_uart.Read(static_cast<std::uint8_t>(port - m_base));
  }
  void Out(std::uint16_t port, std::uint8_t v) override {
    m_uart.Write(static_cast<std::uint8_t>(port - m_base), v);
  }
  Uart16550& Chip() { return m_uart; }

 private:
  std::uint16_t m_base;
  Uart16550 m_uart;
};

// The controllers' two port pairs.
class PicPorts final : public IoDevice {
 public:
  explicit PicPorts(PicPair& pics) : m_pics(pics) {}
  std::uint8_t In(std::uint16_t port) override { return m_pics.In(port); }
  void Out(std::uint16_t port, std::uint8_t v) override { m_pics.Out(port, v); }

 private:
  PicPair& m_pics;
};
}  // namespace

MachineScope::MachineScope(Machine& m) : m_previous(machine_detail::current) {
  machine_detail::current = &m;
}
MachineScope::~MachineScope() { machine_detail::current = m_previous; }

Machine::Machine(MachineConfig config)
    : m_memory(kMemorySize, 0),
      m_clock(config.clock ? std::move(config.clock) : host::MakeHostClock()),
      m_terminal(std::move(config.terminal)),
      m_stdoutSink(std::move(config.stdoutSink)),
      m_drives(std::move(config.drives)),
      m_handles(20, -1),
      m_pics(std::make_unique<PicPair>()) {
  SetUpBiosData(config.mono);
  SetUpBoard(config);
  SetUpProcess(config.params, config.environment);
  const DateTime now = m_clock->Now();
  const std::uint64_t dayMicros =
      (static_cast<std::uint64_t>(now.hour) * 3600 + now.minute * 60 + now.second) * 1000000ull +
      now.hundredths * 10000ull;
  m_tickAtBase = static_cast<std::uint32_t>(dayMicros * TicksPerDay / kMicrosPerTickNumerator);
  m_tickBase = m_clock->MonotonicMicros();
  SyncTicks();
}

Machine::~Machine() { RestoreTerminal(); }

std::uint16_t Machine::ReadW(std::uint32_t a) const {
  return static_cast<std::uint16_t>(ReadB(a) | (ReadB(a + 1) << 8));
}
void Machine::WriteW(std::uint32_t a, std::uint16_t v) {
  WriteB(a, static_cast<std::uint8_t>(v));
  WriteB(a + 1, static_cast<std::uint8_t>(v >> 8));
}
std::uint32_t Machine::ReadD(std::uint32_t a) const {
  return ReadW(a) | (static_cast<std::uint32_t>(ReadW(a + 2)) << 16);
}
void Machine::WriteD(std::uint32_t a, std::uint32_t v) {
  WriteW(a, static_cast<std::uint16_t>(v));
  WriteW(a + 2, static_cast<std::uint16_t>(v >> 16));
}

void Machine::SetUpBiosData(bool mono) {
  const auto b = [](std::uint16_t off) { return Linear(bda::kSegment, off); };
  WriteW(b(bda::kKbdHead), bda::kKbdBufferStart);
  WriteW(b(bda::kKbdTail), bda::kKbdBufferStart);
  WriteW(b(bda::kKbdBufferStartPtr), bda::kKbdBufferStart);
  WriteW(b(bda::kKbdBufferEndPtr), bda::kKbdBufferEnd);
  WriteB(b(bda::kVideoMode), mono ? 7 : 3);
  WriteW(b(bda::kVideoColumns), 80);
  WriteW(b(bda::kVideoPageSize), 4000);
  WriteB(b(bda::kVideoRows), 24);
  WriteB(b(bda::kCharHeight), mono ? 14 : 16);
  WriteW(b(bda::kCrtcPort), mono ? 0x3B4 : 0x3D4);
  WriteB(b(bda::kCursorStart), 6);
  WriteB(b(bda::kCursorEnd), 7);
  const std::uint32_t video = Linear(mono ? kMonoVideoSegment : kColourVideoSegment, 0);
  for (std::uint32_t i = 0; i < 0x8000; i += 2) {
    WriteB(video + i, ' ');
    WriteB(video + i + 1, 0x07);
  }
}

void Machine::SetUpBoard(MachineConfig& config) {
  for (int n = 0; n < 256; ++n) SetVector(static_cast<std::uint8_t>(n), kBiosDefaultHandler);
  WriteB(Linear(kBiosSegment, kModelByteOffset), config.modelByte);
  if (config.hasSystemConfig) {
    const std::uint32_t t = Linear(kBiosSegment, kSystemConfigOffset);
    WriteW(t, 8);  // bytes that follow
    WriteB(t + 2, config.modelByte);
    WriteB(t + 3, config.submodel);
    WriteB(t + 4, 0);  // BIOS revision
    WriteB(t + 5, kFeatures);
    for (std::uint32_t i = 6; i < 10; ++i) WriteB(t + i, 0);
    m_systemConfig = (static_cast<std::uint32_t>(kBiosSegment) << 16) | kSystemConfigOffset;
  }
  AttachDevice(std::make_unique<PicPorts>(*m_pics), i8259::kMasterCommand, 2);
  AttachDevice(std::make_unique<PicPorts>(*m_pics), i8259::kSlaveCommand, 2);
  if (config.fossil.loaded && !config.fossil.lines.empty())
    m_fossil = std::make_unique<ResidentFossil>(config.fossil, *this);
  for (UartConfig& u : config.uarts) {
    if (!u.line) continue;
    if (m_fossil) u.line = m_fossil->ChipSide(std::move(u.line));
    auto card = std::make_unique<UartCard>(u.base, u.variant, std::move(u.line));
    Uart16550& chip = card->Chip();
    const std::uint32_t source = NewIrqSource();
    const std::uint8_t irq = u.irq;
    chip.ConnectIrq([this, irq, source](bool level) { SetIrq(irq, source, level); });
    m_uarts.emplace_back(u.base, &chip);
    IoDevice* const answering = card.get();
    AttachDevice(std::move(card), u.base, 8);
    for (std::uint32_t p = u.base; p < u.base + 8u && p < kDecodedPorts; ++p)
      if (m_decode[p].device == answering) m_decode[p] = {answering, &chip, u.base};
  }
}

IoDevice* Machine::DeviceAt(std::uint16_t port) const {
  if (port < kDecodedPorts) return m_decode[port].device;
  for (const PortClaim& c : m_claims)
    if (port >= c.first && port <= c.last) return c.device;
  return nullptr;
}

std::uint8_t Machine::DeviceIn(std::uint16_t port) {
  IoDevice* d = DeviceAt(port);
  return d ? d->In(port) : 0xFF;
}

void Machine::DeviceOut(std::uint16_t port, std::uint8_t value) {
  if (IoDevice* d = DeviceAt(port)) d->Out(port, value);
}

void Machine::AttachDevice(std::unique_ptr<IoDevice> device, std::uint16_t first,
                           std::uint16_t count) {
  const std::uint16_t last = static_cast<std::uint16_t>(first + count - 1);
  m_claims.push_back({first, last, device.get()});
  // The first device attached at a port answers it.
  for (std::uint32_t p = first; p <= last && p < kDecodedPorts; ++p)
    if (!m_decode[p].device) m_decode[p].device = device.get();
  m_devices.push_back(std::move(device));
}

std::uint32_t Machine::NewIrqSource() {
  const std::uint32_t s = m_nextIrqSource;
  m_nextIrqSource <<= 1;
  return s;
}

void Machine::SetIrq(std::uint8_t irq, std::uint32_t source, bool level) {
  std::uint32_t& held = m_irqSources[irq & 15];
  const bool was = held != 0;
  if (level)
    held |= source;
  else
    held &= ~source;
  if ((held != 0) != was) m_pics->SetIrq(irq & 15, held != 0);
}

Uart16550* Machine::UartAt(std::uint16_t base) {
  for (const auto& [b, chip] : m_uarts)
    if (b == base) return chip;
  return nullptr;
}

bool Machine::SetInterruptFlag(bool on) {
  const bool was = m_interruptFlag;
  m_interruptFlag = on;
  if (on && !was) Window();
  return was;
}

std::uint32_t Machine::HandlerAddress(InterruptHandler handler) {
  if (!handler) return 0;
  std::size_t k = 0;
  while (k < m_handlers.size() && m_handlers[k] != handler) ++k;
  if (k == m_handlers.size()) {
    if (k >= kMaxHandlers) return kBiosDefaultHandler;
    m_handlers.push_back(handler);
  }
  return static_cast<std::uint32_t>(kHandlerSegment + k) << 16;
}

void Machine::DeliverInterrupts() {
  // A handler's own windows (its port accesses, or STI inside it) do not
  // nest another interrupt: it is taken after this one returns.
  if (m_delivering || !m_interruptFlag || !m_pics->Requesting()) return;
  m_delivering = true;
  struct Leave {
    bool& flag;
    ~Leave() { flag = false; }
  } leave{m_delivering};
  while (m_interruptFlag) {
    if (!m_pics->Requesting()) break;
    const std::optional<TakenInterrupt> taken = m_pics->Acknowledge();
    if (!taken) break;
    m_interruptFlag = false;
    struct Iret {  // the flags pushed with IF set come back
      bool& flag;
      ~Iret() { flag = true; }
    } iret{m_interruptFlag};
    RunVector(taken->vector, taken->irq);
  }
}

void Machine::RunVector(std::uint8_t vector, int irq) {
  const std::uint32_t far = Vector(vector);
  const std::uint32_t seg = far >> 16;
  if ((far & 0xFFFF) == 0 && seg >= kHandlerSegment && seg - kHandlerSegment < m_handlers.size()) {
    m_handlers[seg - kHandlerSegment]();
    return;
  }
  DefaultHardwareHandler(irq);
}

// What the BIOS does for a hardware interrupt nobody took over: end it at
// the controllers and return. IRQ 9 is where a card on bus line 2 lands,
// so its handler ends it at the slave and passes it on as IRQ 2.
void Machine::DefaultHardwareHandler(int irq) {
  if (irq == 9) {
    m_pics->Out(i8259::kSlaveCommand, kEoi);
    RunVector(static_cast<std::uint8_t>(m_pics->Master().VectorBase() + i8259::kCascadeInput), 2);
    return;
  }
  if (irq >= 8) m_pics->Out(i8259::kSlaveCommand, kEoi);
  m_pics->Out(i8259::kMasterCommand, kEoi);
}

void Machine::SetUpProcess(const std::vector<std::string>& params,
                           const std::vector<std::string>& environment) {
  // Environment block: NAME=value strings, an empty one, a word count and
  // the program's path, as DOS builds it.
  std::uint32_t e = Linear(kEnvSegment, 0);
  const std::uint32_t eEnd = e + 0x7F00;
  for (const std::string& s : environment) {
    if (e + s.size() + 1 >= eEnd) break;
    for (char c : s) WriteB(e++, static_cast<std::uint8_t>(c));
    WriteB(e++, 0);
  }
  WriteB(e++, 0);
  WriteW(e, 1);
  e += 2;
  for (char c : std::string_view("C:\\MIRAVELT.EXE")) WriteB(e++, static_cast<std::uint8_t>(c));
  WriteB(e, 0);

  // PSP: INT 20h at offset 0, environment segment at 2Ch, command tail at
  // 80h (length byte, at most 126 characters, then CR).
  const std::uint32_t psp = Linear(kPspSegment, 0);
  WriteB(psp, 0xCD);
  WriteB(psp + 1, 0x20);
  WriteW(psp + 0x2C, kEnvSegment);
  std::string tail;
  for (const std::string& p : params) tail += " " + p;
  if (tail.size() > 126) tail.resize(126);
  WriteB(psp + 0x80, static_cast<std::uint8_t>(tail.size()));
  for (std::size_t i = 0; i < tail.size(); ++i)
    WriteB(psp + 0x81 + static_cast<std::uint32_t>(i), static_cast<std::uint8_t>(tail[i]));
  WriteB(psp + 0x81 + static_cast<std::uint32_t>(tail.size()), 13);
  m_dta = psp + 0x80;
}

void Machine::SyncTicks() {
  const std::uint64_t elapsed = m_clock->MonotonicMicros() - m_tickBase;
  const std::uint64_t ticks = m_tickAtBase + elapsed * TicksPerDay / kMicrosPerTickNumerator;
  const std::uint32_t a = Linear(bda::kSegment, bda::kTickCount);
  const std::uint32_t now = static_cast<std::uint32_t>(ticks % TicksPerDay);
  if (now < ReadD(a)) WriteB(Linear(bda::kSegment, bda::kMidnightFlag), 1);
  WriteD(a, now);
}

// The tick count is also brought up to date whenever it is read itself,
// so a run of windows without a look at the clock leaves no stale tick.
void Machine::LookAtHost() {
  SyncTicks();
  PumpHost(false);
  if (m_videoDirty && m_terminal && m_clock->MonotonicMicros() - m_lastDraw >= kDrawIntervalMicros)
    RedrawNow();
}

void Machine::Idle() {
  if (m_videoDirty) RedrawNow();
  const std::uint32_t b = Linear(bda::kSegment, 0);
  const std::uint16_t head = ReadW(b + bda::kKbdHead);
  const bool keyWaiting = head != ReadW(b + bda::kKbdTail);
  // A key taken since the last idle pass is still being handled: the
  // program is about to act on it, so this pass does not sleep.
  const bool keyJustTaken = head != m_idleHead;
  m_idleHead = head;
  bool inputReady = true;
  if (!keyWaiting && !keyJustTaken) {
    // Sleep to the next tick at most, so tick timers keep moving; a queued
    // key waits for the next time the program asks the keyboard.
    const std::uint64_t now = m_clock->MonotonicMicros() - m_tickBase;
    const std::uint64_t tickMicros = kMicrosPerTickNumerator / TicksPerDay;
    std::uint64_t wait = tickMicros - now % tickMicros;
    if (!m_typeAhead.empty()) wait = 1000;
    if (wait == 0) wait = 1;
    if (m_terminal) {
      const int fd = m_terminal->InputFd();
      inputReady = host::WaitForInput(&fd, 1, static_cast<std::uint32_t>(wait));
    } else {
      m_clock->Sleep(static_cast<std::uint32_t>(wait));
    }
  }
  SyncTicks();
  PumpHost(true, inputReady);
  ServiceDevices();
  DeliverInterrupts();
}

void Machine::PumpHost(bool force, bool mayRead) {
  const std::uint64_t now = m_clock->MonotonicMicros();
  if (force || now - m_lastPump >= kPumpIntervalMicros) {
    m_lastPump = now;
    if (m_fossil) m_fossil->Pump();
    for (const auto& [base, chip] : m_uarts) chip->Line().Pump();
    if (m_terminal) {
      std::vector<host::Keystroke> keys;
      m_terminal->TakeKeys(keys, now, mayRead);
      m_typeAhead.insert(m_typeAhead.end(), keys.begin(), keys.end());
    }
  }
}

void Machine::TypeKeys(const std::vector<host::Keystroke>& keys) {
  m_typeAhead.insert(m_typeAhead.end(), keys.begin(), keys.end());
}

void Machine::DropTypedKeys() {
  if (m_terminal) m_terminal->TakeKeys(m_typeAhead, m_clock->MonotonicMicros(), true);
  m_typeAhead.clear();
}

void Machine::TypeText(std::string_view ascii) {
  std::vector<host::Keystroke> keys;
  for (char c : ascii) keys.push_back({static_cast<std::uint16_t>(static_cast<std::uint8_t>(c)), 0});
  TypeKeys(keys);
}

// Hands the next typed key to the BIOS buffer when the program asks the
// keyboard and the buffer is empty: one key at a time, as a typist would,
// since the kit drops local type-ahead right after each key it reads.
void Machine::FeedKeyboard() {
  const std::uint32_t b = Linear(bda::kSegment, 0);
  const std::uint16_t head = ReadW(b + bda::kKbdHead);
  const std::uint16_t tail = ReadW(b + bda::kKbdTail);
  if (head != tail) return;
  const std::uint64_t now = m_clock->MonotonicMicros();
  if (m_typeAhead.empty()) {
    if (now - m_keyDeliveredAt >= kModifierReleaseMicros)
      WriteB(b + bda::kShiftFlags, ReadB(b + bda::kShiftFlags) & 0xF0);
    return;
  }
  const host::Keystroke k = m_typeAhead.front();
  m_typeAhead.erase(m_typeAhead.begin());
  WriteW(b + tail, k.code);
  std::uint16_t next = static_cast<std::uint16_t>(tail + 2);
  if (next >= bda::kKbdBufferEnd) next = bda::kKbdBufferStart;
  WriteW(b + bda::kKbdTail, next);
  WriteB(b + bda::kShiftFlags,
         static_cast<std::uint8_t>((ReadB(b + bda::kShiftFlags) & 0xF0) | (k.shift & 0x0F)));
  m_keyDeliveredAt = now;
}

std::uint16_t Machine::VideoSegment() const {
  return ReadB(Linear(bda::kSegment, bda::kVideoMode)) == 7 ? kMonoVideoSegment
                                                              : kColourVideoSegment;
}
std::uint8_t Machine::ScreenRows() const {
  return static_cast<std::uint8_t>(ReadB(Linear(bda::kSegment, bda::kVideoRows)) + 1);
}
std::uint8_t Machine::ScreenCols() const {
  return static_cast<std::uint8_t>(ReadW(Linear(bda::kSegment, bda::kVideoColumns)));
}
std::uint8_t Machine::CellChar(int col, int row) const {
  return ReadB(Linear(VideoSegment(), static_cast<std::uint16_t>((row * ScreenCols() + col) * 2)));
}
std::uint8_t Machine::CellAttr(int col, int row) const {
  return ReadB(
      Linear(VideoSegment(), static_cast<std::uint16_t>((row * ScreenCols() + col) * 2 + 1)));
}
std::string Machine::RowText(int row) const {
  std::string s;
  for (int c = 0; c < ScreenCols(); ++c) s += static_cast<char>(CellChar(c, row));
  return s;
}

void Machine::RedrawNow() {
  m_videoDirty = false;
  if (!m_terminal) return;
  m_lastDraw = m_clock->MonotonicMicros();
  host::VideoFrame f;
  f.cells = m_memory.data() + Linear(VideoSegment(), 0);
  f.rows = ScreenRows();
  f.cols = ScreenCols();
  f.cursorCol = ReadB(Linear(bda::kSegment, bda::kCursorPos));
  f.cursorRow = ReadB(Linear(bda::kSegment, bda::kCursorPos + 1));
  f.cursorVisible = (ReadB(Linear(bda::kSegment, bda::kCursorStart)) & 0x20) == 0;
  f.mono = VideoSegment() == kMonoVideoSegment;
  m_terminal->Draw(f);
}

void Machine::SpeakerTone(std::uint16_t hz) {
  const bool wasSilent = m_speaker.empty() || m_speaker.back().hz == 0;
  m_speaker.push_back({m_clock->MonotonicMicros(), hz});
  // The sysop's terminal has no speaker: a bell marks the start of a sound.
  if (hz != 0 && wasSilent && m_terminal) m_terminal->Bell();
}

void Machine::HostStdout(std::string_view text) {
  if (m_stdoutSink)
    m_stdoutSink(text);
  else if (m_terminal)
    m_heldStdout += text;
  else
    host::WriteHostStdout(text);
}

void Machine::HostStderr(std::string_view text) {
  if (m_terminal)
    m_heldStderr += text;
  else
    host::WriteHostStderr(text);
}

void Machine::RestoreTerminal() {
  if (m_terminal) {
    RedrawNow();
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

namespace {
// A read of BIOS data is an interrupt window; one of the tick count or the
// midnight flag also brings them up to the clock.
void BiosDataRead(Machine& m, std::uint16_t seg, std::uint16_t off) {
  if (seg != bda::kSegment) return;
  if (off + 3 >= bda::kTickCount && off <= bda::kMidnightFlag) m.SyncTicks();
  m.Window();
}
}  // namespace

std::uint8_t PeekB(std::uint16_t seg, std::uint16_t off) {
  Machine& m = Pc();
  BiosDataRead(m, seg, off);
  return m.ReadB(Machine::Linear(seg, off));
}
std::uint16_t PeekW(std::uint16_t seg, std::uint16_t off) {
  Machine& m = Pc();
  BiosDataRead(m, seg, off);
  return m.ReadW(Machine::Linear(seg, off));
}
std::uint32_t PeekD(std::uint16_t seg, std::uint16_t off) {
  Machine& m = Pc();
  BiosDataRead(m, seg, off);
  return m.ReadD(Machine::Linear(seg, off));
}
void PokeB(std::uint16_t seg, std::uint16_t off, std::uint8_t v) {
  Pc().WriteB(Machine::Linear(seg, off), v);
  if (seg >= kMonoVideoSegment && seg < 0xC000) Pc().VideoChanged();
}
void PokeW(std::uint16_t seg, std::uint16_t off, std::uint16_t v) {
  Pc().WriteW(Machine::Linear(seg, off), v);
  if (seg >= kMonoVideoSegment && seg < 0xC000) Pc().VideoChanged();
}
