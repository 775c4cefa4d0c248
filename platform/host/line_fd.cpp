// The line over host descriptors: buffers both ways, batched reads and
// writes, carrier from the peer's presence, CTS from room to send, the
// DTR hang-up and the RTS pause, telnet on socket lines.
#include "platform/host/line_fd.h"

#include <fcntl.h>
#include <netinet/in.h>
#include <netinet/tcp.h>
#include <poll.h>
#include <sys/ioctl.h>
#include <sys/socket.h>
#include <sys/uio.h>
#include <time.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <memory>
#include <optional>
#include <vector>

#include "platform/host/no_sigpipe.h"
#include "platform/host/signals.h"
#include "platform/host/telnet.h"

namespace host {
namespace {

// Bytes from the peer the chip has not taken yet. Past this the line stops
// reading, the host's buffers fill and the peer is paced by its own stack.
constexpr std::size_t kReceiveBuffer = 16 * 1024;
// Bytes toward the peer the host has not taken yet: CTS drops at the high
// mark and rises again at the low one, so a sender held by CTS moves in
// runs of kilobytes rather than byte by byte.
constexpr std::size_t kSendBuffer = 64 * 1024;
constexpr std::size_t kSendHighWater = 16 * 1024;
constexpr std::size_t kSendLowWater = 4 * 1024;
// A peer that reads slower than that (12 KB in this long) still gives the
// sender room within the time: CTS rises below the high mark once bytes
// have left, so a sender that waits for room sees a reader as one.
constexpr std::uint64_t kSlowReaderCtsMicros = 10'000'000;
// A write goes out as soon as this much is pending; less waits until it
// is about a millisecond old (pumps at interrupt windows), or for the next
// time-slice release.
constexpr std::size_t kWriteBatch = 4 * 1024;
constexpr std::uint64_t kOutputAgeMicros = 1000;
// One read takes this much; a pump reads at most this many times.
constexpr std::size_t kReadChunk = 4 * 1024;
constexpr int kReadsPerPump = 4;
// Input dropped after a child program: at most this many buffers' worth.
constexpr int kMostDropReads = 64;
// A tty's modem lines are read this often: a lost carrier is seen within
// a BIOS tick.
constexpr std::uint64_t kModemPollMicros = 50'000;
// What a hang-up waits for pending output before it cuts the line, and
// what the end of the program waits for the door's last words.
constexpr std::uint32_t kHangUpDrainMicros = 250'000;
constexpr std::uint32_t kCloseDrainMicros = 1'000'000;
// How long bytes written to a pseudo-terminal's master may take to show in
// its slave's queue.
constexpr std::uint64_t kPtySettleMicros = 20'000;
// A line with a character set of its own keeps the kit's bytes in the send
// buffer, so that CTS counts them and not the wire's, and their wire form
// here, made as room allows.
constexpr std::size_t kWireBuffer = 32 * 1024;

// A fixed ring of bytes. Its room is left uninitialised: a page of it costs
// the process memory only once a byte has been stored there, and most calls
// use a few kilobytes of the room a megabyte picture needs.
class ByteRing {
 public:
  explicit ByteRing(std::size_t capacity)
      : m_bytes(std::make_unique_for_overwrite<std::uint8_t[]>(capacity)), m_capacity(capacity) {}
  std::size_t Size() const { return m_size; }
  std::size_t Free() const { return m_capacity - m_size; }
  bool Empty() const { return m_size == 0; }
  std::uint8_t Front() const { return m_bytes[m_head]; }
  void Push(std::uint8_t b) {
    std::size_t at = m_head + m_size;
    if (at >= m_capacity) at -= m_capacity;
    m_bytes[at] = b;
    ++m_size;
  }
  void Push(const std::string& s) {
    for (char c : s) Push(static_cast<std::uint8_t>(c));
  }
  void Drop(std::size_t n) {
    m_head += n;
    if (m_head >= m_capacity) m_head -= m_capacity;
    m_size -= n;
    if (m_size == 0) m_head = 0;
  }
  void Clear() { m_head = m_size = 0; }
  // Where the next byte goes, with `room` cut to the free run before the
  // end of the bytes; Commit counts what was stored there.
  std::uint8_t* Tail(std::size_t& room) {
    std::size_t at = m_head + m_size;
    if (at >= m_capacity) at -= m_capacity;
    const std::size_t run = at >= m_head ? m_capacity - at : m_head - at;
    room = std::min(room, run);
    return m_bytes.get() + at;
  }
  void Commit(std::size_t n) { m_size += n; }
  std::size_t Capacity() const { return m_capacity; }
  // The pending bytes as at most two runs.
  int Runs(iovec (&runs)[2]) {
    if (m_size == 0) return 0;
    const std::size_t first = std::min(m_size, m_capacity - m_head);
    runs[0] = {m_bytes.get() + m_head, first};
    if (first == m_size) return 1;
    runs[1] = {m_bytes.get(), m_size - first};
    return 2;
  }

