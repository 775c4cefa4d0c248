#include "platform/pc/fossil.h"

#include <algorithm>

#include "platform/fossil.h"
#include "platform/pc/machine.h"
#include "platform/pc/video.h"

using namespace fossil;

namespace {

// Where the driver keeps its name, in an upper memory block as a driver
// loaded high would.
constexpr std::uint16_t kIdentSegment = 0xD000;
constexpr std::uint16_t kIdentOffset = 0x0000;
constexpr char kIdent[] = "Virtual PC FOSSIL";
constexpr std::uint8_t kDriverRevisionLevel = 1;

// The driver's line until a program sets one: 38400 bits per second,
// eight data bits, no parity, one stop bit, as a BBS locks its port.
constexpr std::uint8_t kStartSettings = (1 << kSpeedShift) | kDataBitsMask;
// The serial chip's clock over 16: divisor 1 is 115200 bits per second.
constexpr std::int32_t kDivisorClock = 115200;
// Parity bits 10 mean none, like 00; the other values are a 16550's own.
constexpr std::uint8_t kParityAlsoNone = 0x10;
constexpr std::uint8_t kLineControlBits = kParityMask | kTwoStopBits | kDataBitsMask;

// Receive pacing (RTS or XOFF) starts when the buffer is this full and
// ends when it has emptied below the second mark, in percent.
constexpr std::uint32_t kPausePercent = 75;
constexpr std::uint32_t kResumePercent = 50;

// Bytes in arrival order within a fixed room, left uninitialised so that
// only the part a call uses is ever made resident.
class ByteRing {
 public:
  explicit ByteRing(std::uint16_t size)
      : m_size(size == 0 ? 1 : size),
        m_bytes(std::make_unique_for_overwrite<std::uint8_t[]>(m_size)) {}
  std::uint16_t Size() const { return m_size; }
  std::uint16_t Count() const { return m_count; }
  std::uint16_t Free() const { return static_cast<std::uint16_t>(Size() - m_count); }
  bool Empty() const { return m_count == 0; }
  bool Full() const { return m_count == Size(); }
  std::uint8_t Front() const { return m_bytes[m_head]; }
  void Push(std::uint8_t b) {
    std::size_t at = m_head + m_count;
    if (at >= m_size) at -= m_size;
    m_bytes[at] = b;
    ++m_count;
  }
  std::uint8_t Pop() {
    const std::uint8_t b = m_bytes[m_head];
    if (++m_head == m_size) m_head = 0;
    --m_count;
    return b;
  }
  void Clear() {
    m_head = 0;
    m_count = 0;
  }

 private:
  std::uint16_t m_size;  // the room, kept beside the bytes: every status asks it
  std::unique_ptr<std::uint8_t[]> m_bytes;
  std::size_t m_head = 0;
  std::uint16_t m_count = 0;
};

// What a serial chip sees of a line that a FOSSIL port may hold: the line
// itself while the port is not initialised; while it is, no received
// bytes, and the chip's own outputs go nowhere. The FOSSIL passes the
// line's news on at every window, before the chips look.
class ChipView final : public SerialLine {
 public:
  explicit ChipView(std::shared_ptr<SerialLine> line)
      : m_line(std::move(line)), m_seen(m_line->Changes()) {}

  void Hold(bool held) {
    m_held = held;
    Changed();
  }
  void Transmit(std::uint8_t byte) override {
    if (!m_held) m_line->Transmit(byte);
    Sync();
  }
  bool Peek(WireByte& byte) override { return !m_held && m_line->Peek(byte); }
  void Pop() override {
    if (!m_held) m_line->Pop();
  }
  ModemInputs Inputs() override { return m_line->Inputs(); }
  void SetOutputs(bool dtr, bool rts) override {
    if (!m_held) m_line->SetOutputs(dtr, rts);
    Sync();
  }
  void SetBreak(bool on) override {
    if (!m_held) m_line->SetBreak(on);
  }
  void SetLineSettings(std::uint16_t divisor, std::uint8_t lineControl) override {
    if (!m_held) m_line->SetLineSettings(divisor, lineControl);
  }
  void DropReceived() override {
    if (!m_held) m_line->DropReceived();
    Sync();
  }
  // The FOSSIL pumps the line itself and names its descriptors, just
  // before the chips look.
  void Pump() override { Sync(); }

