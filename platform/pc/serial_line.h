// The wire behind a UART: the bytes its transmitter sends, the bytes its
// receiver gets, the modem lines it sees and drives. A host line (a
// socket, a serial device, a pseudo-terminal) or a test peer sits on the
// other end. The chip talks to it only at its register accesses and at
// interrupt windows, on the program's one thread.
#pragma once

#include <cstdint>

#include "platform/pc/idle_wait.h"

// How the receiver judges a byte as it comes in.
enum class LineError : std::uint8_t { None, Parity, Framing, Break };

struct WireByte {
  std::uint8_t value = 0;
  LineError error = LineError::None;
  // A line that does not wait for room: a byte finding the receiver full
  // is lost to an overrun. Host lines pace themselves and never set it.
  bool unpaced = false;
};

// Levels of the modem inputs as the chip's pins see them (true = active).
struct ModemInputs {
  bool carrier = false;       // DCD: the line is connected
  bool clearToSend = false;   // CTS: the far side can take more bytes
  bool dataSetReady = false;  // DSR: the line is open
  bool ring = false;          // RI
};

class SerialLine {
 public:
  SerialLine() = default;
  // A line is known by its address: its machine's count points at it.
  SerialLine(const SerialLine&) = delete;
  SerialLine& operator=(const SerialLine&) = delete;
  virtual ~SerialLine() = default;

  // A byte the transmitter shifted out. The line keeps what the far side
  // cannot take yet; back-pressure reaches the program only through CTS.
  virtual void Transmit(std::uint8_t byte) = 0;
  // The next byte from the far side into `byte`, left on the line until
  // Pop; false while there is none.
  virtual bool Peek(WireByte& byte) = 0;
  virtual void Pop() = 0;

  virtual ModemInputs Inputs() = 0;
  // The chip's DTR and RTS pins. A host line hangs up when DTR drops and
  // keeps the far side's bytes while RTS is low.
  virtual void SetOutputs(bool dtr, bool rts) = 0;
  // Line control bit 6: the transmit line held spacing.
  virtual void SetBreak(bool on) { (void)on; }
  // Divisor latch and line control, for a line that has a real speed.
  virtual void SetLineSettings(std::uint16_t divisor, std::uint8_t lineControl) {
    (void)divisor;
    (void)lineControl;
  }
  // Runs when the machine looks at its host descriptors (rate-limited at
  // interrupt windows, and after every idle wait): a host line moves its
  // host data here, everything pending going out.
  virtual void Pump() {}
  // The same pump made at an interrupt window: a host line may hold its
  // output back there to make up a batch, as long as it goes out within
  // about a millisecond. A line that does not batch pumps as ever.
  virtual void PumpAtWindow() { Pump(); }
  // The program gives up its time slice: a host line writes out what it
  // holds and names the descriptors and the deadline it waits for, so a
  // byte from the far side wakes the machine at once. A line with no host
  // side names none.
  virtual void BeforeIdle(IdleWait& wait) { (void)wait; }
  // A child program has run while the program stood still: what the far
  // side sent meanwhile is gone, as it would be from a chip nobody read.
  virtual void DropReceived() {}

  // Moves on whenever Peek or Inputs may answer differently than before
  // (the chip's own Pop aside). The chip asks a line again only then, or
  // when it left a byte there for lack of room, so an interrupt window
  // costs next to nothing while the wire is quiet.
  std::uint32_t Changes() const { return m_changes; }
  // The machine's count of news from its lines, which this line moves
  // from now on: a window that finds it where it was, and no device with
  // work of its own, has nothing to serve. A line fitted to no machine
  // counts for itself.
  void Fitted(std::uint64_t& machineNews) { m_news = &machineNews; }

  // The far side is taken as gone whatever the line says: the chip reads
  // carrier lost from now on (the BBS ending the door by a signal).
  void DropCarrier() {
    m_carrierDropped = true;
    Changed();
  }
  bool CarrierDropped() const { return m_carrierDropped; }

  // The wire's pace: how many interrupt windows a character takes to
  // shift out. One unless asked: a byte moves on toward the line at the
  // next window, whatever the host can take, since a host line buffers
  // and pushes back only through CTS. A test asks for more to play a
  // line as slow beside the program as a real one is.
  std::uint32_t CharacterWindows() const { return m_characterWindows; }
  void SetCharacterWindows(std::uint32_t windows) {
    m_characterWindows = windows > 0 ? windows : 1;
  }

 protected:
  // Said by a line on new bytes, a change of its modem inputs, or to be
  // asked again at the next window.
  void Changed() {
    ++m_changes;
    ++*m_news;
  }

 private:
  std::uint64_t m_ownNews = 0;
  std::uint64_t* m_news = &m_ownNews;
  std::uint32_t m_changes = 0;
  std::uint32_t m_characterWindows = 1;
  bool m_carrierDropped = false;
};
