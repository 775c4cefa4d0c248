// DOS services (21h) over the host's files, and the typed calls the kit
// makes through them. Names and buffers pass through the machine's memory.
#include "platform/dos.h"

#include <cstring>

#include "platform/machine.h"
#include "platform/pc/models.h"

namespace {

constexpr std::uint16_t kFirstFileHandle = 5;  // 0-4: the standard devices

std::string ReadAsciiz(Machine& m, std::uint16_t seg, std::uint16_t off) {
  std::string s;
  for (std::uint16_t i = 0; i < 128; ++i) {
    const std::uint8_t c = m.ReadB(Machine::Linear(seg, static_cast<std::uint16_t>(off + i)));
    if (c == 0) break;
    s += static_cast<char>(c);
  }
  return s;
}

void Fail(Registers& r, std::uint16_t error) {
  r.ax = error;
  r.flags |= kCarryFlag;
}
void Ok(Registers& r) { r.flags &= static_cast<std::uint16_t>(~kCarryFlag); }

int HostFd(Machine& m, std::uint16_t handle) {
  std::vector<int>& h = m.Handles();
  if (handle >= h.size()) return -1;
  return h[handle];
}

void OpenFile(Machine& m, Registers& r) {
  const std::string name = ReadAsciiz(m, r.ds, r.dx);
  const host::Resolved where = host::ResolveDosName(name, m.Drives());
  if (where.error) return Fail(r, where.error);
  std::vector<int>& h = m.Handles();
  std::uint16_t handle = kFirstFileHandle;
  while (handle < h.size() && h[handle] >= 0) ++handle;
  if (handle >= h.size()) return Fail(r, dos::kTooManyOpenFiles);
  int fd = -1;
  const std::uint16_t err = host::OpenShared(where.path, r.Al(), fd);
  if (err) return Fail(r, err);
  h[handle] = fd;
  r.ax = handle;
  Ok(r);
}

void CloseHandle(Machine& m, Registers& r) {
  const int fd = HostFd(m, r.bx);
  if (fd < 0) return Fail(r, dos::kInvalidHandle);
  m.Handles()[r.bx] = -1;
  const std::uint16_t err = host::CloseFile(fd);
  if (err) return Fail(r, err);
  Ok(r);
}

// Functions 3Fh and 40h: CX bytes between the handle and DS:DX.
template <typename HostTransfer>
void TransferHandle(Machine& m, Registers& r, HostTransfer transfer) {
  const int fd = HostFd(m, r.bx);
  if (fd < 0) return Fail(r, dos::kInvalidHandle);
  const std::uint32_t at = Machine::Linear(r.ds, r.dx);
  std::uint16_t count = r.cx;
  if (at + count > Machine::kMemorySize) count = static_cast<std::uint16_t>(Machine::kMemorySize - at);
  std::uint16_t done = 0;
  const std::uint16_t err = transfer(fd, m.Memory() + at, count, done);
  if (err) return Fail(r, err);
  r.ax = done;
  Ok(r);
}

void ReadHandle(Machine& m, Registers& r) {
  TransferHandle(m, r, [](int fd, std::uint8_t* p, std::uint16_t n, std::uint16_t& done) {
    return host::ReadFile(fd, p, n, done);
  });
}

void WriteHandle(Machine& m, Registers& r) {
  TransferHandle(m, r, [](int fd, std::uint8_t* p, std::uint16_t n, std::uint16_t& done) {
    return host::WriteFile(fd, p, n, done);
  });
}

void SeekHandle(Machine& m, Registers& r) {
  const int fd = HostFd(m, r.bx);
  if (fd < 0) return Fail(r, dos::kInvalidHandle);
  if (r.Al() > 2) return Fail(r, 1);
  const std::int32_t offset = static_cast<std::int32_t>((static_cast<std::uint32_t>(r.cx) << 16) | r.dx);
  std::uint32_t pos = 0;
  const std::uint16_t err = host::SeekFile(fd, r.Al() == 0 ? static_cast<std::uint32_t>(offset) : offset, r.Al(), pos);
  if (err) return Fail(r, err);
  r.ax = static_cast<std::uint16_t>(pos);
  r.dx = static_cast<std::uint16_t>(pos >> 16);
  Ok(r);
}

// Find first: the DTA gets DOS's layout (attribute at 15h, time 16h,
// date 18h, size 1Ah, name 1Eh).
void FindFirstFile(Machine& m, Registers& r) {
  const std::string spec = ReadAsciiz(m, r.ds, r.dx);
  host::FoundFile f;
  const std::uint16_t err = host::FindFirst(spec, static_cast<std::uint8_t>(r.cx), m.Drives(), f);
  if (err) return Fail(r, err);
  const std::uint32_t dta = m.DtaAddress();
  for (int i = 0; i < 0x15; ++i) m.WriteB(dta + i, 0);
  m.WriteB(dta + 0x15, f.attr);
  m.WriteW(dta + 0x16, f.time);
  m.WriteW(dta + 0x18, f.date);
  m.WriteD(dta + 0x1A, f.size);
  std::size_t i = 0;
  for (; i < f.name.size() && i < 12; ++i) m.WriteB(dta + 0x1E + static_cast<std::uint32_t>(i), static_cast<std::uint8_t>(f.name[i]));
  m.WriteB(dta + 0x1E + static_cast<std::uint32_t>(i), 0);
  Ok(r);
}

}  // namespace