 private:
  std::unique_ptr<std::uint8_t[]> m_bytes;
  std::size_t m_capacity;
  std::size_t m_head = 0;
  std::size_t m_size = 0;
};

// Closing a pseudo-terminal's master throws away what its slave has not
// read yet; the caller gets a moment to take the door's last words first.
// Bytes written to the master reach the slave's queue a little later, so
// an empty queue counts only once they have had time to arrive.
void AwaitSlaveRead(const std::string& slavePath, std::uint32_t timeoutMicros) {
  const int fd = open(slavePath.c_str(), O_RDWR | O_NOCTTY | O_NONBLOCK | O_CLOEXEC);
  if (fd < 0) return;
  const std::uint64_t start = MonotonicMicros();
  for (;;) {
    const std::uint64_t spent = MonotonicMicros() - start;
    int waiting = 0;
    if (ioctl(fd, TIOCINQ, &waiting) != 0 || spent >= timeoutMicros) break;
    if (waiting == 0 && spent >= kPtySettleMicros) break;
    const timespec pause{0, 1'000'000};
    nanosleep(&pause, nullptr);
  }
  close(fd);
}

class FdLine final : public Line {
 public:
  explicit FdLine(Endpoint e)
      : m_e(std::move(e)),
        m_codec(m_e.offerTelnet, m_e.charset == LineCharset::Auto),
        m_charset(m_e.charset),
        m_staged(m_e.charset != LineCharset::Cp437),
        m_wire(m_staged ? kWireBuffer : 0) {
    m_phase = m_e.listenFd >= 0 ? Phase::Waiting : Phase::Connected;
    if (m_phase == Phase::Connected) {
      Connected();
      ReadIfGone();
    }
    if (m_e.modemLines) PollModemLines(MonotonicMicros());
    ArmPutArea();
  }
  ~FdLine() override {
    if (m_phase == Phase::Connected) {
      Drain(kCloseDrainMicros);
      if (m_e.kind == EndpointKind::PtyMaster) AwaitSlaveRead(m_e.slavePath, kHangUpDrainMicros);
    }
    Release();
  }
  FdLine(const FdLine&) = delete;
  FdLine& operator=(const FdLine&) = delete;

  void Overflow(std::uint8_t byte) override {
    const OutputTouched touched(*this);
    if (m_phase != Phase::Connected) return;
    const bool doubled = m_e.telnet && !m_staged && byte == telnet::kIac;
    if (m_out.Free() < (doubled ? 2u : 1u)) {
      ++m_counts.overflowed;
      return;
    }
    m_out.Push(byte);
    if (doubled) m_out.Push(byte);
    if (m_out.Size() >= kWriteBatch && !m_outBlocked) WriteHost();
    if (m_ctsUp && m_out.Size() >= kSendHighWater) {
      m_ctsUp = false;
      m_ctsDroppedAt = m_lastPump;
      m_wroteSinceCtsDrop = false;
      Changed();
    }
  }

  // While the chip holds RTS low the line keeps what it has, as a modem
  // does, and reads no more: the peer's own flow control holds the rest.
  bool Peek(std::uint8_t& byte) const override {
    if (m_in.Empty() || !ReadingAllowed()) return false;
    byte = m_in.Front();
    return true;
  }
  void Pop() override {
    if (!m_in.Empty()) m_in.Drop(1);
  }

  LineSignals Signals() const override {
    LineSignals s;
    const bool pins = m_e.modemLines && m_phase != Phase::HungUp;
    s.carrier = m_phase == Phase::Connected && (!pins || m_dcd);
    s.dataSetReady = m_phase != Phase::HungUp && (!pins || m_dsr);
    // A line that is not carrying a call takes (and drops) anything, so no
    // sender waits on it.
    s.clearToSend = m_phase != Phase::Connected || (m_ctsUp && (!pins || m_ctsPin));
    s.ring = pins && m_ri;
    return s;
  }

