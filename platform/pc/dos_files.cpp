// DOS files created and deleted, the remote-handle test, and handles
// shared between DOS handles.
#include <cstdio>

#include "platform/dos.h"
#include "platform/pc/dos.h"
#include "platform/pc/machine.h"

namespace {

// IOCTL 0Ah: DX bit 15 says the handle is on a remote drive.
constexpr std::uint16_t kRemoteHandle = 0x8000;
constexpr std::size_t kUniqueTries = 100;

}  // namespace

// Functions 3Ch and 5Ah (CX attributes, DS:DX the name, or for 5Ah the
// directory, which gets the made-up name appended).
void Dos::CreateFile(Registers& r, bool unique) {
  std::uint16_t handle = kFirstFileHandle;
  while (handle < m_handles.size() && m_handles[handle] != -1) ++handle;
  if (handle >= m_handles.size()) return Fail(r, dos::kTooManyOpenFiles);
  const std::string given = ReadAsciiz(r.ds, r.dx);
  if (DriveNotReady(given, r)) return;
  int fd = -1;
  if (!unique) {
    const host::Resolved where = host::ResolveDosName(given, m_drives);
    if (where.error && where.error != dos::kFileNotFound) return Fail(r, where.error);
    // The host has no attributes to give: every file created is owner-only.
    const std::uint16_t err = host::CreateFile(where.path, false, fd);
    if (err) return Fail(r, err);
  } else {
    const host::Resolved dir = host::ResolveDosName(given, m_drives);
    if (dir.error) return Fail(r, dos::kPathNotFound);
    // Made-up names are never reused, and the file is taken only when it
    // is new; it is the program's alone.
    std::uint16_t err = dos::kFileExists;
    std::string name;
    for (std::size_t i = 0; i < kUniqueTries && err == dos::kFileExists; ++i) {
      char part[9];
      const std::uint32_t seed =
          static_cast<std::uint32_t>(m_machine.ClockSource().MonotonicMicros()) ^
          (++m_uniqueNames * 0x9E3779B9u);
      std::snprintf(part, sizeof part, "%08X", seed);
      name = part;
      err = host::CreateFile(dir.path + "/" + name, true, fd);
    }
    if (err) return Fail(r, err);
    std::string full = given;
    if (!full.empty() && full.back() != '\\' && full.back() != '/') full += '\\';
    full += name;
    const std::uint32_t at = Machine::Linear(r.ds, r.dx);
    for (std::size_t i = 0; i < full.size(); ++i)
      m_machine.WriteB(at + static_cast<std::uint32_t>(i), static_cast<std::uint8_t>(full[i]));
    m_machine.WriteB(at + static_cast<std::uint32_t>(full.size()), 0);
  }
  m_handles[handle] = fd;
  NoteDrive(handle, given);
  r.ax = handle;
  Ok(r);
}

// Function 41h.
void Dos::DeleteFile(Registers& r) {
  const std::string name = ReadAsciiz(r.ds, r.dx);
  if (DriveNotReady(name, r)) return;
  const host::Resolved where = host::ResolveDosName(name, m_drives);
  if (where.error) return Fail(r, where.error);
  const std::uint16_t err = host::DeleteFile(where.path);
  if (err) return Fail(r, err);
  Ok(r);
}

// Function 44h, AL = 0Ah only: is the handle remote.
void Dos::IoControl(Registers& r) {
  if (r.Al() != 0x0A) return Fail(r, dos::kInvalidFunction);
  if (r.bx >= m_handles.size() || m_handles[r.bx] == -1) return Fail(r, dos::kInvalidHandle);
  const int fd = m_handles[r.bx];
  const bool remote = m_onRemoteDrive[r.bx] || (fd >= 0 && host::IsRemoteFile(fd));
  r.dx = remote ? kRemoteHandle : 0;
  Ok(r);
}

// Function 45h: a new handle for the same file.
void Dos::DuplicateHandle(Registers& r) {
  if (r.bx >= m_handles.size() || m_handles[r.bx] == -1) return Fail(r, dos::kInvalidHandle);
  std::uint16_t handle = 0;
  while (handle < m_handles.size() && m_handles[handle] != -1) ++handle;
  if (handle >= m_handles.size()) return Fail(r, dos::kTooManyOpenFiles);
  const int from = m_handles[r.bx];
  const int fd = from >= 0 ? host::DuplicateFile(from) : kDeviceHandle;
  if (fd == -1) return Fail(r, dos::kTooManyOpenFiles);
  m_handles[handle] = fd;
  r.ax = handle;
  Ok(r);
}

// Function 46h: handle CX refers to BX's file from now on.
void Dos::ForceHandle(Registers& r) {
  if (r.bx >= m_handles.size() || m_handles[r.bx] == -1 || r.cx >= m_handles.size())
    return Fail(r, dos::kInvalidHandle);
  if (r.bx == r.cx) return Ok(r);
  const int from = m_handles[r.bx];
  const int fd = from >= 0 ? host::DuplicateFile(from) : kDeviceHandle;
  if (fd == -1) return Fail(r, dos::kTooManyOpenFiles);
  if (m_handles[r.cx] >= 0) host::CloseFile(m_handles[r.cx]);
  m_handles[r.cx] = fd;
  Ok(r);
}
