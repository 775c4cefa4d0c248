// The runtime's DOS calls: typed wrappers over interrupt 21h, and the
// command line and environment as the program's PSP holds them.
#include "platform/dos.h"

#include <algorithm>
#include <cstring>
#include <vector>

#include "platform/intr.h"
#include "platform/pc/machine.h"

namespace {

// Names and data cross into DOS through the runtime's transfer area in the
// program's own memory, above its PSP, as a protected or high-level
// runtime does with its transfer buffer.
constexpr std::uint16_t kTransferSegment = 0x2000;
constexpr std::uint16_t kNameOffset = 0x0000;
constexpr std::uint16_t kDtaOffset = 0x0100;
constexpr std::uint16_t kDataOffset = 0x0200;
constexpr std::uint16_t kDataRoom = 0xFE00;
constexpr std::size_t kMaxName = 127;

// PSP: the environment's segment, the command tail.
constexpr std::uint16_t kPspEnvironment = 0x2C;
constexpr std::uint16_t kPspTail = 0x80;
constexpr std::uint32_t kTailRoom = 127;
// Environment entries are read up to this many bytes: a block without its
// closing empty string does not run on through memory.
constexpr std::uint32_t kEnvironmentRoom = 0x8000;

std::uint32_t Transfer(std::uint16_t off) { return Machine::Linear(kTransferSegment, off); }

void PutName(Machine& m, std::string_view name, Registers& r) {
  const std::size_t n = name.size() < kMaxName ? name.size() : kMaxName;
  for (std::size_t i = 0; i < n; ++i)
    m.WriteB(Transfer(static_cast<std::uint16_t>(kNameOffset + i)),
             static_cast<std::uint8_t>(name[i]));
  m.WriteB(Transfer(static_cast<std::uint16_t>(kNameOffset + n)), 0);
  r.ds = kTransferSegment;
  r.dx = kNameOffset;
}

// A zero-terminated text DOS left in memory, at most `room` bytes of it.
template <typename Text>
void GetAsciiz(Machine& m, std::uint32_t at, std::size_t room, Text& text) {
  text.Clear();
  for (std::uint32_t i = 0; i < room; ++i) {
    const std::uint8_t c = m.ReadB(at + i);
    if (c == 0) break;
    text += static_cast<char>(c);
  }
}

std::uint16_t Result(const Registers& r) { return (r.flags & kCarryFlag) ? r.ax : 0; }

// Function 1Ah: the DTA at a linear address of the first megabyte.
void SetDta(std::uint32_t linear) {
  Registers r;
  r.ax = 0x1A00;
  r.ds = static_cast<std::uint16_t>(linear >> 4);
  r.dx = static_cast<std::uint16_t>(linear & 0x0F);
  Intr(0x21, r);
}

// Function 2Fh.
std::uint32_t GetDta() {
  Registers r;
  r.ax = 0x2F00;
  Intr(0x21, r);
  return Machine::Linear(r.es, r.bx);
}

// Functions 3Fh and 40h through the transfer area, a chunk at a time,
// until the count is done or DOS moves less than a chunk: toDos fills the
// area before a write, fromDos empties it after a read.
constexpr std::uint8_t kReadHandle = 0x3F;
constexpr std::uint8_t kWriteHandle = 0x40;

template <typename ToDos, typename FromDos>
std::uint16_t TransferChunks(std::uint8_t function, std::uint16_t handle, std::uint16_t count,
                             std::uint16_t& done, ToDos toDos, FromDos fromDos) {
  done = 0;
  while (done < count) {
    const std::uint16_t chunk =
        static_cast<std::uint16_t>(count - done < kDataRoom ? count - done : kDataRoom);
    toDos(done, chunk);
    Registers r;
    r.ax = static_cast<std::uint16_t>(function << 8);
    r.bx = handle;
    r.cx = chunk;
    r.ds = kTransferSegment;
    r.dx = kDataOffset;
    Intr(0x21, r);
    if (r.flags & kCarryFlag) return r.ax;
    fromDos(done, r.ax);
    done = static_cast<std::uint16_t>(done + r.ax);
    if (r.ax < chunk) break;
  }
  return 0;
}

}  // namespace

std::uint16_t DosOpen(std::string_view name, std::uint8_t mode, std::uint16_t& handle) {
  Machine& m = Pc();
  Registers r;
  PutName(m, name, r);
  r.ax = static_cast<std::uint16_t>(0x3D00 | mode);
  Intr(0x21, r);
  if (r.flags & kCarryFlag) return r.ax;
  handle = r.ax;
  return 0;
}