  void Sync() {
    if (m_line->Changes() != m_seen) {
      m_seen = m_line->Changes();
      Changed();
    }
  }

 private:
  std::shared_ptr<SerialLine> m_line;
  std::uint32_t m_seen = 0;
  bool m_held = false;
};

}  // namespace

// One FOSSIL port: its line, its two buffers and its flow state.
class ResidentFossil::Port {
 public:
  Port(std::shared_ptr<SerialLine> line, const FossilConfig& config, ResidentFossil& fossil,
       Watch& watch)
      : m_line(std::move(line)),
        m_machine(fossil.m_machine),
        m_fossil(fossil),
        m_watch(watch),
        m_in(config.receiveBufferSize),
        m_out(config.transmitBufferSize) {}

  ~Port() { HandOnOutput(); }

  bool Held() const { return m_held; }
  bool Holding() const { return !m_in.Empty(); }
  SerialLine& Line() { return *m_line; }
  const std::shared_ptr<SerialLine>& SharedLine() const { return m_line; }
  void SetChipView(const std::shared_ptr<ChipView>& view) { m_chip = view; }
  const std::shared_ptr<ChipView>& ChipSide() const { return m_chip; }

  void Service() {
    const bool news = m_line->Changes() != m_watch.seen;
    if (news && m_chip) m_chip->Sync();
    if (m_held) {
      if (news || m_lineWaiting) Receive();
      if (!m_out.Empty()) Send();
    }
    m_watch.seen = m_line->Changes();
    Settle();
  }

  // Status and transmit are what a program calls for every character it
  // sends; they are served here, the other functions out of line, so the
  // calls made per character do not pay for the rest.
  void Serve(Registers& r) {
    switch (r.Ah()) {
      // Status leaves the buffers as a look at the line left them.
      case kStatus: r.ax = Status(); return;
      case kTransmitWait: r.ax = TransmitWait(r.Al()); break;
      case kTransmitNoWait: r.ax = TransmitNoWait(r.Al()); break;
      default: ServeFunction(r); break;
    }
    Settle();
  }

  // Function 04h: the port starts from empty buffers and no flow control
  // the first time; DTR and RTS go up every time.
  void Initialize() {
    if (!m_held) {
      m_held = true;
      m_in.Clear();
      m_out.Clear();
      m_flow = 0;
      m_remoteXoff = m_sentXoff = m_rtsPaused = m_overrun = false;
      m_lineWaiting = true;
      if (m_chip) m_chip->Hold(true);
    }
    m_dtr = m_rts = true;
    DriveOutputs();
    Service();
  }

 private:
  [[gnu::noinline]] void ServeFunction(Registers& r) {
    switch (r.Ah()) {
      case kSetLine:
        SetLine(r.Al());
        r.ax = Status();
        break;
      case kReceiveWait: r.ax = ReceiveWait(); break;
      case kDeinitialize: Deinitialize(); break;
      case kSetDtr:
        m_dtr = r.Al() != 0;
        DriveOutputs();
        break;
      case kPurgeOutput: m_out.Clear(); break;
      case kPurgeInput:
        // What has reached the line by now has been received, and goes too.
        Look();
        m_in.Clear();
        Pace();
        break;
      case kPeek:
        Look();
        r.ax = m_in.Empty() ? kNothingWaiting : m_in.Front();
        break;
      case kFlowControl: SetFlow(r.Al()); break;
      case kDriverInfo: r.ax = DriverInfo(r.es, r.di, r.cx); break;
      default: break;  // a function this driver does not have
    }
  }

  // Service unless nothing can have moved since the last look.
  void Look() {
    if (m_line->Changes() != m_watch.seen || m_lineWaiting || !m_out.Empty()) Service();
  }

