// The host end of a COM port's wire: a socket, a terminal, a serial
// device, a pseudo-terminal or standard input and output, named by a COMn
// value (fd:N, tcp:HOST:PORT, listen:HOST:PORT, /dev/..., pty[:LINK],
// stdio; ",raw" turns telnet off on a socket line, ",utf8" and ",auto"
// choose the caller's character set). Like bridges.h this
// header names no host header, so the models above it stay portable.
//
// A line keeps its own bounded buffers both ways and moves bytes to and
// from the host only when pumped (at interrupt windows and time-slice
// releases), a few kilobytes or a millisecond's worth per system call.
// Between pumps it tells the machine which descriptors and which deadline
// it waits for.
#pragma once

#include <cstddef>
#include <cstdint>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

#include "platform/host/line_charset.h"

namespace host {

// The modem inputs as the line gives them (true = active).
struct LineSignals {
  bool carrier = false;       // connected: the peer has not gone away
  bool clearToSend = false;   // the host side can take more bytes now
  bool dataSetReady = false;  // the line is open
  bool ring = false;
  friend bool operator==(const LineSignals&, const LineSignals&) = default;
};

// A descriptor to watch in the idle wait. One with neither flag is still
// watched for hang-up and errors.
struct LineWaitFd {
  int fd = -1;
  bool readable = false;
  bool writable = false;
};

inline constexpr std::uint64_t kNoDeadline = ~std::uint64_t{0};

// Eight COM lines (two descriptors each on stdio) and the sysop's
// terminal, with room to spare.
inline constexpr std::size_t kMaxWaitFds = 20;

// Blocks until one of the first kMaxWaitFds descriptors is ready as asked (readable,
// writable, or its peer gone: a hang-up or error is always asked for) or
// the time is up; true when one is.
bool WaitForDescriptors(const LineWaitFd* fds, std::size_t count, std::uint32_t timeoutMicros);

// Where a pump happens. At an interrupt window output waits to make up a
// batch of a few kilobytes or to be a millisecond old; at a time-slice
// release all of it goes.
enum class PumpAt : std::uint8_t { Window, Release };

// System calls made and bytes lost, for benchmarks and tests.
struct LineCounts {
  std::uint64_t reads = 0;
  std::uint64_t writes = 0;
  std::uint64_t overflowed = 0;  // bytes lost past the output buffer (see Send)
};

class Line {
 public:
  virtual ~Line() = default;

  // ---- the chip's side ----
  // A byte toward the peer. Kept until the host takes it; past the line's
  // buffer (a sender that ignores CTS for long) it is lost, and after the
  // peer has gone every byte is. A byte that needs nothing but storing
  // goes into the line's put area, as into a stream buffer's, without a
  // call: a sender makes one per byte. The line sees to the rest
  // (Overflow): a telnet IAC doubled, a batch written, CTS dropped.
  void Send(std::uint8_t byte) {
    if (m_putNext != m_putEnd && byte != m_putStop) {
      *m_putNext++ = byte;
      return;
    }
    Overflow(byte);
  }
  // The next byte from the peer, left there until Pop.
  virtual bool Peek(std::uint8_t& byte) const = 0;
  virtual void Pop() = 0;
  virtual LineSignals Signals() const = 0;
  // DTR dropped after it was up hangs the line up for good, once pending
  // output is out (or a moment has passed); RTS dropped after it was up
  // holds the peer's bytes (Peek offers none, nothing more is read from
  // the host) until it rises. A power-on low is no drop.
  virtual void SetModemOutputs(bool dtr, bool rts) = 0;
  virtual void SetBreak(bool on) = 0;
  // The UART's divisor latch (115200 / divisor bits per second) and line
  // control byte; only lines with a real speed take them.
  virtual void SetLineSettings(std::uint16_t divisor, std::uint8_t lineControl) = 0;
  // The same two as the host side has them now, for a chip to start as the
  // BBS left the port; false on a line without a speed.
  virtual bool HostLineSettings(std::uint16_t& divisor, std::uint8_t& lineControl) const = 0;

