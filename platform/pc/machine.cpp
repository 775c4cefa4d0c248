#include "platform/pc/machine.h"

#include "platform/pc/pic8259.h"
#include "platform/pc/sysop_console.h"

Machine* machine_detail::current = nullptr;

namespace {

// Host input is looked at no more often than this at interrupt windows, so
// a tight polling loop does not make a system call per access.
constexpr std::uint64_t kPumpIntervalMicros = 1000;
// One BIOS tick is 1/18.2065 s.
constexpr std::uint64_t kMicrosPerTickNumerator = 86400ull * 1000000ull;
// The kit's timers are tick counts the platform cannot see, so an idle
// pass sleeps to the next tick while the program is busy (something moved
// within the last quarter second) and then a fifth of a second at a time: no timer
// of the kit fires more than that late, under the quarter second a caller
// or the sysop could notice, and a waiting door wakes five times a second.
constexpr std::uint64_t kBusyMicros = 250000;
constexpr std::uint64_t kQuietSleepMicros = 200000;

// C++ interrupt handlers get far addresses F100h+k:0000, above the BIOS.
constexpr std::uint16_t kHandlerSegment = 0xF100;
constexpr std::uint16_t kMaxHandlers = 0x10000 - kHandlerSegment;
constexpr std::uint8_t kEoi = i8259::kNonSpecificEoi;

// The controllers' two port pairs.
class PicPorts final : public Device {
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
    : m_memory(host::MapZeroPages(kMemorySize)),
      m_clock(config.clock ? std::move(config.clock) : host::MakeHostClock()) {
  for (int n = 0; n < 256; ++n) SetVector(static_cast<std::uint8_t>(n), kBiosDefaultHandler);
  PicPorts& pics = Plug(std::make_unique<PicPorts>(m_pics));
  ClaimPorts(pics, i8259::kMasterCommand, 2);
  ClaimPorts(pics, i8259::kSlaveCommand, 2);
  FitDevices(config);
  const DateTime now = m_clock->Now();
  const std::uint64_t dayMicros =
      (static_cast<std::uint64_t>(now.hour) * 3600 + now.minute * 60 + now.second) * 1000000ull +
      now.hundredths * 10000ull;
  m_tickAtBase = static_cast<std::uint32_t>(dayMicros * TicksPerDay / kMicrosPerTickNumerator);
  m_tickBase = m_clock->MonotonicMicros();
  SyncTicks();
}

// The sysop's terminal is given back while every model it draws from is
// still there.
Machine::~Machine() { m_sysop->Restore(); }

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

// ---- the board's slots ----

void Machine::ClaimPorts(Device& device, std::uint16_t first, std::uint16_t count) {
  const std::uint16_t last = static_cast<std::uint16_t>(first + count - 1);
  m_claims.push_back({first, last, &device});
  for (std::uint32_t p = first; p <= last && p < kDecodedPorts; ++p)
    if (!m_decode[p]) m_decode[p] = &device;
}

Device* Machine::DeviceAt(std::uint16_t port) const {
  if (port < kDecodedPorts) return m_decode[port];
  for (const PortClaim& c : m_claims)
    if (port >= c.first && port <= c.last) return c.device;
  return nullptr;
}

std::uint8_t Machine::ClaimedIn(std::uint16_t port) {
  Device* d = DeviceAt(port);
  return d ? d->In(port) : 0xFF;
}

void Machine::ClaimedOut(std::uint16_t port, std::uint8_t value) {
  if (Device* d = DeviceAt(port)) d->Out(port, value);
}

void Machine::ClaimFarEntry(std::uint32_t entry, Device& device) {
  m_farEntries.push_back({entry, &device});
}

void Machine::FarCall(std::uint16_t segment, std::uint16_t offset, Registers& r) {
  const std::uint32_t entry = (static_cast<std::uint32_t>(segment) << 16) | offset;
  for (const FarEntry& e : m_farEntries)
    if (e.entry == entry) return e.device->FarCall(entry, r);
}

// ---- interrupts ----

std::uint32_t Machine::NewIrqSource() {
  const std::uint32_t s = m_nextIrqSource;
  m_nextIrqSource <<= 1;
  return s;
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
  if (m_delivering || !m_interruptFlag || !m_pics.Requesting()) return;
  m_delivering = true;
  struct Leave {
    bool& flag;
    ~Leave() { flag = false; }
  } leave{m_delivering};
  while (m_interruptFlag) {
    if (!m_pics.Requesting()) break;
    const std::optional<TakenInterrupt> taken = m_pics.Acknowledge();
    if (!taken) break;
    ++m_interruptsTaken;
    m_interruptFlag = false;
    struct Iret {  // the flags pushed with IF set come back
      bool& flag;
      ~Iret() { flag = true; }
    } iret{m_interruptFlag};
    RunVector(taken->vector, taken->irq);
  }
}

bool Machine::RunHandlerAt(std::uint8_t n) {
  const std::uint32_t far = Vector(n);
  const std::uint32_t seg = far >> 16;
  if ((far & 0xFFFF) != 0 || seg < kHandlerSegment || seg - kHandlerSegment >= m_handlers.size())
    return false;
  m_handlers[seg - kHandlerSegment]();
  return true;
}

void Machine::RunVector(std::uint8_t vector, int irq) {
  if (!RunHandlerAt(vector)) DefaultHardwareHandler(irq);
}

// What the BIOS does for a hardware interrupt nobody took over: end it at
// the controllers and return. IRQ 9 is where a card on bus line 2 lands,
// so its handler ends it at the slave and passes it on as IRQ 2.
void Machine::DefaultHardwareHandler(int irq) {
  if (irq == 9) {
    m_pics.Out(i8259::kSlaveCommand, kEoi);
    RunVector(static_cast<std::uint8_t>(m_pics.Master().VectorBase() + i8259::kCascadeInput), 2);
    return;
  }
  if (irq >= 8) m_pics.Out(i8259::kSlaveCommand, kEoi);
  m_pics.Out(i8259::kMasterCommand, kEoi);
}

// Each device from `from` on, the news read for each in turn: a device
// served before may have passed news on. The news a device was served at
// is news it has heard, whatever it was served for.
void Machine::ServeOnNews(Served* from) {
  const std::uint64_t start = m_lineNews;
  for (Served* s = from; s != m_served.data() + m_served.size(); ++s) {
    const std::uint64_t news = m_lineNews;
    if (!*s->due && s->news == news) continue;
    s->news = news;
    s->serve(s->device);
  }
  // The devices before `from`, or before one that passed news on, have
  // not heard the latest: the next window looks at each again.
  m_newsHeard = from == m_served.data() && m_lineNews == start ? start : kNoNews;
}

// ---- the clock, the host and idling ----

void Machine::SyncTicks() {
  const std::uint64_t elapsed = m_clock->MonotonicMicros() - m_tickBase;
  const std::uint64_t ticks = m_tickAtBase + elapsed * TicksPerDay / kMicrosPerTickNumerator;
  const std::uint32_t a = Linear(bda::kSegment, bda::kTickCount);
  const std::uint32_t now = static_cast<std::uint32_t>(ticks % TicksPerDay);
  if (now < ReadD(a)) WriteB(Linear(bda::kSegment, bda::kMidnightFlag), 1);
  WriteD(a, now);
}

// The moment the count SyncTicks gives moves on, so a wake-up there sees
// the new tick (a tick is not a whole number of microseconds).
std::uint64_t Machine::NextTickAt(std::uint64_t now) const {
  const std::uint64_t elapsed = now - m_tickBase;
  const std::uint64_t next = elapsed * TicksPerDay / kMicrosPerTickNumerator + 1;
  return m_tickBase + (next * kMicrosPerTickNumerator + TicksPerDay - 1) / TicksPerDay;
}

// The tick count is also brought up to date whenever it is read itself,
// so a run of windows without a look at the clock leaves no stale tick.
void Machine::LookAtHost() {
  m_windowsToLook = kWindowsPerClockRead;
  SyncTicks();
  PumpDevices(false);
}

void Machine::PumpDevices(bool force, bool mayRead) {
  const std::uint64_t now = m_clock->MonotonicMicros();
  if (!force && now - m_lastPump < kPumpIntervalMicros) return;
  m_lastPump = now;
  for (const auto& d : m_devices) d->Pump(now, mayRead);
}

// An interrupt taken (a line's chip at work), a device that saw something
// move, or host input the last pass woke for: the program is busy. Input
// that no descriptor announces (a peer in the same process) is found only
// by looking, so without a descriptor to wake it the machine looks every
// tick.
std::uint64_t Machine::SleepEnd(std::uint64_t now, bool busy, bool wakeable) {
  if (busy || m_interruptsTaken != m_interruptsAtIdle) m_lastActivity = now;
  m_interruptsAtIdle = m_interruptsTaken;
  if (!wakeable || now - m_lastActivity < kBusyMicros) return NextTickAt(now);
  return now + kQuietSleepMicros;
}

// Sleeps until the machine's own sleep ends; a device may wake it sooner.
// The tick count is brought up to the clock afterwards, so a sleep past
// ticks loses none.
void Machine::Idle() {
  const std::uint64_t start = m_clock->MonotonicMicros();
  IdleWait wait(start, UINT64_MAX);
  for (const auto& d : m_devices) d->BeforeIdle(wait);
  wait.Deadline(SleepEnd(start, wait.WasBusy(), wait.DescriptorCount() > 0));
  bool mayRead = true;
  const std::uint64_t now = m_clock->MonotonicMicros();
  if (wait.Deadline() > now) {
    const auto micros = static_cast<std::uint32_t>(wait.Deadline() - now);
    if (wait.DescriptorCount() > 0) {
      mayRead = host::WaitForDescriptors(wait.Descriptors(), wait.DescriptorCount(), micros);
      if (mayRead) m_lastActivity = m_clock->MonotonicMicros();
    } else {
      m_clock->Sleep(micros);
    }
  }
  SyncTicks();
  PumpDevices(true, mayRead);
  ServeDevices();
  DeliverInterrupts();
}

void Machine::ChildEnded() {
  for (const auto& d : m_devices) d->AfterChild();
}
