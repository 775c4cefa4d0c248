// Routines above the port table that the kit and the modem layer call
// instead of raw slots: discarding and counting buffers, waits with a time
// limit in ticks, line reads up to a terminator, the carrier test, DTR and
// RTS, and the option bits. They work through the table, so they behave
// the same over either driver; where a driver cannot look ahead in its
// receive buffer (CanPeek false) the string reads take another road.
#pragma once

#include <bitset>
#include <cstdint>
#include <initializer_list>

#include "comm/port_table.h"
#include "comm/timers.h"
#include "platform/pstring.h"

// A set of the 256 byte values, passed by value; an empty set means that
// no terminator is used.
class CharSet {
 public:
  CharSet() = default;
  CharSet(std::initializer_list<std::uint8_t> chars) {
    for (std::uint8_t c : chars) Add(c);
  }

  bool Contains(std::uint8_t c) const { return m_bits.test(c); }
  void Add(std::uint8_t c) { m_bits.set(c); }
  bool Empty() const { return m_bits.none(); }

  friend bool operator==(const CharSet& a, const CharSet& b) { return a.m_bits == b.m_bits; }

 private:
  std::bitset<256> m_bits;
};

// Letters match in either case once a set is folded. The fold works on
// the codes 64-128 as a whole, so it also pairs 64 with 96, 91-95 with
// 123-127 and 96 with 128.
void CharSetFoldCase(CharSet& set);

void PortFlushIn(PortRef h);
void PortFlushOut(PortRef h);
// Received bytes waiting.
std::uint16_t PortInputCount(PortRef h);
// Waits until the transmit ring is empty: 12923 when the time runs out,
// 12926 when the port's AbortCheck stops it.
void PortDrainOutput(PortRef h, std::uint16_t ticks);
void PortEnableHardwareFlow(PortRef h, std::uint16_t high, std::uint16_t low,
                            std::uint16_t flowOptions);
void PortSetDtr(PortRef h, bool on);
void PortSetRts(PortRef h, bool on);
// The modem status, after which the bits not in keep are cleared in the
// record: a change flag read here is not seen again unless it is kept.
std::uint8_t PortReadModemStatus(PortRef h, std::uint8_t keep);
// Bit 7 (carrier detect) of the modem status; every change flag stays.
bool PortCarrier(PortRef h);
// Bit 6 (transmitter empty) of the line status.
bool PortOutputDrained(PortRef h);
// The option routines never change the driver's own bit 0x1000.
void PortSetOptions(PortRef h, std::uint16_t bits);
void PortClearOptions(PortRef h, std::uint16_t bits);
bool PortOptionsSet(PortRef h, std::uint16_t bits);

// Whether a wait is over: 2923 in PortError when the timer has run out,
// 2926 when the port's AbortCheck asks to stop.
bool PortWaitEnded(PortRef h, const TickTimer& timer);
// The next received byte, waiting up to ticks for it; 255 and 12923 or
// 12926 when none comes.
void PortGetCharTimeout(PortRef h, std::uint8_t& c, std::uint16_t ticks);
// The n-th waiting byte, left in the buffer, waiting up to ticks for it.
void PortPeekCharTimeout(PortRef h, std::uint8_t& c, std::uint16_t n, std::uint16_t ticks);
// Whether count bytes (count not 0) or a byte of the set are waiting.
// Only for a driver that can look ahead (18910 otherwise).
bool PortScanInput(PortRef h, std::uint16_t count, CharSet set);
// A line of what is received, up to a terminator of the set or maximum
// characters (0: no maximum). Without option 0x0001 nothing is taken
// unless the whole line is already waiting; without option 0x0002 a
// terminator that ends the line is dropped.
void PortGetString(PortRef h, String255& s, std::uint8_t maximum, CharSet set);
// PortGetString waiting up to ticks for the line to arrive.
void PortGetStringTimeout(PortRef h, String255& s, std::uint8_t maximum, CharSet set,
                          std::uint16_t ticks);
// Consumes received bytes until the text has come in or ticks run out.
void PortWaitString(PortRef h, const String255& text, std::uint16_t ticks);