void DosServices(Machine& m, Registers& r) {
  switch (r.Ah()) {
    case 0x1A: m.DtaAddress() = Machine::Linear(r.ds, r.dx); return;
    case 0x2F:
      r.es = static_cast<std::uint16_t>(m.DtaAddress() >> 4);
      r.bx = static_cast<std::uint16_t>(m.DtaAddress() & 0x0F);
      return;
    case 0x2A: {
      const DateTime t = m.ClockSource().Now();
      r.cx = t.year;
      r.SetDh(t.month);
      r.SetDl(t.day);
      r.SetAl(t.weekday);
      return;
    }
    case 0x2C: {
      const DateTime t = m.ClockSource().Now();
      r.SetCh(t.hour);
      r.SetCl(t.minute);
      r.SetDh(t.second);
      r.SetDl(t.hundredths);
      return;
    }
    case 0x30: r.ax = 0x1606; return;  // DOS 6.22
    case 0x3D: return OpenFile(m, r);
    case 0x3E: return CloseHandle(m, r);
    case 0x3F: return ReadHandle(m, r);
    case 0x40: return WriteHandle(m, r);
    case 0x42: return SeekHandle(m, r);
    case 0x4E: return FindFirstFile(m, r);
    case 0x62: r.bx = m.PspSegment(); return;
    default: return Fail(r, 1);  // invalid function
  }
}

// ---- typed calls ----------------------------------------------------------

