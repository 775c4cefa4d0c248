// DOS services (21h) over the host's files. Names and buffers pass through
// the machine's memory.
#include "platform/pc/dos.h"

#include <cctype>

#include "platform/dos.h"
#include "platform/pc/machine.h"

namespace {

// Longest ASCIIZ name DOS reads.
constexpr std::uint16_t kMaxName = 128;
constexpr std::uint8_t kCriticalErrorVector = 0x24;
// DOS 6.22, as function 30h reports it (minor in AH).
constexpr std::uint16_t kDosVersion = 0x1606;

}  // namespace

std::string Dos::ReadAsciiz(std::uint16_t seg, std::uint16_t off) const {
  std::string s;
  for (std::uint16_t i = 0; i < kMaxName; ++i) {
    const std::uint8_t c =
        m_machine.ReadB(Machine::Linear(seg, static_cast<std::uint16_t>(off + i)));
    if (c == 0) break;
    s += static_cast<char>(c);
  }
  return s;
}

bool Dos::DriveNotReady(const std::string& dosName, Registers& r) {
  if (dosName.size() < 2 || dosName[1] != ':') return false;
  const std::string root = m_drives.RootOf(dosName[0]);
  std::uint8_t attr = 0;
  if (root.empty() || (host::FileAttributes(root, attr) == 0 && (attr & dos::kAttrDirectory)))
    return false;
  m_machine.RunHandlerAt(kCriticalErrorVector);
  Fail(r, dos::kDriveNotReady);
  return true;
}

int Dos::HostFd(std::uint16_t handle) const {
  if (handle >= m_handles.size()) return -1;
  return m_handles[handle];
}

void Dos::OpenFile(Registers& r) {
  const std::string name = ReadAsciiz(r.ds, r.dx);
  if (DriveNotReady(name, r)) return;
  const host::Resolved where = host::ResolveDosName(name, m_drives);
  if (where.error) return Fail(r, where.error);
  std::uint16_t handle = kFirstFileHandle;
  while (handle < m_handles.size() && m_handles[handle] >= 0) ++handle;
  if (handle >= m_handles.size()) return Fail(r, dos::kTooManyOpenFiles);
  int fd = -1;
  const std::uint16_t err = host::OpenShared(where.path, r.Al(), fd);
  if (err) return Fail(r, err);
  m_handles[handle] = fd;
  NoteDrive(handle, name);
  r.ax = handle;
  Ok(r);
}

void Dos::NoteDrive(std::uint16_t handle, const std::string& dosName) {
  const char drive = dosName.size() >= 2 && dosName[1] == ':'
                         ? static_cast<char>(std::toupper(static_cast<unsigned char>(dosName[0])))
                         : 'C';
  m_onRemoteDrive[handle] = drive >= 'A' && drive <= 'Z' && (m_remoteDrives >> (drive - 'A')) & 1;
}

void Dos::CloseHandle(Registers& r) {
  if (r.bx < m_handles.size() && m_handles[r.bx] == kDeviceHandle) {
    m_handles[r.bx] = -1;
    return Ok(r);
  }
  const int fd = HostFd(r.bx);
  if (fd < 0) return Fail(r, dos::kInvalidHandle);
  m_handles[r.bx] = -1;
  const std::uint16_t err = host::CloseFile(fd);
  if (err) return Fail(r, err);
  Ok(r);
}

// Functions 3Fh and 40h: CX bytes between the handle and DS:DX.
template <typename HostTransfer>
void Dos::TransferHandle(Registers& r, HostTransfer transfer) {
  const int fd = HostFd(r.bx);
  if (fd < 0) return Fail(r, dos::kInvalidHandle);
  const std::uint32_t at = Machine::Linear(r.ds, r.dx);
  std::uint16_t count = r.cx;
  if (at + count > Machine::kMemorySize)
    count = static_cast<std::uint16_t>(Machine::kMemorySize - at);
  std::uint16_t done = 0;
  const std::uint16_t err = transfer(fd, m_machine.Memory() + at, count, done);
  if (err) return Fail(r, err);
  r.ax = done;
  Ok(r);
}

void Dos::SeekHandle(Registers& r) {
  const int fd = HostFd(r.bx);
  if (fd < 0) return Fail(r, dos::kInvalidHandle);
  if (r.Al() > 2) return Fail(r, dos::kInvalidFunction);
  const std::int32_t offset =
      static_cast<std::int32_t>((static_cast<std::uint32_t>(r.cx) << 16) | r.dx);
  std::uint32_t pos = 0;
  const std::uint16_t err =
      host::SeekFile(fd, r.Al() == 0 ? static_cast<std::uint32_t>(offset) : offset, r.Al(), pos);
  if (err) return Fail(r, err);
  r.ax = static_cast<std::uint16_t>(pos);
  r.dx = static_cast<std::uint16_t>(pos >> 16);
  Ok(r);
}

