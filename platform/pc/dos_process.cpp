// The program's process as DOS sets it up before the program runs.
#include <string_view>

#include "platform/pc/dos.h"
#include "platform/pc/machine.h"

namespace {

// The environment block's room: it must stay below the PSP.
constexpr std::uint32_t kEnvironmentRoom = 0x7F00;
// PSP layout: INT 20h at 0, the environment's segment at 2Ch, the command
// tail at 80h (length byte, at most 126 characters, then CR).
constexpr std::uint16_t kPspEnvironment = 0x2C;
constexpr std::uint16_t kPspTail = 0x80;
constexpr std::size_t kTailRoom = 126;
constexpr std::uint8_t kInt = 0xCD;
constexpr std::uint8_t kCr = 13;

}  // namespace

Dos::Dos(Machine& machine, const std::vector<std::string>& params,
         const std::vector<std::string>& environment, const std::string& programPath,
         host::DriveMap drives)
    : m_machine(machine),
      m_drives(std::move(drives)),
      m_handles(kHandles, -1),
      m_onRemoteDrive(kHandles, false) {
  for (std::uint16_t h = 0; h < kFirstFileHandle; ++h) m_handles[h] = kDeviceHandle;
  BuildMemory();
  BuildEnvironment(environment, programPath);
  BuildPsp(params);
}

// NAME=value strings, an empty one, a word count and the program's path.
void Dos::BuildEnvironment(const std::vector<std::string>& environment,
                           const std::string& programPath) {
  Machine& m = m_machine;
  std::uint32_t e = Machine::Linear(kEnvSegment, 0);
  const std::uint32_t end = e + kEnvironmentRoom;
  for (const std::string& s : environment) {
    if (e + s.size() + 1 >= end) break;
    for (char c : s) m.WriteB(e++, static_cast<std::uint8_t>(c));
    m.WriteB(e++, 0);
  }
  m.WriteB(e++, 0);
  m.WriteW(e, 1);
  e += 2;
  for (char c : std::string_view(programPath)) m.WriteB(e++, static_cast<std::uint8_t>(c));
  m.WriteB(e, 0);
}

void Dos::BuildPsp(const std::vector<std::string>& params) {
  Machine& m = m_machine;
  const std::uint32_t psp = Machine::Linear(kPspSegment, 0);
  m.WriteB(psp, kInt);
  m.WriteB(psp + 1, 0x20);
  m.WriteW(psp + kPspEnvironment, kEnvSegment);
  std::string tail;
  for (const std::string& p : params) tail += " " + p;
  if (tail.size() > kTailRoom) tail.resize(kTailRoom);
  m.WriteB(psp + kPspTail, static_cast<std::uint8_t>(tail.size()));
  for (std::size_t i = 0; i < tail.size(); ++i)
    m.WriteB(psp + kPspTail + 1 + static_cast<std::uint32_t>(i),
             static_cast<std::uint8_t>(tail[i]));
  m.WriteB(psp + kPspTail + 1 + static_cast<std::uint32_t>(tail.size()), kCr);
  m_dta = psp + kPspTail;
}