  void SetModemOutputs(bool dtr, bool rts) override {
    const OutputTouched touched(*this);
    const bool dtrDropped = m_dtr && !dtr;
    const bool wasReading = ReadingAllowed();
    m_dtr = dtr;
    if (rts) m_rtsRaised = true;
    m_rts = rts;
    // What the line kept while RTS was low is offered again.
    if (!wasReading && ReadingAllowed() && !m_in.Empty()) Changed();
    if (m_phase == Phase::HungUp) return;
    // A tty's own pins follow the chip's, but for the power-on lows, which
    // would hang up a caller the BBS left connected.
    if (m_e.modemLines) {
      if (dtr) SetPin(TIOCM_DTR, true);
      if (rts || m_rtsRaised) SetPin(TIOCM_RTS, rts);
    }
    if (dtrDropped) HangUp();
  }

  void SetBreak(bool on) override {
    if (m_e.kind == EndpointKind::Terminal && m_phase != Phase::HungUp)
      ioctl(m_e.readFd, on ? TIOCSBRK : TIOCCBRK);
  }

  void SetLineSettings(std::uint16_t divisor, std::uint8_t lineControl) override;
  bool HostLineSettings(std::uint16_t& divisor, std::uint8_t& lineControl) const override;

  void Pump(std::uint64_t nowMicros, PumpAt at) override {
    const OutputTouched touched(*this);
    m_lastPump = nowMicros;
    if (m_phase == Phase::Waiting) Accept();
    if (m_phase == Phase::Connected) {
      if (ReadingAllowed() && m_in.Free() > 0)
        ReadHost();
      else
        CheckHangUp();
      Choose(nowMicros);
    }
    if (m_phase == Phase::Connected && OutputWaiting()) {
      // Output is aged from the first pump that finds it.
      if (!m_pendingSeen) {
        m_pendingSeen = true;
        m_pendingSince = nowMicros;
      }
      if (at == PumpAt::Release || m_outBlocked || nowMicros - m_pendingSince >= kOutputAgeMicros)
        WriteHost();
    }
    if (!m_ctsUp && m_wroteSinceCtsDrop && m_out.Size() < kSendHighWater &&
        nowMicros - m_ctsDroppedAt >= kSlowReaderCtsMicros) {
      m_ctsUp = true;
      Changed();
    }
    if (m_e.modemLines && m_phase != Phase::HungUp && nowMicros >= m_nextModemPoll)
      PollModemLines(nowMicros);
  }

  void WaitFds(std::vector<LineWaitFd>& out) const override {
    switch (m_phase) {
      case Phase::Waiting: out.push_back({m_e.listenFd, true, false}); break;
      case Phase::Connected: {
        const bool read = ReadingAllowed() && m_in.Free() > 0;
        if (m_e.readFd == m_e.writeFd) {
          out.push_back({m_e.readFd, read, m_outBlocked});
        } else {
          out.push_back({m_e.readFd, read, false});
          out.push_back({m_e.writeFd, false, m_outBlocked});
        }
        break;
      }
      case Phase::Lost:
      case Phase::HungUp: break;
    }
  }

  std::uint64_t Deadline() const override {
    std::uint64_t d = kNoDeadline;
    // While the caller is asked, the kit's bytes wait for the answer.
    const std::size_t waiting =
        m_choosing ? m_wire.Size() : m_out.Size() + PutCount() + m_wire.Size();
    if (m_phase == Phase::Connected && waiting != 0 && !m_outBlocked)
      d = (m_pendingSeen ? m_pendingSince : m_lastPump) + kOutputAgeMicros;
    if (m_phase == Phase::Connected && m_choosing) d = std::min(d, m_chooseUntil);
    if (m_e.modemLines && m_phase != Phase::HungUp) d = std::min(d, m_nextModemPoll);
    return d;
  }

  bool Drain(std::uint32_t timeoutMicros) override {
    const OutputTouched touched(*this);
    const std::uint64_t end = MonotonicMicros() + timeoutMicros;
    for (;;) {
      if (m_phase != Phase::Connected) return !OutputWaiting();
      Choose(MonotonicMicros());
      WriteHost();
      if (!OutputWaiting()) return true;
      const std::uint64_t now = MonotonicMicros();
      if (now >= end) return false;
      if (m_choosing && !m_outBlocked) {
        WaitForAnswer(std::min(end, m_chooseUntil));
        continue;
      }
      pollfd p{m_e.writeFd, POLLOUT, 0};
      poll(&p, 1, static_cast<int>((end - now + 999) / 1000));
    }
  }