std::uint16_t DosCreate(std::string_view name, std::uint8_t attr, std::uint16_t& handle) {
  Registers r;
  PutName(Pc(), name, r);
  r.ax = 0x3C00;
  r.cx = attr;
  Intr(0x21, r);
  if (r.flags & kCarryFlag) return r.ax;
  handle = r.ax;
  return 0;
}

std::uint16_t DosCreateUnique(std::string_view dir, std::uint8_t attr, std::uint16_t& handle,
                              String255& fullName) {
  Machine& m = Pc();
  Registers r;
  PutName(m, dir, r);
  r.ax = 0x5A00;
  r.cx = attr;
  Intr(0x21, r);
  if (r.flags & kCarryFlag) return r.ax;
  handle = r.ax;
  GetAsciiz(m, Transfer(kNameOffset), kMaxName, fullName);
  return 0;
}

std::uint16_t DosDelete(std::string_view name) {
  Registers r;
  PutName(Pc(), name, r);
  r.ax = 0x4100;
  Intr(0x21, r);
  return Result(r);
}

std::uint16_t DosHandleIsRemote(std::uint16_t handle, bool& remote) {
  Registers r;
  r.ax = 0x440A;
  r.bx = handle;
  Intr(0x21, r);
  if (r.flags & kCarryFlag) return r.ax;
  remote = (r.dx & 0x8000) != 0;
  return 0;
}

std::uint16_t DosClose(std::uint16_t handle) {
  Registers r;
  r.ax = 0x3E00;
  r.bx = handle;
  Intr(0x21, r);
  return Result(r);
}

std::uint16_t DosRead(std::uint16_t handle, void* buffer, std::uint16_t count, std::uint16_t& got) {
  std::uint8_t* const area = Pc().Memory() + Transfer(kDataOffset);
  auto* out = static_cast<std::uint8_t*>(buffer);
  return TransferChunks(
      kReadHandle, handle, count, got, [](std::uint16_t, std::uint16_t) {},
      [&](std::uint16_t at, std::uint16_t n) { std::memcpy(out + at, area, n); });
}

std::uint16_t DosWrite(std::uint16_t handle, const void* buffer, std::uint16_t count,
                       std::uint16_t& put) {
  std::uint8_t* const area = Pc().Memory() + Transfer(kDataOffset);
  const auto* in = static_cast<const std::uint8_t*>(buffer);
  return TransferChunks(
      kWriteHandle, handle, count, put,
      [&](std::uint16_t at, std::uint16_t n) { std::memcpy(area, in + at, n); },
      [](std::uint16_t, std::uint16_t) {});
}

std::uint16_t DosSeek(std::uint16_t handle, std::int32_t offset, std::uint8_t whence,
                      std::uint32_t& position) {
  Registers r;
  r.ax = static_cast<std::uint16_t>(0x4200 | whence);
  r.bx = handle;
  r.cx = static_cast<std::uint16_t>(static_cast<std::uint32_t>(offset) >> 16);
  r.dx = static_cast<std::uint16_t>(offset);
  Intr(0x21, r);
  if (r.flags & kCarryFlag) return r.ax;
  position = (static_cast<std::uint32_t>(r.dx) << 16) | r.ax;
  return 0;
}

// The search runs on a DTA of the runtime's own; the program's comes back.
std::uint16_t DosFindFirst(std::string_view spec, std::uint8_t attr, SearchRec& found) {
  Machine& m = Pc();
  const std::uint32_t savedDta = GetDta();
  SetDta(Transfer(kDtaOffset));
  Registers r;
  PutName(m, spec, r);
  r.ax = 0x4E00;
  r.cx = attr;
  Intr(0x21, r);
  const std::uint16_t err = Result(r);
  if (!err) {
    const std::uint32_t dta = Transfer(kDtaOffset);
    found.attr = m.ReadB(dta + 0x15);
    found.time = m.ReadW(dta + 0x16);
    found.date = m.ReadW(dta + 0x18);
    found.size = m.ReadD(dta + 0x1A);
    GetAsciiz(m, dta + 0x1E, 13, found.name);
  }
  SetDta(savedDta);
  return err;
}

std::uint8_t DosGetDrive() {
  Registers r;
  r.ax = 0x1900;
  Intr(0x21, r);
  return r.Al();
}

std::uint16_t DosGetCurDir(std::uint8_t drive, String255& dir) {
  Machine& m = Pc();
  Registers r;
  r.ax = 0x4700;
  r.SetDl(drive);
  r.ds = kTransferSegment;
  r.si = kNameOffset;
  Intr(0x21, r);
  if (r.flags & kCarryFlag) return r.ax;
  GetAsciiz(m, Transfer(kNameOffset), kMaxName, dir);
  return 0;
}

