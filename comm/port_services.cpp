#include "comm/port_services.h"

#include "comm/shared_routines.h"
#include "platform/intr.h"
#include "platform/ports.h"

namespace {

constexpr std::size_t kLongestLine = 255;

void Raise(PortRef h, std::uint16_t code) { PortTable.PortReportError(h, code); }
void RaiseCondition(PortRef h, std::uint16_t code) {
  Raise(h, static_cast<std::uint16_t>(code % PortErrorCode::Reported + PortErrorCode::Reported));
}

// What ended a wait on PortWaitEnded: the time-out or the abort, else 0.
std::uint16_t WaitEnding() {
  const std::uint16_t condition = PortError % PortErrorCode::Reported;
  return condition == PortErrorCode::TimedOut || condition == PortErrorCode::Aborted ? condition
                                                                                     : 0;
}

bool OptionOn(PortRef h, std::uint16_t bit) { return (h->Options & bit) != 0; }

void FoldIfIgnoringCase(PortRef h, CharSet& set) {
  if (!set.Empty() && OptionOn(h, PortOptions::IgnoreCase)) CharSetFoldCase(set);
}

void LineTooLong(PortRef h, String255& s) {
  Raise(h, PortErrorCode::LineTooLong + PortErrorCode::Reported);
  s.SetLength(kLongestLine);
}

// Takes bytes into the line while next(i, c) gives the i-th, up to a
// terminator of the set or the maximum. True with the count of bytes
// taken when the line was ended so; false when it ended early, its
// length then set.
template <typename Next>
bool CollectLine(PortRef h, String255& s, std::uint8_t maximum, const CharSet& set, Next next,
                 std::size_t& count, bool& terminated) {
  for (std::size_t i = 1;; ++i) {
    std::uint8_t c = 0;
    if (!next(i, c)) {
      s.SetLength(i - 1);
      return false;
    }
    s[i - 1] = c;
    terminated = set.Contains(c);
    if (terminated || (maximum != 0 && i >= maximum)) {
      count = i;
      return true;
    }
    if (i == kLongestLine) {
      LineTooLong(h, s);
      return false;
    }
  }
}

}  // namespace

void CharSetFoldCase(CharSet& set) {
  // Each step sees what the steps before it added, so 64 also brings 128.
  for (unsigned c = 64; c <= 96; ++c)
    if (set.Contains(static_cast<std::uint8_t>(c))) set.Add(static_cast<std::uint8_t>(c + 32));
  for (unsigned c = 96; c <= 128; ++c)
    if (set.Contains(static_cast<std::uint8_t>(c))) set.Add(static_cast<std::uint8_t>(c - 32));
}

void PortFlushIn(PortRef h) { PortTable.PortFlushBuffers(h, true, false); }
void PortFlushOut(PortRef h) { PortTable.PortFlushBuffers(h, false, true); }

std::uint16_t PortInputCount(PortRef h) {
  std::uint16_t inFree = 0, outFree = 0, inUsed = 0, outUsed = 0;
  PortTable.PortBufferCounts(h, inFree, outFree, inUsed, outUsed);
  return inUsed;
}

void PortDrainOutput(PortRef h, std::uint16_t ticks) {
  PortError = 0;
  TickTimer timer;
  TimerStart(timer, ticks);
  // The FOSSIL keeps no ring of ours: OutCount stays 0 and this returns at
  // once. A pass on which a byte left is not idle: the transmitter is let
  // run at full speed and the slice goes only while it is held.
  std::uint16_t before = h->OutCount;
  while (PortError == 0 && h->OutCount != 0) {
    if (PortWaitEnded(h, timer)) break;
    if (h->OutCount == before) ReleaseTimeSlice();
    before = h->OutCount;
  }
  if (WaitEnding() != 0) RaiseCondition(h, PortError);
}

void PortEnableHardwareFlow(PortRef h, std::uint16_t high, std::uint16_t low,
                            std::uint16_t flowOptions) {
  PortTable.PortSetHardwareFlow(h, true, high, low, flowOptions);
}