  // An end signal gives up the wait: the door then ends for want of a caller.
  bool WaitForCaller(std::uint64_t timeoutMicros) override {
    const OutputTouched touched(*this);
    const std::uint64_t start = MonotonicMicros();
    while (m_phase == Phase::Waiting && !EndSignalled()) {
      int wait = -1;
      if (timeoutMicros != kWaitForever) {
        const std::uint64_t spent = MonotonicMicros() - start;
        if (spent >= timeoutMicros) break;
        wait = static_cast<int>(
            std::min<std::uint64_t>((timeoutMicros - spent + 999) / 1000, 1u << 30));
      }
      pollfd p[2] = {{m_e.listenFd, POLLIN, 0}, {EndSignalFd(), POLLIN, 0}};
      if (poll(p, EndSignalFd() >= 0 ? 2 : 1, wait) > 0 && p[0].revents != 0) Accept();
    }
    // The caller is there once their terminal has answered.
    while (m_phase == Phase::Connected && m_choosing) {
      WriteHost();
      Choose(MonotonicMicros());
      if (m_choosing) WaitForAnswer(m_chooseUntil);
    }
    return m_phase == Phase::Connected;
  }

  LineCounts Counts() const override { return m_counts; }
  std::string Report() const override { return m_report; }

  // Read as a pump reads (telnet still answered), whatever RTS says, until
  // the host has no more; a peer that never stops gets a bound.
  void DropInput() override {
    const OutputTouched touched(*this);
    m_in.Clear();
    for (int i = 0; i < kMostDropReads && m_phase == Phase::Connected; ++i) {
      ReadHost();
      const bool more = m_in.Free() == 0;
      m_in.Clear();
      if (!more) break;
    }
    Changed();
  }

 private:
  enum class Phase : std::uint8_t {
    Waiting,  // listen: no caller yet
    Connected,
    Lost,    // the peer went away
    HungUp,  // DTR dropped
  };

  bool ReadingAllowed() const { return !m_rtsRaised || m_rts; }

  // The put area is the free run after the pending output, up to the
  // first size at which a byte needs the line itself (a batch to write,
  // CTS to drop, the last byte of room). Whatever touches the pending
  // output folds what the area took into it first and sets the area
  // again last.
  void FoldPutArea() {
    m_out.Commit(PutCount());
    SetPutArea(nullptr, 0, -1);
  }
  void ArmPutArea() {
    if (m_phase != Phase::Connected) {
      SetPutArea(nullptr, 0, -1);
      return;
    }
    std::size_t limit = m_out.Capacity();
    if (!m_outBlocked) limit = std::min(limit, kWriteBatch);
    if (m_ctsUp) limit = std::min(limit, kSendHighWater);
    std::size_t room = limit > m_out.Size() + 1 ? limit - m_out.Size() - 1 : 0;
    std::uint8_t* at = m_out.Tail(room);
    SetPutArea(at, room, m_e.telnet && !m_staged ? telnet::kIac : -1);
  }
  class OutputTouched {
   public:
    explicit OutputTouched(FdLine& line) : m_line(line) { m_line.FoldPutArea(); }
    ~OutputTouched() { m_line.ArmPutArea(); }
    OutputTouched(const OutputTouched&) = delete;
    OutputTouched& operator=(const OutputTouched&) = delete;

   private:
    FdLine& m_line;
  };

  void Connected() {
    if (m_charset == LineCharset::Auto) {
      m_choosing = true;
      m_chooseUntil = MonotonicMicros() + kCharsetAnswerMicros;
    }
    if (!m_e.telnet) return;
    std::string offers;
    m_codec.Start(offers);
    PushWire(offers);
  }

  // ---- the character set's stage ----

  // Bytes of the line's own (telnet's) straight to the wire.
  void PushWire(const std::string& bytes) {
    ByteRing& to = m_staged ? m_wire : m_out;
    if (bytes.size() <= to.Free()) to.Push(bytes);
  }
  bool OutputWaiting() const { return !m_out.Empty() || !m_wire.Empty(); }

  // Ends the question once the client has answered both, or its time is
  // up; what came from the caller meanwhile goes on in the set chosen.
  void Choose(std::uint64_t now) {
    if (!m_choosing) return;
    const bool answered = m_codec.CharsetSettled() && m_codec.TerminalTypeSettled();
    if (!answered && now < m_chooseUntil) return;
    CallerTerminalAnswer a;
    a.terminalType = m_codec.TerminalType();
    a.charset = m_codec.Charset();
    a.charsetRefused = m_codec.CharsetRefused();
    a.timedOut = !answered;
    m_charset = ChooseCharset(a);
    m_report = CharsetReport(a);
    m_choosing = false;
    std::string held;
    held.swap(m_heldIn);
    Arrived(reinterpret_cast<const std::uint8_t*>(held.data()), held.size());
    Changed();
  }