std::uint16_t DosChDir(std::string_view dir) {
  Registers r;
  PutName(Pc(), dir, r);
  r.ax = 0x3B00;
  Intr(0x21, r);
  return Result(r);
}

std::uint16_t DosGetAttr(std::string_view name, std::uint8_t& attr) {
  Registers r;
  PutName(Pc(), name, r);
  r.ax = 0x4300;
  Intr(0x21, r);
  if (r.flags & kCarryFlag) return r.ax;
  attr = static_cast<std::uint8_t>(r.cx);
  return 0;
}

DosDate DosGetDate() {
  Registers r;
  r.ax = 0x2A00;
  Intr(0x21, r);
  return {r.cx, r.Dh(), r.Dl(), r.Al()};
}

DosTime DosGetTime() {
  Registers r;
  r.ax = 0x2C00;
  Intr(0x21, r);
  return {r.Ch(), r.Cl(), r.Dh(), r.Dl()};
}

namespace {

// Function 62h.
std::uint32_t Psp() {
  Registers r;
  r.ax = 0x6200;
  Intr(0x21, r);
  return Machine::Linear(r.bx, 0);
}

// The runtime's command-line parser: parameters are runs of characters
// above blank in the PSP's command tail.
std::vector<std::string> SplitTail() {
  Machine& m = Pc();
  const std::uint32_t psp = Psp();
  const std::uint8_t len = m.ReadB(psp + kPspTail);
  std::vector<std::string> params;
  std::string cur;
  for (std::uint32_t i = 0; i < len && i < kTailRoom; ++i) {
    const std::uint8_t c = m.ReadB(psp + kPspTail + 1 + i);
    if (c <= ' ') {
      if (!cur.empty()) params.push_back(cur);
      cur.clear();
    } else {
      cur += static_cast<char>(c);
    }
  }
  if (!cur.empty()) params.push_back(cur);
  return params;
}

// The environment block, walked in place as DOS leaves it: NAME=value
// strings, an empty one, a word count and the program's own path. Each
// lookup reads only the string it wants, since the kit asks for the
// strings one index at a time.
class EnvironmentBlock {
 public:
  EnvironmentBlock() : m_machine(Pc()) {
    m_at = Machine::Linear(m_machine.ReadW(Psp() + kPspEnvironment), 0);
    m_end = m_at + kEnvironmentRoom;
  }
  bool AtEntry() const { return m_at < m_end && m_machine.ReadB(m_at) != 0; }
  void Skip() { m_at = StringEnd() + 1; }
  std::string Text() const {
    const std::uint32_t end = StringEnd();
    std::string s;
    s.reserve(end - m_at);
    for (std::uint32_t at = m_at; at < end; ++at) s += static_cast<char>(m_machine.ReadB(at));
    return s;
  }
  // Past the entries, the empty one and the count, to the program's path.
  bool ToProgramPath() {
    while (AtEntry()) Skip();
    m_at += 1 + 2;
    return m_at < m_end;
  }

 private:
  // Where the string at the walk's place ends: its NUL, or the block's
  // end. The kit walks every entry before the one it asks for, so the NUL
  // is searched for in memory at once; past the top of memory the
  // addresses wrap as the bus's do.
  std::uint32_t StringEnd() const {
    std::uint32_t at = m_at;
    const std::uint32_t inMemory = std::min(m_end, Machine::kMemorySize);
    if (at < inMemory) {
      const std::uint8_t* from = m_machine.Memory() + at;
      const void* nul = std::memchr(from, 0, inMemory - at);
      if (nul != nullptr)
        return at + static_cast<std::uint32_t>(static_cast<const std::uint8_t*>(nul) - from);
      at = inMemory;
    }
    while (at < m_end && m_machine.ReadB(at) != 0) ++at;
    return at;
  }

  Machine& m_machine;
  std::uint32_t m_at;
  std::uint32_t m_end;
};

}  // namespace

int ParamCount() { return static_cast<int>(SplitTail().size()); }

String255 ParamStr(int index) {
  if (index == 0) {
    EnvironmentBlock env;
    return env.ToProgramPath() ? String255(env.Text()) : String255();
  }
  const std::vector<std::string> p = SplitTail();
  if (index < 1 || index > static_cast<int>(p.size())) return String255();
  return String255(p[static_cast<std::size_t>(index - 1)]);
}

int EnvCount() {
  int n = 0;
  for (EnvironmentBlock env; env.AtEntry(); env.Skip()) ++n;
  return n;
}

String255 EnvStr(int index) {
  if (index < 1) return String255();
  EnvironmentBlock env;
  for (int i = 1; i < index && env.AtEntry(); ++i) env.Skip();
  return env.AtEntry() ? String255(env.Text()) : String255();
}