void PortSetDtr(PortRef h, bool on) {
  PortTable.PortSetModemControl(h, on, (h->ModemControl & uart::kRts) != 0);
}

void PortSetRts(PortRef h, bool on) {
  PortTable.PortSetModemControl(h, (h->ModemControl & uart::kDtr) != 0, on);
}

std::uint8_t PortReadModemStatus(PortRef h, std::uint8_t keep) {
  // The interrupt handler writes the same field: each step is kept whole.
  bool saved = DisableInterrupts();
  h->ModemStatus = PortTable.PortModemStatus(h);
  const std::uint8_t status = h->ModemStatus;
  RestoreInterrupts(saved);
  saved = DisableInterrupts();
  h->ModemStatus &= keep;
  RestoreInterrupts(saved);
  return status;
}

bool PortCarrier(PortRef h) { return (PortReadModemStatus(h, 0xFF) & uart::kCarrier) != 0; }

bool PortOutputDrained(PortRef h) {
  h->LineStatus = PortTable.PortLineStatus(h);
  return (h->LineStatus & uart::kTransmitterEmpty) != 0;
}

void PortSetOptions(PortRef h, std::uint16_t bits) {
  h->Options |= static_cast<std::uint16_t>(bits & ~PortOptions::SecondController);
}

void PortClearOptions(PortRef h, std::uint16_t bits) {
  h->Options &= static_cast<std::uint16_t>(~(bits & ~PortOptions::SecondController));
}

bool PortOptionsSet(PortRef h, std::uint16_t bits) { return (h->Options & bits) == bits; }

bool PortWaitEnded(PortRef h, const TickTimer& timer) {
  if (TimerExpired(timer)) {
    PortError = PortErrorCode::TimedOut;
    return true;
  }
  if (h->AbortCheck()) {
    PortError = PortErrorCode::Aborted;
    return true;
  }
  return false;
}

namespace {

// The common road of the two byte waits: ready says when the byte is
// there, take fetches it.
template <typename Ready, typename Take>
void WaitForByte(PortRef h, std::uint8_t& c, std::uint16_t ticks, Ready ready, Take take) {
  PortError = 0;
  c = 255;
  if (ready()) {
    take();
    return;
  }
  TickTimer timer;
  TimerStart(timer, ticks);
  while (!ready() && !PortWaitEnded(h, timer)) ReleaseTimeSlice();
  if (WaitEnding() != 0) {
    RaiseCondition(h, PortError);
    return;
  }
  take();
}

}  // namespace

void PortGetCharTimeout(PortRef h, std::uint8_t& c, std::uint16_t ticks) {
  WaitForByte(
      h, c, ticks, [h] { return PortTable.PortCharReady(h); },
      [h, &c] { PortTable.PortGetChar(h, c); });
}

void PortPeekCharTimeout(PortRef h, std::uint8_t& c, std::uint16_t n, std::uint16_t ticks) {
  WaitForByte(
      h, c, ticks, [h, n] { return n == 1 ? PortTable.PortCharReady(h) : PortInputCount(h) >= n; },
      [h, &c, n] { PortTable.PortPeekChar(h, c, n); });
}

bool PortScanInput(PortRef h, std::uint16_t count, CharSet set) {
  if (!h->CanPeek) {
    Raise(h, PortErrorCode::CannotPeek);
    return false;
  }
  const std::uint16_t waiting = PortInputCount(h);
  if (count != 0 && count <= waiting) return true;
  if (set.Empty()) return false;
  if (OptionOn(h, PortOptions::IgnoreCase)) CharSetFoldCase(set);
  for (std::uint16_t i = 1; i <= waiting; ++i) {
    std::uint8_t c = 0;
    PortTable.PortPeekChar(h, c, i);
    if (set.Contains(c)) return true;
  }
  return false;
}