  void WaitForAnswer(std::uint64_t until) {
    const std::uint64_t now = MonotonicMicros();
    if (now >= until) return;
    pollfd p{m_e.readFd, POLLIN, 0};
    if (poll(&p, 1, static_cast<int>((until - now + 999) / 1000)) > 0) ReadHost();
  }

  // The caller's data, past telnet, into the receive buffer in the kit's
  // bytes.
  void Arrived(const std::uint8_t* bytes, std::size_t n) {
    if (n == 0) return;
    if (m_choosing) {
      const std::size_t room = kReceiveBuffer - 1;
      m_heldIn.append(reinterpret_cast<const char*>(bytes),
                      std::min(n, room - std::min(room, m_heldIn.size())));
      return;
    }
    if (m_charset == LineCharset::Utf8) {
      m_scratch.clear();
      m_reader.Read(bytes, n, m_scratch);
      for (std::size_t i = 0; i < m_scratch.size() && m_in.Free() > 0; ++i)
        m_in.Push(static_cast<std::uint8_t>(m_scratch[i]));
    } else {
      for (std::size_t i = 0; i < n; ++i) m_in.Push(bytes[i]);
    }
    Changed();
  }

  // The kit's pending bytes in their wire form, as far as the wire buffer
  // has room for the most they could become.
  void Stage() {
    while (!m_out.Empty() && m_wire.Free() >= Utf8Writer::kMostPerByte) {
      iovec runs[2];
      m_out.Runs(runs);
      const std::size_t n = std::min(runs[0].iov_len, m_wire.Free() / Utf8Writer::kMostPerByte);
      const auto* bytes = static_cast<const std::uint8_t*>(runs[0].iov_base);
      m_scratch.clear();
      if (m_charset == LineCharset::Utf8) {
        m_writer.Write(bytes, n, m_scratch);
      } else {
        for (std::size_t i = 0; i < n; ++i) {
          m_scratch += static_cast<char>(bytes[i]);
          if (m_e.telnet && bytes[i] == telnet::kIac) m_scratch += static_cast<char>(bytes[i]);
        }
      }
      m_wire.Push(m_scratch);
      m_out.Drop(n);
    }
  }

  void Accept() {
    const int fd = accept4(m_e.listenFd, nullptr, nullptr, SOCK_NONBLOCK | SOCK_CLOEXEC);
    if (fd < 0) return;
    const int one = 1;
    // Output is batched here already; Nagle's wait would only delay echoes.
    setsockopt(fd, IPPROTO_TCP, TCP_NODELAY, &one, sizeof one);
    close(m_e.listenFd);
    m_e.listenFd = -1;
    m_e.readFd = m_e.writeFd = fd;
    m_phase = Phase::Connected;
    Changed();
    Connected();
    ReadIfGone();
  }

  void ReadHost() {
    std::uint8_t chunk[kReadChunk];
    for (int i = 0; i < kReadsPerPump; ++i) {
      // A character cut short by the last read becomes a '?' before the
      // next byte: UTF-8 may give one byte more than it reads.
      const std::size_t slack = m_staged ? 1 : 0;
      const std::size_t free = m_in.Free() > slack ? m_in.Free() - slack : 0;
      const std::size_t room = std::min(free, sizeof chunk);
      if (room == 0) return;
      const ssize_t n = read(m_e.readFd, chunk, room);
      ++m_counts.reads;
      // Read on to EAGAIN: a peer's last bytes and its end of file often
      // come together, and the hang-up should count at this pump.
      if (n > 0) {
        Deliver(chunk, static_cast<std::size_t>(n));
        continue;
      }
      if (n < 0 && errno == EINTR) continue;
      if (n < 0 && (errno == EAGAIN || errno == EWOULDBLOCK)) return;
      Lose();  // end of file; EIO from a pty whose other side closed; a reset
      return;
    }
  }

  void Deliver(const std::uint8_t* bytes, std::size_t n) {
    if (!m_e.telnet) {
      if (m_staged) {
        Arrived(bytes, n);
        return;
      }
      for (std::size_t i = 0; i < n; ++i) m_in.Push(bytes[i]);
    } else {
      m_data.clear();
      m_answers.clear();
      m_codec.Decode({reinterpret_cast<const char*>(bytes), n}, m_data, m_answers);
      // Answers are a few bytes each; a client that floods requests while
      // not reading loses the ones that find no room.
      PushWire(m_answers);
      if (m_staged) {
        Arrived(reinterpret_cast<const std::uint8_t*>(m_data.data()), m_data.size());
        return;
      }
      m_in.Push(m_data);
      if (m_data.empty()) return;
    }
    Changed();
  }