// Find first: the DTA gets DOS's layout (attribute at 15h, time 16h,
// date 18h, size 1Ah, name 1Eh).
void Dos::FindFirstFile(Registers& r) {
  const std::string spec = ReadAsciiz(r.ds, r.dx);
  if (DriveNotReady(spec, r)) return;
  host::FoundFile f;
  std::uint16_t err = host::FindFirst(spec, static_cast<std::uint8_t>(r.cx), m_drives, f);
  if (err == dos::kFileNotFound && spec.find_first_of("?*") == std::string::npos) {
    const std::string program = HostProgram(spec);
    if (!program.empty()) err = host::FileAttributes(program, f.attr);
    const std::size_t cut = spec.find_last_of("\\/:");
    std::string shown = spec.substr(cut == std::string::npos ? 0 : cut + 1);
    for (char& c : shown) c = static_cast<char>(std::toupper(static_cast<unsigned char>(c)));
    if (!err) f.name = shown;
  }
  if (err) return Fail(r, err);
  Machine& m = m_machine;
  const std::uint32_t dta = m_dta;
  for (int i = 0; i < 0x15; ++i) m.WriteB(dta + i, 0);
  m.WriteB(dta + 0x15, f.attr);
  m.WriteW(dta + 0x16, f.time);
  m.WriteW(dta + 0x18, f.date);
  m.WriteD(dta + 0x1A, f.size);
  std::size_t i = 0;
  for (; i < f.name.size() && i < 12; ++i)
    m.WriteB(dta + 0x1E + static_cast<std::uint32_t>(i), static_cast<std::uint8_t>(f.name[i]));
  m.WriteB(dta + 0x1E + static_cast<std::uint32_t>(i), 0);
  Ok(r);
}

void Dos::Interrupt(std::uint8_t n, Registers& r) {
  (void)n;
  switch (r.Ah()) {
    case 0x1A: m_dta = Machine::Linear(r.ds, r.dx); return;
    case 0x2F:
      r.es = static_cast<std::uint16_t>(m_dta >> 4);
      r.bx = static_cast<std::uint16_t>(m_dta & 0x0F);
      return;
    case 0x29: return ParseFileName(r);
    case 0x2A: {
      const DateTime t = m_machine.ClockSource().Now();
      r.cx = t.year;
      r.SetDh(t.month);
      r.SetDl(t.day);
      r.SetAl(t.weekday);
      return;
    }
    case 0x2C: {
      const DateTime t = m_machine.ClockSource().Now();
      r.SetCh(t.hour);
      r.SetCl(t.minute);
      r.SetDh(t.second);
      r.SetDl(t.hundredths);
      return;
    }
    case 0x19: r.SetAl(2); return;  // C:
    case 0x25: m_machine.SetVector(r.Al(), static_cast<std::uint32_t>(r.ds) << 16 | r.dx); return;
    case 0x35: {
      const std::uint32_t v = m_machine.Vector(r.Al());
      r.es = static_cast<std::uint16_t>(v >> 16);
      r.bx = static_cast<std::uint16_t>(v);
      return;
    }
    case 0x30: r.ax = kDosVersion; return;
    case 0x3B: return ChangeDirectory(r);
    case 0x3C: return CreateFile(r, false);
    case 0x3D: return OpenFile(r);
    case 0x3E: return CloseHandle(r);
    case 0x3F:
      return TransferHandle(r,
                            [](int fd, std::uint8_t* p, std::uint16_t count, std::uint16_t& done) {
                              return host::ReadFile(fd, p, count, done);
                            });
    case 0x40:
      return TransferHandle(r,
                            [](int fd, std::uint8_t* p, std::uint16_t count, std::uint16_t& done) {
                              return host::WriteFile(fd, p, count, done);
                            });
    case 0x41: return DeleteFile(r);
    case 0x42: return SeekHandle(r);
    case 0x43: return Attributes(r);
    case 0x44: return IoControl(r);
    case 0x45: return DuplicateHandle(r);
    case 0x46: return ForceHandle(r);
    case 0x47: return CurrentDirectory(r);
    case 0x48: return AllocateMemory(r);
    case 0x49: return FreeMemory(r);
    case 0x4A: return ResizeMemory(r);
    case 0x31: return KeepProcess(r);
    case 0x4B: return Execute(r);
    // The program ends at once with the code: its own exit procedures are
    // the runtime's, which a direct end of the process does not run.
    case 0x4C: m_runtime.exitProc = nullptr; Halt(r.Al());
    case 0x4D:
      r.ax = m_returnCode;
      m_returnCode = 0;
      return;
    case 0x4E: return FindFirstFile(r);
    case 0x52:
      r.es = kDosDataSegment;
      r.bx = kListOfLists;
      return;
    case 0x5A: return CreateFile(r, true);
    case 0x62: r.bx = m_currentPsp; return;
    default: return Fail(r, dos::kInvalidFunction);
  }
}