  void Settle() {
    const bool busy = m_held && (m_lineWaiting || !m_out.Empty());
    if (busy == m_watch.busy) return;
    m_watch.busy = busy;
    m_fossil.NoteBusy();
  }

  // Function 05h: what was taken to send is sent; what was received and
  // not read is gone; DTR stays as it is.
  void Deinitialize() {
    HandOnOutput();
    m_in.Clear();
    m_held = false;
    m_lineWaiting = false;
    if (m_chip) m_chip->Hold(false);
  }

  void HandOnOutput() {
    while (!m_out.Empty()) m_line->Transmit(m_out.Pop());
  }

  void SetLine(std::uint8_t settings) {
    m_settings = settings;
    const std::int32_t speed = kSpeedOfCode[settings >> kSpeedShift];
    std::uint8_t lineControl = settings & kLineControlBits;
    if ((settings & kParityMask) == kParityAlsoNone)
      lineControl = static_cast<std::uint8_t>(lineControl & ~kParityMask);
    m_line->SetLineSettings(static_cast<std::uint16_t>(kDivisorClock / speed), lineControl);
  }

  std::uint16_t Status() {
    Look();
    std::uint8_t line = 0;
    if (!m_in.Empty()) line |= kDataReady;
    if (m_overrun) line |= kOverrun;
    if (!m_out.Full()) line |= kRoomToSend;
    if (m_out.Empty()) line |= kOutputEmpty;
    m_overrun = false;
    return static_cast<std::uint16_t>((line << 8) | ModemStatus());
  }

  // The waits end when the line has gone, so that no call can hang on it.
  std::uint16_t TransmitWait(std::uint8_t byte) {
    Look();
    if (m_out.Full() && !AwaitRoom())
      return static_cast<std::uint16_t>(Status() | (kTimedOut << 8));
    Queue(byte);
    return Status();
  }

  // Until the transmit buffer has room; false when the line went first.
  [[gnu::noinline]] bool AwaitRoom() {
    for (; m_out.Full(); Look()) {
      if (!Inputs().carrier) return false;
      m_machine.Idle();
    }
    return true;
  }

  std::uint16_t TransmitNoWait(std::uint8_t byte) {
    Look();
    if (m_out.Full()) return 0;
    Queue(byte);
    return 1;
  }

  std::uint16_t ReceiveWait() {
    for (;;) {
      Look();
      if (!m_in.Empty()) break;
      if (!Inputs().carrier) return static_cast<std::uint16_t>(kReceiveFailed << 8);
      m_machine.Idle();
    }
    const std::uint8_t byte = m_in.Pop();
    ++m_watch.read;
    Pace();
    return byte;
  }

  void SetFlow(std::uint8_t bits) {
    m_flow = bits & kFlowBits;
    // Pacing switched off while it holds the caller would hold it for good.
    if ((m_flow & kCtsRts) == 0 && m_rtsPaused) {
      m_rtsPaused = false;
      DriveOutputs();
    }
    if ((m_flow & kSendXonXoff) == 0 && m_sentXoff) {
      m_sentXoff = false;
      m_line->Transmit(kXon);
    }
    if ((m_flow & kObeyXonXoff) == 0) m_remoteXoff = false;
    Pace();
    Service();
  }

  std::uint16_t DriverInfo(std::uint16_t seg, std::uint16_t off, std::uint16_t size) {
    Look();
    std::uint8_t block[info::kLength] = {};
    const auto word = [&block](std::uint16_t at, std::uint16_t v) {
      block[at] = static_cast<std::uint8_t>(v);
      block[at + 1] = static_cast<std::uint8_t>(v >> 8);
    };
    word(info::kStructSize, info::kLength);
    block[info::kSpecRevision] = kRevision;
    block[info::kDriverRevision] = kDriverRevisionLevel;
    word(info::kIdent, kIdentOffset);
    word(info::kIdent + 2, kIdentSegment);
    word(info::kReceiveSize, m_in.Size());
    word(info::kReceiveFree, m_in.Free());
    word(info::kTransmitSize, m_out.Size());
    word(info::kTransmitFree, m_out.Free());
    block[info::kScreenWidth] = m_machine.Display().Cols();
    block[info::kScreenHeight] = m_machine.Display().Rows();
    block[info::kSpeed] = m_settings;
    const std::uint16_t count = std::min<std::uint16_t>(size, info::kLength);
    for (std::uint16_t i = 0; i < count; ++i)
      m_machine.WriteB(Machine::Linear(seg, static_cast<std::uint16_t>(off + i)), block[i]);
    return count;
  }