  // A caller who has gone before the line was bound (or accepted) is
  // known at once, not at the first pump: what they sent last is read and
  // their end with it, so the port's opening finds no carrier and ends the
  // door as that test does, before anything is shown to nobody.
  void ReadIfGone() {
    pollfd p{m_e.readFd, POLLRDHUP, 0};
    if (poll(&p, 1, 0) > 0 && (p.revents & (POLLHUP | POLLERR | POLLRDHUP)) != 0) ReadHost();
  }

  // While reading is paused (or there is no room to read into) a peer
  // that goes away is seen from the descriptor's state alone.
  void CheckHangUp() {
    pollfd p{m_e.readFd, POLLRDHUP, 0};
    if (poll(&p, 1, 0) > 0 && (p.revents & (POLLHUP | POLLERR | POLLRDHUP)) != 0) Lose();
  }

  void WriteHost() {
    for (;;) {
      if (m_staged && !m_choosing) Stage();
      if (!WriteRing(m_staged ? m_wire : m_out)) return;
      if (!m_staged || m_choosing || m_out.Empty()) break;
    }
    m_outBlocked = false;
    m_pendingSeen = false;
    if (!m_ctsUp && m_out.Size() <= kSendLowWater) {
      m_ctsUp = true;
      Changed();
    }
  }

  // False when the host took less than all of it, or the line is lost.
  bool WriteRing(ByteRing& ring) {
    while (!ring.Empty()) {
      iovec runs[2];
      const int count = ring.Runs(runs);
      ssize_t n;
      if (m_e.kind == EndpointKind::Socket) {
        msghdr msg{};
        msg.msg_iov = runs;
        msg.msg_iovlen = static_cast<std::size_t>(count);
        n = sendmsg(m_e.writeFd, &msg, MSG_NOSIGNAL);
      } else {
        n = WriteWithoutSigpipe(m_e.writeFd, runs, count);
      }
      ++m_counts.writes;
      if (n > 0) {
        ring.Drop(static_cast<std::size_t>(n));
        m_wroteSinceCtsDrop = true;
        continue;
      }
      if (n < 0 && errno == EINTR) continue;
      if (n < 0 && (errno == EAGAIN || errno == EWOULDBLOCK)) {
        m_outBlocked = true;
        return false;
      }
      Lose();
      return false;
    }
    return true;
  }

  void Lose() {
    m_phase = Phase::Lost;
    m_choosing = false;
    m_out.Clear();
    m_wire.Clear();
    m_outBlocked = false;
    m_pendingSeen = false;
    m_ctsUp = true;
    Changed();
  }

  void HangUp();
  void Release();
  void PollModemLines(std::uint64_t now);
  void SetPin(int pin, bool on) { ioctl(m_e.readFd, on ? TIOCMBIS : TIOCMBIC, &pin); }

