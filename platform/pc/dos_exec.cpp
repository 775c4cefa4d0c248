// A child program as a host process. The command interpreter is the host's
// shell; another program is the host executable the DOS name maps to.
#include <cctype>

#include "platform/dos.h"
#include "platform/host/child_process.h"
#include "platform/pc/dos.h"
#include "platform/pc/dos_prompt.h"
#include "platform/pc/machine.h"
#include "platform/pc/sysop_console.h"

namespace {

constexpr std::uint16_t kPspEnvironment = 0x2C;
constexpr std::uint32_t kEnvironmentRoom = 0x8000;
constexpr std::string_view kInterpreterName = "COMMAND.COM";
// What the interpreter's $N and $V show: the one drive a program is on,
// and the version function 30h reports.
constexpr char kPromptDrive = 'C';
constexpr std::string_view kPromptVersion = "MS-DOS Version 6.22";
// A child needs room for its PSP at least.
constexpr std::uint16_t kChildParagraphs = 0x10;
constexpr std::uint16_t kMcbOwner = 1;
constexpr std::uint8_t kIntOpcode = 0xCD;
constexpr std::uint8_t kProgramEnd = 0x20;
// The return code's kind (4Dh, AH) of a program that stayed resident.
constexpr std::uint8_t kEndResident = 3;

std::string UpperText(std::string_view s) {
  std::string u(s);
  for (char& c : u) c = static_cast<char>(std::toupper(static_cast<unsigned char>(c)));
  return u;
}

std::vector<std::string> Words(std::string_view s) {
  std::vector<std::string> out;
  std::string cur;
  for (char c : s) {
    if (c == ' ' || c == '\t') {
      if (!cur.empty()) out.push_back(cur);
      cur.clear();
    } else {
      cur += c;
    }
  }
  if (!cur.empty()) out.push_back(cur);
  return out;
}

std::string_view LeafOf(std::string_view name) {
  const std::size_t cut = name.find_last_of("\\/:");
  return cut == std::string_view::npos ? name : name.substr(cut + 1);
}

}  // namespace

std::vector<std::string> Dos::EnvironmentAt(std::uint16_t seg) const {
  std::vector<std::string> entries;
  std::uint32_t at = Machine::Linear(seg, 0);
  const std::uint32_t end = at + kEnvironmentRoom;
  while (at < end && m_machine.ReadB(at) != 0) {
    std::string s;
    while (at < end && m_machine.ReadB(at) != 0) s += static_cast<char>(m_machine.ReadB(at++));
    ++at;
    entries.push_back(s);
  }
  return entries;
}

// Function 4Bh, AL = 0: DS:DX the program, ES:BX the parameter block
// (environment segment, 0 = the program's own; the command tail's far
// address; the two FCBs'). The child runs to its end before DOS returns.
void Dos::Execute(Registers& r) {
  if (r.Al() != 0) return Fail(r, dos::kInvalidFunction);
  const std::string name = ReadAsciiz(r.ds, r.dx);
  const std::uint32_t block = Machine::Linear(r.es, r.bx);
  std::uint16_t envSeg = m_machine.ReadW(block);
  const std::uint32_t tailAt =
      Machine::Linear(m_machine.ReadW(block + 4), m_machine.ReadW(block + 2));
  std::string tail;
  const std::uint8_t length = m_machine.ReadB(tailAt);
  for (std::uint32_t i = 0; i < length; ++i)
    tail += static_cast<char>(m_machine.ReadB(tailAt + 1 + i));
  if (envSeg == 0) envSeg = m_machine.ReadW(Machine::Linear(m_currentPsp, kPspEnvironment));

  host::ChildProgram child;
  child.environment = EnvironmentAt(envSeg);
  if (UpperText(LeafOf(name)) == kInterpreterName) {
    // The interpreter's own switches go; "/C text" runs the text as the
    // sysop typed it, a batch file named first runs as a shell script.
    child.argv.push_back(host::HostShell());
    AddPosixPrompt(child.environment, kPromptDrive, kPromptVersion);
    const std::size_t c = UpperText(tail).find("/C");
    if (c != std::string::npos) {
      const std::string text = tail.substr(c + 2);
      const std::vector<std::string> words = Words(text);
      const host::Resolved batch = words.empty() ? host::Resolved{"", dos::kFileNotFound}
                                                 : host::ResolveDosName(words[0], m_drives);
      if (!words.empty() && !batch.error && UpperText(words[0]).ends_with(".BAT")) {
        child.argv.push_back(batch.path);
        child.argv.insert(child.argv.end(), words.begin() + 1, words.end());
      } else {
        child.argv.push_back("-c");
        child.argv.push_back(text);
      }
    }
  } else {
    const host::Resolved where = host::ResolveDosName(name, m_drives);
    std::string path =
        !where.error && host::IsExecutableFile(where.path) ? where.path : HostProgram(name);
    if (path.empty()) return Fail(r, where.error ? where.error : dos::kFileNotFound);
    child.argv.push_back(path);
    for (const std::string& w : Words(tail)) child.argv.push_back(w);
  }
  for (int i = 0; i < 3; ++i)
    child.stdio[i] =
        m_handles[static_cast<std::size_t>(i)] >= 0 ? m_handles[static_cast<std::size_t>(i)] : -1;

  // DOS loads the child into the largest free block, which its PSP owns;
  // whatever it allocates is its own and goes when it ends, unless it
  // stays resident.
  Registers probe;
  probe.bx = 0xFFFF;
  AllocateMemory(probe);
  if (probe.bx < kChildParagraphs) return Fail(r, dos::kNoMemory);
  Registers take;
  take.bx = probe.bx;
  AllocateMemory(take);
  const std::uint16_t childPsp = take.ax;
  m_machine.WriteW(Machine::Linear(static_cast<std::uint16_t>(childPsp - 1), kMcbOwner), childPsp);
  m_machine.WriteB(Machine::Linear(childPsp, 0), kIntOpcode);
  m_machine.WriteB(Machine::Linear(childPsp, 1), kProgramEnd);
  m_machine.WriteW(Machine::Linear(childPsp, kPspEnvironment), envSeg);
  HandFcbs(block, childPsp);
  const std::uint16_t parent = m_currentPsp;
  m_currentPsp = childPsp;
  m_childKept = false;
  m_machine.Sysop().SuspendForChild();
  host::ChildEnd end = m_childRunner ? m_childRunner(child) : host::RunChild(child);
  m_machine.Sysop().ResumeAfterChild();
  m_machine.ChildEnded();
  m_currentPsp = parent;
  if (m_childKept && !end.error) {
    Registers keep;
    keep.es = childPsp;
    keep.bx = m_keptParagraphs;
    ResizeMemory(keep);
    end.kind = kEndResident;
    end.code = m_keptCode;
  } else {
    FreeOwnedBy(childPsp);
  }
  if (end.error) return Fail(r, end.error);
  m_returnCode = static_cast<std::uint16_t>((end.kind << 8) | end.code);
  Ok(r);
}

void Dos::KeepProcess(Registers& r) {
  if (m_currentPsp == kPspSegment) return;  // only a child can stay behind
  m_childKept = true;
  m_keptParagraphs = r.dx;
  m_keptCode = r.Al();
}