  // ---- the host's side ----
  // Moves what it can between the host and the buffers; `nowMicros` is
  // on the monotonic scale.
  virtual void Pump(std::uint64_t nowMicros, PumpAt at) = 0;
  virtual void WaitFds(std::vector<LineWaitFd>& out) const = 0;
  // When the line wants to be pumped next even if no descriptor is ready.
  virtual std::uint64_t Deadline() const = 0;
  // Moves whenever Peek or Signals may answer differently than before.
  std::uint32_t Changes() const { return m_changes; }
  // Writes out what is pending, waiting at most this long; true when all
  // of it went.
  virtual bool Drain(std::uint32_t timeoutMicros) = 0;
  // A line still waiting for its caller (listen:) waits at most this long
  // for one; true once one is there.
  virtual bool WaitForCaller(std::uint64_t timeoutMicros) = 0;
  virtual LineCounts Counts() const = 0;
  // What the sysop should be told of the call once it has begun (the
  // character set ",auto" chose); empty for nothing.
  virtual std::string Report() const { return {}; }
  // Takes in all the peer has sent by now and drops it, with what the line
  // holds: what a caller typed while the door stood still (a child program
  // ran) never reaches it.
  virtual void DropInput() = 0;

 protected:
  // A byte the put area did not take.
  virtual void Overflow(std::uint8_t byte) = 0;
  // Room for `room` bytes from `at` on; a byte equal to `stop` (-1: none)
  // always goes to Overflow.
  void SetPutArea(std::uint8_t* at, std::size_t room, int stop) {
    m_putBase = m_putNext = at;
    m_putEnd = at + room;
    m_putStop = stop;
  }
  // The bytes the put area has taken since it was set.
  std::size_t PutCount() const { return static_cast<std::size_t>(m_putNext - m_putBase); }
  void Changed() { ++m_changes; }

 private:
  std::uint8_t* m_putBase = nullptr;
  std::uint8_t* m_putNext = nullptr;
  std::uint8_t* m_putEnd = nullptr;
  int m_putStop = -1;
  std::uint32_t m_changes = 0;
};

// ---- the binding ----------------------------------------------------------

enum class LineKind : std::uint8_t { Descriptor, Connect, Listen, Device, Pty, Stdio };

struct LineSpec {
  LineKind kind = LineKind::Stdio;
  int fd = -1;       // fd:N
  std::string host;  // tcp:, listen: (empty on listen: any address)
  std::uint16_t port = 0;
  std::string path;  // the device; pty: the link, empty for none
  bool raw = false;  // ",raw": no telnet
  // ",cp437" (the default), ",utf8" or ",auto" (tcp: and listen: only).
  LineCharset charset = LineCharset::Cp437;
};

// The grammar of a COMn value, no host involved; false with the reason.
bool ParseLineSpec(std::string_view value, LineSpec& spec, std::string& reason);

inline constexpr std::uint64_t kWaitForever = ~std::uint64_t{0};

struct BindOptions {
  // tcp: finding the host and connecting, together.
  std::uint32_t connectTimeoutMicros = 5'000'000;
  // listen: how long the binding waits for its caller. A line bound
  // without one has no carrier until a caller comes.
  std::uint64_t callerWaitMicros = kWaitForever;
};

struct LineBinding {
  std::unique_ptr<Line> line;
  // Without a line: one line for the sysop, "COM1=fd:99: ...".
  std::string error;
  // What the sysop should be told on standard output (a pty's path).
  std::string notice;
  // What the sysop's screen (or standard error, headless) should show of
  // the call: "COM1: UTF-8 (terminal xterm-256color, CHARSET UTF-8)".
  std::string report;
};

// Opens the line a COMn value names. `variable` is the variable's name,
// for the texts.
LineBinding BindLine(std::string_view variable, std::string_view value,
                     const BindOptions& options = {});

}  // namespace host