  Endpoint m_e;
  telnet::Codec m_codec;
  Phase m_phase = Phase::Connected;
  ByteRing m_in{kReceiveBuffer};
  ByteRing m_out{kSendBuffer};
  std::string m_data, m_answers;  // scratch for the telnet decoder
  LineCharset m_charset;          // Auto until the caller has answered
  bool m_staged;                  // the kit's bytes reach the wire through m_wire
  ByteRing m_wire;
  Utf8Writer m_writer;
  Utf8Reader m_reader;
  bool m_choosing = false;  // ",auto": the caller's client is being asked
  std::uint64_t m_chooseUntil = 0;
  std::string m_heldIn;  // the caller's bytes meanwhile
  std::string m_scratch;
  std::string m_report;
  bool m_outBlocked = false;  // the host refused the last write
  bool m_ctsUp = true;
  std::uint64_t m_ctsDroppedAt = 0;
  bool m_wroteSinceCtsDrop = false;  // bytes left for the host since CTS dropped
  bool m_dtr = false, m_rts = false;
  bool m_rtsRaised = false;
  bool m_dcd = true, m_ctsPin = true, m_dsr = true, m_ri = false;
  std::uint64_t m_lastPump = 0;
  std::uint64_t m_nextModemPoll = 0;
  bool m_pendingSeen = false;        // a pump has found the pending output
  std::uint64_t m_pendingSince = 0;  // ... at this time
  LineCounts m_counts;
  std::uint16_t m_appliedDivisor = 0;
  std::uint8_t m_appliedFormat = 0;
};

// ---- speeds and formats ----

struct Speed {
  speed_t code;
  std::uint32_t bps;
};
constexpr Speed kSpeeds[] = {
    {B50, 50},       {B75, 75},         {B110, 110},   {B134, 134},     {B150, 150},
    {B200, 200},     {B300, 300},       {B600, 600},   {B1200, 1200},   {B1800, 1800},
    {B2400, 2400},   {B4800, 4800},     {B9600, 9600}, {B19200, 19200}, {B38400, 38400},
    {B57600, 57600}, {B115200, 115200},
};
// The UART's clock over 16: divisor 1 is 115200 bits per second.
constexpr std::uint32_t kDivisorClock = 115200;

// Line control: word length in bits 1-0, two stop bits, parity on, even,
// stick (mark or space).
constexpr std::uint8_t kLcrWordMask = 0x03;
constexpr std::uint8_t kLcrTwoStop = 0x04;
constexpr std::uint8_t kLcrParity = 0x08;
constexpr std::uint8_t kLcrEven = 0x10;
constexpr std::uint8_t kLcrStick = 0x20;
constexpr tcflag_t kWordSizes[4] = {CS5, CS6, CS7, CS8};

// The host's speed nearest a divisor's; a tie goes to the faster, which
// never holds bytes back.
speed_t NearestSpeed(std::uint16_t divisor) {
  const std::uint32_t bps = kDivisorClock / divisor;
  const Speed* best = &kSpeeds[0];
  for (const Speed& s : kSpeeds) {
    const auto off = [bps](const Speed& x) { return x.bps > bps ? x.bps - bps : bps - x.bps; };
    if (off(s) <= off(*best)) best = &s;
  }
  return best->code;
}

void FdLine::SetLineSettings(std::uint16_t divisor, std::uint8_t lineControl) {
  // Divisor 0 is a latch never written (the chip at power-on): the port
  // stays as the host has it.
  if (!m_e.takesSpeed || divisor == 0 || m_phase == Phase::HungUp) return;
  if (divisor == m_appliedDivisor && lineControl == m_appliedFormat) return;
  m_appliedDivisor = divisor;
  m_appliedFormat = lineControl;
  termios t{};
  if (tcgetattr(m_e.readFd, &t) != 0) return;
  t.c_cflag &= ~static_cast<tcflag_t>(CSIZE | CSTOPB | PARENB | PARODD | CMSPAR);
  t.c_cflag |= kWordSizes[lineControl & kLcrWordMask];
  if (lineControl & kLcrTwoStop) t.c_cflag |= CSTOPB;
  if (lineControl & kLcrParity) {
    t.c_cflag |= PARENB;
    // With stick parity, odd means mark and even space.
    if (!(lineControl & kLcrEven)) t.c_cflag |= PARODD;
    if (lineControl & kLcrStick) t.c_cflag |= CMSPAR;
  }
  const speed_t speed = NearestSpeed(divisor);
  cfsetispeed(&t, speed);
  cfsetospeed(&t, speed);
  tcsetattr(m_e.readFd, TCSANOW, &t);
}

bool FdLine::HostLineSettings(std::uint16_t& divisor, std::uint8_t& lineControl) const {
  termios t{};
  if (!m_e.takesSpeed || tcgetattr(m_e.readFd, &t) != 0) return false;
  const speed_t code = cfgetospeed(&t);
  divisor = 0;
  for (const Speed& s : kSpeeds)
    if (s.code == code) divisor = static_cast<std::uint16_t>(kDivisorClock / s.bps);
  if (divisor == 0) return false;
  lineControl = 0;
  for (std::uint8_t i = 0; i < 4; ++i)
    if ((t.c_cflag & CSIZE) == kWordSizes[i]) lineControl = i;
  if (t.c_cflag & CSTOPB) lineControl |= kLcrTwoStop;
  if (t.c_cflag & PARENB) {
    lineControl |= kLcrParity;
    if (!(t.c_cflag & PARODD)) lineControl |= kLcrEven;
    if (t.c_cflag & CMSPAR) lineControl |= kLcrStick;
  }
  return true;
}

// ---- modem lines, hang-up and the end ----

void FdLine::PollModemLines(std::uint64_t now) {
  m_nextModemPoll = now + kModemPollMicros;
  int bits = 0;
  if (ioctl(m_e.readFd, TIOCMGET, &bits) != 0) return;
  const bool dcd = (bits & TIOCM_CAR) != 0, cts = (bits & TIOCM_CTS) != 0;
  const bool dsr = (bits & TIOCM_DSR) != 0, ri = (bits & TIOCM_RNG) != 0;
  if (dcd != m_dcd || cts != m_ctsPin || dsr != m_dsr || ri != m_ri) Changed();
  m_dcd = dcd;
  m_ctsPin = cts;
  m_dsr = dsr;
  m_ri = ri;
}

void CloseFd(int& fd) {
  if (fd >= 0) close(fd);
  fd = -1;
}

void FdLine::HangUp() {
  if (m_phase == Phase::Connected) Drain(kHangUpDrainMicros);
  m_out.Clear();
  m_wire.Clear();
  m_pendingSeen = false;
  const bool stdioPair = m_e.readFd != m_e.writeFd;
  switch (m_e.kind) {
    case EndpointKind::Socket:
      // Shut, not only closed: the BBS's copy of the socket drops the
      // caller too.
      shutdown(m_e.readFd, SHUT_RDWR);
      if (stdioPair) shutdown(m_e.writeFd, SHUT_RDWR);
      break;
    case EndpointKind::Terminal: {
      const int dtr = TIOCM_DTR;
      // A terminal without modem lines (a pseudo-terminal's slave) has no
      // way to hang up but to let go of it, and only the door's own may be.
      if (ioctl(m_e.readFd, TIOCMBIC, &dtr) != 0 && m_e.owned) CloseFd(m_e.readFd);
      break;
    }
    case EndpointKind::PtyMaster:
      AwaitSlaveRead(m_e.slavePath, kHangUpDrainMicros);
      CloseFd(m_e.readFd);
      break;
    case EndpointKind::Pipe: {
      // The line's descriptors stay taken, by /dev/null, until the end,
      // so nothing opened later lands on them.
      const int null = open("/dev/null", O_RDWR | O_CLOEXEC);
      if (null >= 0) {
        dup2(null, m_e.readFd);
        dup2(null, m_e.writeFd);
        close(null);
      }
      break;
    }
  }
  if (!stdioPair && m_e.readFd < 0) m_e.writeFd = -1;
  m_phase = Phase::HungUp;
  Changed();
}

void FdLine::Release() {
  CloseFd(m_e.listenFd);
  if (!m_e.link.empty()) unlink(m_e.link.c_str());
  if (m_e.owned) {
    // The door's own device keeps DTR up as it closes: the caller stays
    // on the line for the BBS.
    if (m_e.kind == EndpointKind::Terminal && m_e.readFd >= 0) {
      termios t{};
      if (tcgetattr(m_e.readFd, &t) == 0) {
        t.c_cflag &= ~static_cast<tcflag_t>(HUPCL);
        tcsetattr(m_e.readFd, TCSANOW, &t);
      }
    }
    if (m_e.writeFd != m_e.readFd) CloseFd(m_e.writeFd);
    CloseFd(m_e.readFd);
    return;
  }
  // The BBS's descriptors go back as they came, the write side last (it
  // may share its file description with the read side).
  for (int i = 1; i >= 0; --i) {
    const SavedDescriptor& s = m_e.saved[i];
    if (s.fd < 0) continue;
    if (s.haveTermios) tcsetattr(s.fd, TCSANOW, &s.settings);
    fcntl(s.fd, F_SETFL, s.flags);
  }
  if (m_e.closeSaved)
    for (SavedDescriptor& s : m_e.saved) CloseFd(s.fd);
}

}  // namespace

void MakeRaw(termios& t, bool full) {
  t.c_iflag &= ~static_cast<tcflag_t>(IGNBRK | BRKINT | PARMRK | ISTRIP | INLCR | IGNCR | ICRNL |
                                      IXON | IXOFF | IXANY | IMAXBEL);
  t.c_oflag &= ~static_cast<tcflag_t>(OPOST);
  t.c_lflag &= ~static_cast<tcflag_t>(ECHO | ECHONL | ICANON | ISIG | IEXTEN);
  t.c_cc[VMIN] = 1;
  t.c_cc[VTIME] = 0;
  if (full) {
    t.c_cflag &= ~static_cast<tcflag_t>(CSIZE | PARENB | CSTOPB | CRTSCTS | HUPCL);
    t.c_cflag |= CS8 | CREAD | CLOCAL;
  }
}

std::unique_ptr<Line> MakeFdLine(Endpoint endpoint) {
  return std::make_unique<FdLine>(std::move(endpoint));
}

std::uint64_t MonotonicMicros() {
  timespec ts{};
  clock_gettime(CLOCK_MONOTONIC, &ts);
  return static_cast<std::uint64_t>(ts.tv_sec) * 1000000u +
         static_cast<std::uint64_t>(ts.tv_nsec) / 1000u;
}

}  // namespace host
