// The 16550 keeps IIR between accesses and computes it again only once an
// access or a window has moved the chip. Here random register traffic and
// line events run against a reference that decides IIR and the IRQ line
// afresh from the chip's interrupt inputs every time: an IIR read gives
// what the reference decides as of that read, and after every window the
// kept IIR and the IRQ line are the reference's.
#include <gtest/gtest.h>

#include <cstdint>
#include <deque>
#include <memory>
#include <random>
#include <sstream>
#include <string>

#include "platform/pc/uart16550.h"
#include "tests/test_peer.h"

namespace {

using namespace pc16550;

struct Decided {
  std::uint8_t iir;
  bool irq;
};

// The data sheet's table, read afresh: the first pending source in
// priority order whose enable bit is set, FIFO bits from FCR, the IRQ pin
// driven through OUT2 and cut off in loopback.
Decided Decide(UartVariant variant, const Uart16550::InterruptInputs& in) {
  constexpr std::size_t kTriggers[4] = {1, 4, 8, 14};
  const bool fifos = variant == UartVariant::Uart16550A && (in.fcr & kFcrEnable) != 0;
  const std::size_t trigger = fifos ? kTriggers[in.fcr >> 6] : 1;
  const struct {
    bool pending;
    std::uint8_t enable;
    std::uint8_t id;
  } sources[] = {
      {in.lsrErrors != 0, kIerLineStatus, kIirLineStatus},
      {in.rxCount >= trigger, kIerReceivedData, kIirReceivedData},
      {in.charTimeout, kIerReceivedData, kIirCharTimeout},
      {in.transmitEmptyPending, kIerTransmitEmpty, kIirTransmitEmpty},
      {(in.msr & kMsrDeltas) != 0, kIerModemStatus, kIirModemStatus},
  };
  std::uint8_t id = kIirNonePending;
  for (const auto& s : sources) {
    if (s.pending && (in.ier & s.enable) != 0) {
      id = s.id;
      break;
    }
  }
  std::uint8_t fifoBits = 0;
  if (fifos)
    fifoBits = kIirFifosEnabled;
  else if (variant == UartVariant::Uart16550 && (in.fcr & kFcrEnable) != 0)
    fifoBits = kIirFifoUnusable;
  const bool irq =
      id != kIirNonePending && (in.mcr & kMcrOut2) != 0 && (in.mcr & kMcrLoopback) == 0;
  return {static_cast<std::uint8_t>(id | fifoBits), irq};
}

class Traffic {
 public:
  Traffic(UartVariant variant, std::uint32_t seed)
      : m_variant(variant),
        m_random(seed),
        m_peer(std::make_shared<TestPeer>()),
        m_chip(variant, m_peer) {
    m_chip.ConnectIrq(
        [](void* self, bool level) { static_cast<Traffic*>(self)->m_irqLevel = level; }, this);
    m_peer->SetCharacterWindows(Below(3) + 1);
  }

  // One step: an access (a window after it, as the bus makes one, most of
  // the time), or something on the line, or windows alone. False, with
  // what went before in `failure`, once the chip and the reference part.
  bool Step() {
    const std::uint32_t pick = Below(100);
    if (pick < 12) {
      LineEvent();
    } else if (pick < 18) {
      const std::uint32_t n = Below(4) + 1;
      Note("windows " + std::to_string(n));
      for (std::uint32_t i = 0; i < n; ++i)
        if (!Window()) return false;
      return true;
    } else if (!Access()) {
      return false;
    }
    return Below(10) < 8 ? Window() : true;
  }

  std::string failure;

 private:
  std::uint32_t Below(std::uint32_t n) { return static_cast<std::uint32_t>(m_random() % n); }

  void Note(std::string what) {
    m_recent.push_back(std::move(what));
    if (m_recent.size() > 24) m_recent.pop_front();
  }

  bool Fail(const std::string& what) {
    std::ostringstream s;
    s << what << "; the steps before it:";
    for (const std::string& r : m_recent) s << "\n  " << r;
    failure = s.str();
    return false;
  }

  bool Window() {
    m_chip.Service();
    const Decided d = Decide(m_variant, m_chip.InterruptInputsNow());
    if (m_chip.KeptInterruptId() != d.iir)
      return Fail("after a window IIR is kept as " + Hex(m_chip.KeptInterruptId()) + ", not " +
                  Hex(d.iir));
    if (m_chip.IrqOutput() != d.irq) return Fail(std::string("after a window IRQ ") + Level(d.irq));
    if (m_irqLevel != m_chip.IrqOutput()) return Fail("the board's line is not the chip's output");
    return true;
  }