  // Received bytes into the buffer while it has room; the caller's XON
  // and XOFF are taken out when they are obeyed.
  void Receive() {
    m_lineWaiting = false;
    WireByte b;
    while (m_line->Peek(b)) {
      if ((m_flow & kObeyXonXoff) != 0 && (b.value == kXoff || b.value == kXon)) {
        m_line->Pop();
        m_remoteXoff = b.value == kXoff;
        continue;
      }
      if (m_in.Full()) {
        // A paced line keeps its byte until there is room; one that does
        // not wait loses it.
        if (!b.unpaced) {
          m_lineWaiting = true;
          break;
        }
        m_line->Pop();
        m_overrun = true;
        continue;
      }
      m_line->Pop();
      m_in.Push(b.value);
    }
    Pace();
  }

  bool MaySend() {
    if ((m_flow & kObeyXonXoff) != 0 && m_remoteXoff) return false;
    return (m_flow & kCtsRts) == 0 || Inputs().clearToSend;
  }

  void Send() {
    if (!MaySend()) return;
    while (!m_out.Empty()) m_line->Transmit(m_out.Pop());
  }

  // A byte to send: straight to the line when nothing waits before it and
  // nothing holds it.
  void Queue(std::uint8_t byte) {
    if (m_out.Empty() && MaySend())
      m_line->Transmit(byte);
    else
      m_out.Push(byte);
  }

  // The line's modem inputs, asked again only when the line says they may
  // have changed.
  const ModemInputs& Inputs() {
    const std::uint32_t changes = m_line->Changes();
    if (changes != m_inputsSeen || !m_inputsKnown) AskInputs(changes);
    return m_inputs;
  }
  // The modem status byte of the same inputs.
  std::uint8_t ModemStatus() {
    Inputs();
    return m_modemStatus;
  }
  [[gnu::noinline]] void AskInputs(std::uint32_t changes) {
    m_inputs = m_line->Inputs();
    m_inputs.carrier = m_inputs.carrier && !m_line->CarrierDropped();
    m_inputsSeen = changes;
    m_inputsKnown = true;
    std::uint8_t modem = kAlwaysSet;
    if (m_inputs.clearToSend) modem |= kClearToSend;
    if (m_inputs.dataSetReady) modem |= kDataSetReady;
    if (m_inputs.ring) modem |= kRing;
    if (m_inputs.carrier) modem |= kCarrier;
    m_modemStatus = modem;
  }

  void Pace() {
    const std::uint32_t count = m_in.Count();
    const std::uint32_t size = m_in.Size();
    const bool full = count * 100 >= size * kPausePercent;
    const bool drained = count * 100 < size * kResumePercent;
    if ((m_flow & kCtsRts) != 0 && (m_rtsPaused ? drained : full)) {
      m_rtsPaused = !m_rtsPaused;
      DriveOutputs();
    }
    if ((m_flow & kSendXonXoff) != 0 && (m_sentXoff ? drained : full)) {
      m_sentXoff = !m_sentXoff;
      m_line->Transmit(m_sentXoff ? kXoff : kXon);
    }
  }

  void DriveOutputs() { m_line->SetOutputs(m_dtr, m_rts && !m_rtsPaused); }