void PortGetString(PortRef h, String255& s, std::uint8_t maximum, CharSet set) {
  PortError = 0;
  s.Clear();
  if (maximum == 0 && set.Empty()) {
    Raise(h, PortErrorCode::BadArgument);
    return;
  }
  FoldIfIgnoringCase(h, set);
  if (!OptionOn(h, PortOptions::TakeBuffered) && h->CanPeek && !PortScanInput(h, maximum, set)) {
    Raise(h, PortErrorCode::NoData + PortErrorCode::Reported);
    return;
  }
  std::size_t count = 0;
  bool terminated = false;
  const auto next = [h](std::size_t i, std::uint8_t& c) {
    if (!PortTable.PortCharReady(h)) {
      Raise(h, (i == 1 ? PortErrorCode::NoData : PortErrorCode::LineIncomplete) +
                   PortErrorCode::Reported);
      return false;
    }
    PortTable.PortGetChar(h, c);
    // A line error ends the line before the byte that came with it.
    return PortError == 0;
  };
  if (CollectLine(h, s, maximum, set, next, count, terminated))
    s.SetLength(terminated && !OptionOn(h, PortOptions::KeepTerminator) ? count - 1 : count);
}

void PortGetStringTimeout(PortRef h, String255& s, std::uint8_t maximum, CharSet set,
                          std::uint16_t ticks) {
  PortError = 0;
  s.Clear();
  TickTimer timer;
  TimerStart(timer, ticks);
  FoldIfIgnoringCase(h, set);
  if (h->CanPeek) {
    while (!PortScanInput(h, maximum, set) && !PortWaitEnded(h, timer)) ReleaseTimeSlice();
    const std::uint16_t ended = PortError;
    if (ended != 0 && !OptionOn(h, PortOptions::TakeBuffered)) {
      RaiseCondition(h, ended);
      return;
    }
    PortGetString(h, s, maximum, set);
    // What was there is taken, but the time-out is what the caller hears.
    const std::uint16_t condition = PortError % PortErrorCode::Reported;
    if (ended != 0 && (PortError == 0 || condition == PortErrorCode::NoData ||
                       condition == PortErrorCode::LineIncomplete))
      RaiseCondition(h, ended);
    return;
  }
  // No look-ahead: byte by byte, each with the whole time limit of its own.
  std::size_t count = 0;
  bool terminated = false;
  const auto next = [h, ticks](std::size_t, std::uint8_t& c) {
    PortGetCharTimeout(h, c, ticks);
    if (PortError == 0) return true;
    if (PortError % PortErrorCode::Reported == PortErrorCode::NoData)
      Raise(h, PortErrorCode::LineIncomplete + PortErrorCode::Reported);
    return false;
  };
  // Here the last byte goes whether it was a terminator or the one that
  // reached the maximum.
  if (CollectLine(h, s, maximum, set, next, count, terminated))
    s.SetLength(!set.Empty() && !OptionOn(h, PortOptions::KeepTerminator) ? count - 1 : count);
}

void PortWaitString(PortRef h, const String255& text, std::uint16_t ticks) {
  PortError = 0;
  const bool fold = OptionOn(h, PortOptions::IgnoreCase);
  const String255 wanted = fold ? UpperCaseString(text) : text;
  TickTimer timer;
  TimerStart(timer, ticks);
  std::size_t matched = 0;
  for (;;) {
    const bool ready = PortTable.PortCharReady(h);
    if (ready) {
      std::uint8_t c = 0;
      PortTable.PortGetChar(h, c);
      if (fold && c >= 'a' && c <= 'z') c = static_cast<std::uint8_t>(c - 32);
      ++matched;
      if (matched <= wanted.Length() && c == wanted[matched - 1]) {
        if (matched == wanted.Length()) return;
      } else {
        // The search starts again only at the byte that broke the match.
        matched = !wanted.Empty() && c == wanted[0] ? 1 : 0;
      }
    }
    if (PortWaitEnded(h, timer) || PortError != 0) break;
    if (!ready) ReleaseTimeSlice();
  }
  if (WaitEnding() != 0) RaiseCondition(h, PortError);
}