namespace {

// Names and data cross into DOS through the transfer area, as a protected
// or high-level runtime does with its transfer buffer.
constexpr std::uint16_t kNameOffset = 0x0000;
constexpr std::uint16_t kDtaOffset = 0x0100;
constexpr std::uint16_t kDataOffset = 0x0200;
constexpr std::uint16_t kDataRoom = 0xFE00;

void PutName(Machine& m, std::string_view name, Registers& r) {
  const std::uint16_t seg = m.TransferSegment();
  std::size_t n = name.size() < 127 ? name.size() : 127;
  for (std::size_t i = 0; i < n; ++i)
    m.WriteB(Machine::Linear(seg, static_cast<std::uint16_t>(kNameOffset + i)), static_cast<std::uint8_t>(name[i]));
  m.WriteB(Machine::Linear(seg, static_cast<std::uint16_t>(kNameOffset + n)), 0);
  r.ds = seg;
  r.dx = kNameOffset;
}

std::uint16_t Result(const Registers& r) { return (r.flags & kCarryFlag) ? r.ax : 0; }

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

std::uint16_t DosClose(std::uint16_t handle) {
  Registers r;
  r.ax = 0x3E00;
  r.bx = handle;
  Intr(0x21, r);
  return Result(r);
}

std::uint16_t DosRead(std::uint16_t handle, void* buffer, std::uint16_t count, std::uint16_t& got) {
  Machine& m = Pc();
  got = 0;
  auto* out = static_cast<std::uint8_t*>(buffer);
  while (got < count) {
    const std::uint16_t chunk = static_cast<std::uint16_t>(count - got < kDataRoom ? count - got : kDataRoom);
    Registers r;
    r.ax = 0x3F00;
    r.bx = handle;
    r.cx = chunk;
    r.ds = m.TransferSegment();
    r.dx = kDataOffset;
    Intr(0x21, r);
    if (r.flags & kCarryFlag) return r.ax;
    std::memcpy(out + got, m.Memory() + Machine::Linear(r.ds, kDataOffset), r.ax);
    got = static_cast<std::uint16_t>(got + r.ax);
    if (r.ax < chunk) break;
  }
  return 0;
}

std::uint16_t DosWrite(std::uint16_t handle, const void* buffer, std::uint16_t count, std::uint16_t& put) {
  Machine& m = Pc();
  put = 0;
  const auto* in = static_cast<const std::uint8_t*>(buffer);
  while (put < count) {
    const std::uint16_t chunk = static_cast<std::uint16_t>(count - put < kDataRoom ? count - put : kDataRoom);
    std::memcpy(m.Memory() + Machine::Linear(m.TransferSegment(), kDataOffset), in + put, chunk);
    Registers r;
    r.ax = 0x4000;
    r.bx = handle;
    r.cx = chunk;
    r.ds = m.TransferSegment();
    r.dx = kDataOffset;
    Intr(0x21, r);
    if (r.flags & kCarryFlag) return r.ax;
    put = static_cast<std::uint16_t>(put + r.ax);
    if (r.ax < chunk) break;
  }
  return 0;
}

std::uint16_t DosSeek(std::uint16_t handle, std::int32_t offset, std::uint8_t whence, std::uint32_t& position) {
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

std::uint16_t DosFindFirst(std::string_view spec, std::uint8_t attr, SearchRec& found) {
  Machine& m = Pc();
  const std::uint32_t savedDta = m.DtaAddress();
  Registers r;
  r.ax = 0x1A00;
  r.ds = m.TransferSegment();
  r.dx = kDtaOffset;
  Intr(0x21, r);
  r = Registers{};
  PutName(m, spec, r);
  r.ax = 0x4E00;
  r.cx = attr;
  Intr(0x21, r);
  const std::uint16_t err = Result(r);
  if (!err) {
    const std::uint32_t dta = Machine::Linear(m.TransferSegment(), kDtaOffset);
    found.attr = m.ReadB(dta + 0x15);
    found.time = m.ReadW(dta + 0x16);
    found.date = m.ReadW(dta + 0x18);
    found.size = m.ReadD(dta + 0x1A);
    found.name.Clear();
    for (std::uint32_t i = 0; i < 13; ++i) {
      const std::uint8_t c = m.ReadB(dta + 0x1E + i);
      if (c == 0) break;
      found.name += static_cast<char>(c);
    }
  }
  m.DtaAddress() = savedDta;
  return err;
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

// The runtime's command-line parser: parameters are runs of characters
// above blank in the PSP's command tail.
std::vector<std::string> SplitTail() {
  Machine& m = Pc();
  const std::uint32_t psp = Machine::Linear(m.PspSegment(), 0);
  const std::uint8_t len = m.ReadB(psp + 0x80);
  std::vector<std::string> params;
  std::string cur;
  for (std::uint32_t i = 0; i < len && i < 127; ++i) {
    const std::uint8_t c = m.ReadB(psp + 0x81 + i);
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

std::vector<std::string> EnvEntries() {
  Machine& m = Pc();
  const std::uint32_t psp = Machine::Linear(m.PspSegment(), 0);
  std::uint32_t e = Machine::Linear(m.ReadW(psp + 0x2C), 0);
  std::vector<std::string> entries;
  for (int guard = 0; guard < 0x8000 && m.ReadB(e) != 0; ++guard) {
    std::string s;
    while (m.ReadB(e) != 0) s += static_cast<char>(m.ReadB(e++));
    ++e;
    entries.push_back(s);
  }
  return entries;
}

}  // namespace

int ParamCount() { return static_cast<int>(SplitTail().size()); }

String255 ParamStr(int index) {
  if (index == 0) return String255("C:\\MIRAVELT.EXE");
  const std::vector<std::string> p = SplitTail();
  if (index < 1 || index > static_cast<int>(p.size())) return String255();
  return String255(p[static_cast<std::size_t>(index - 1)]);
}

int EnvCount() { return static_cast<int>(EnvEntries().size()); }

String255 EnvStr(int index) {
  const std::vector<std::string> e = EnvEntries();
  if (index < 1 || index > static_cast<int>(e.size())) return String255();
  return String255(e[static_cast<std::size_t>(index - 1)]);
}