  std::shared_ptr<SerialLine> m_line;
  Machine& m_machine;
  ResidentFossil& m_fossil;
  Watch& m_watch;
  std::shared_ptr<ChipView> m_chip;  // the view of the chip on the same line, if any
  ByteRing m_in;
  ByteRing m_out;
  std::uint8_t m_settings = kStartSettings;
  std::uint8_t m_flow = 0;
  bool m_held = false;
  bool m_dtr = false;
  bool m_rts = false;
  bool m_rtsPaused = false;
  bool m_sentXoff = false;
  bool m_remoteXoff = false;
  bool m_overrun = false;
  // The line offered more than the buffer had room for (or the port has
  // just been initialised): the line is asked again even without news.
  bool m_lineWaiting = false;
  ModemInputs m_inputs;
  std::uint8_t m_modemStatus = 0;
  std::uint32_t m_inputsSeen = 0;
  bool m_inputsKnown = false;
};

ResidentFossil::ResidentFossil(const FossilConfig& config, Machine& machine) : m_machine(machine) {
  // Ports keep a reference to their watch: the vector is never resized.
  m_watch.reserve(config.lines.size());
  for (const std::shared_ptr<SerialLine>& line : config.lines) {
    if (!line) {
      m_ports.push_back(nullptr);
      continue;
    }
    m_machine.FitLine(*line);
    Watch& w =
        m_watch.emplace_back(Watch{line.get(), line->Changes(), false, nullptr, line->Changes()});
    m_ports.push_back(std::make_unique<Port>(line, config, *this, w));
    w.port = m_ports.back().get();
  }
  std::uint32_t at = Machine::Linear(kIdentSegment, kIdentOffset);
  for (char c : kIdent) m_machine.WriteB(at++, static_cast<std::uint8_t>(c));
}

ResidentFossil::~ResidentFossil() = default;

ResidentFossil::Port* ResidentFossil::PortOf(std::uint16_t dx) const {
  return dx < m_ports.size() ? m_ports[dx].get() : nullptr;
}

void ResidentFossil::Interrupt(std::uint8_t n, Registers& r) {
  (void)n;
  Port* p = PortOf(r.dx);
  if (p == nullptr) return;
  if (r.Ah() == kInitialize)
    Initialize(*p, r);
  else if (p->Held())
    p->Serve(r);
}

void ResidentFossil::Initialize(Port& port, Registers& r) {
  port.Initialize();
  r.ax = kSignature;
  r.SetBl(kDriverInfo);
  r.SetBh(kRevision);
}

void ResidentFossil::ServicePort(Port& port) { port.Service(); }

void ResidentFossil::Pump(std::uint64_t nowMicros, bool mayRead) {
  (void)nowMicros;
  (void)mayRead;
  // As a serial card pumps its line: output waits to make up a batch, and
  // all of it goes when the program gives up its time slice (BeforeIdle).
  for (const Watch& w : m_watch) w.line->PumpAtWindow();
}

void ResidentFossil::BeforeIdle(IdleWait& wait) {
  for (Watch& w : m_watch) {
    if (w.line->Changes() != w.seenAtIdle) wait.NoSleep();
    w.seenAtIdle = w.line->Changes();
    if (w.read != w.readAtIdle && w.port->Holding()) wait.NoSleep();
    w.readAtIdle = w.read;
    w.line->BeforeIdle(wait);
  }
}

std::shared_ptr<SerialLine> ResidentFossil::ChipSide(std::shared_ptr<SerialLine> line) {
  for (const std::unique_ptr<Port>& p : m_ports) {
    if (!p || p->SharedLine() != line) continue;
    std::shared_ptr<ChipView> view = p->ChipSide();
    if (!view) {
      view = std::make_shared<ChipView>(line);
      p->SetChipView(view);
    }
    return view;
  }
  return line;
}

bool ResidentFossil::Initialized(std::uint8_t port) const {
  const Port* p = PortOf(port);
  return p != nullptr && p->Held();
}

bool ResidentFossil::AnyInitialized() const {
  for (const std::unique_ptr<Port>& p : m_ports)
    if (p && p->Held()) return true;
  return false;
}

void ResidentFossil::DropCarriers() {
  for (const std::unique_ptr<Port>& p : m_ports)
    if (p) p->Line().DropCarrier();
}

ResidentFossil* ResidentFossil::Of(Machine& machine) {
  return dynamic_cast<ResidentFossil*>(machine.InterruptDevice(fossil::kInterrupt));
}