  bool Access() {
    const std::uint32_t pick = Below(100);
    std::uint8_t offset = 0;
    std::uint8_t value = 0;
    bool write = true;
    if (pick < 14) {
      offset = kInterruptEnable;
      value = static_cast<std::uint8_t>(Below(16));
    } else if (pick < 22) {
      constexpr std::uint8_t kFcrs[] = {0x00, 0x01, 0x07, 0x41, 0x81, 0xC1, 0x03, 0x05, 0xC7};
      offset = kInterruptId;
      value = kFcrs[Below(sizeof kFcrs)];
    } else if (pick < 30) {
      offset = kModemControl;
      value = static_cast<std::uint8_t>(Below(16) | (Below(6) == 0 ? kMcrLoopback : 0));
    } else if (pick < 33) {
      constexpr std::uint8_t kLcrs[] = {0x03, 0x03, 0x03, 0x83, 0x43, 0x1B};
      offset = kLineControl;
      value = kLcrs[Below(sizeof kLcrs)];
    } else if (pick < 48) {
      offset = kData;
      value = static_cast<std::uint8_t>(Below(256));
    } else if (pick < 50) {
      offset = static_cast<std::uint8_t>(kLineStatus + Below(3));  // LSR, MSR, scratch
      value = static_cast<std::uint8_t>(Below(256));
    } else {
      write = false;
      constexpr std::uint8_t kReads[] = {kData,        kData,        kInterruptId,     kInterruptId,
                                         kInterruptId, kLineStatus,  kLineStatus,      kModemStatus,
                                         kModemStatus, kLineControl, kInterruptEnable, kScratch,
                                         kModemControl};
      offset = kReads[Below(sizeof kReads)];
    }
    if (write) {
      Note("write " + std::to_string(offset) + " " + Hex(value));
      m_chip.Write(offset, value);
      return true;
    }
    const bool iir = offset == kInterruptId;
    const Decided before = Decide(m_variant, m_chip.InterruptInputsNow());
    const std::uint8_t got = m_chip.Read(offset);
    Note("read " + std::to_string(offset) + " -> " + Hex(got));
    if (iir && got != before.iir) return Fail("IIR read " + Hex(got) + ", not " + Hex(before.iir));
    return true;
  }

  void LineEvent() {
    switch (Below(6)) {
      case 0:
        if (Below(4) == 0) m_peer->InjectLineError(static_cast<LineError>(Below(3) + 1));
        if (Below(6) == 0) m_peer->InjectOverrun();
        m_peer->SendByte(static_cast<std::uint8_t>(Below(256)));
        Note("line: a byte");
        break;
      case 1: {
        const std::uint32_t n = Below(20) + 1;
        for (std::uint32_t i = 0; i < n; ++i) m_peer->SendByte(static_cast<std::uint8_t>(i));
        Note("line: " + std::to_string(n) + " bytes");
        break;
      }
      case 2:
        m_cts = !m_cts;
        m_peer->SetCts(m_cts);
        Note(std::string("line: CTS ") + Level(m_cts));
        break;
      case 3:
        m_dsr = !m_dsr;
        m_peer->SetDsr(m_dsr);
        Note(std::string("line: DSR ") + Level(m_dsr));
        break;
      case 4:
        m_carrier = !m_carrier;
        m_peer->SetCarrier(m_carrier);
        Note(std::string("line: carrier ") + Level(m_carrier));
        break;
      default:
        m_peer->TakeReceived();
        Note("line: quiet");
        break;
    }
  }

  static std::string Hex(std::uint8_t v) {
    constexpr char kDigits[] = "0123456789ABCDEF";
    return std::string{kDigits[v >> 4], kDigits[v & 15], 'h'};
  }
  static const char* Level(bool on) { return on ? "high" : "low"; }

  UartVariant m_variant;
  std::mt19937 m_random;
  std::shared_ptr<TestPeer> m_peer;
  Uart16550 m_chip;
  bool m_irqLevel = false;
  bool m_cts = true, m_dsr = true, m_carrier = true;
  std::deque<std::string> m_recent;
};

struct VariantCase {
  const char* name;
  UartVariant variant;
};
void PrintTo(const VariantCase& c, std::ostream* os) { *os << c.name; }

class KeptInterrupt : public ::testing::TestWithParam<VariantCase> {};

TEST_P(KeptInterrupt, IirAndTheIrqLineAgreeWithADecisionMadeAfresh) {
  constexpr std::uint32_t kSeeds = 40;
  constexpr int kSteps = 4000;
  for (std::uint32_t seed = 1; seed <= kSeeds; ++seed) {
    Traffic t(GetParam().variant, seed);
    for (int step = 0; step < kSteps; ++step)
      ASSERT_TRUE(t.Step()) << "seed " << seed << ", step " << step << ": " << t.failure;
  }
}

INSTANTIATE_TEST_SUITE_P(Uart, KeptInterrupt,
                         ::testing::Values(VariantCase{"uart16550A", UartVariant::Uart16550A},
                                           VariantCase{"uart16550", UartVariant::Uart16550},
                                           VariantCase{"uart16450", UartVariant::Uart16450},
                                           VariantCase{"uart8250B", UartVariant::Uart8250B}),
                         [](const auto& info) { return std::string(info.param.name); });

}  // namespace
