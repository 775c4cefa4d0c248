// DOS drive and directory services over the host's one current directory:
// it is the current directory of the drive it lies under.
#include <cctype>

#include "platform/dos.h"
#include "platform/host/child_process.h"
#include "platform/pc/dos.h"
#include "platform/pc/machine.h"

namespace {

constexpr char kCurrentDrive = 'C';
// The boot drive's command interpreter, when no such host file exists.
constexpr std::string_view kBootInterpreter = "C:\\COMMAND.COM";
// Function 47h's buffer: 64 bytes, no drive and no leading backslash.
constexpr std::size_t kDirRoom = 63;

bool EndsWithNoCase(const std::string& s, std::string_view tail) {
  if (s.size() < tail.size()) return false;
  for (std::size_t i = 0; i < tail.size(); ++i)
    if (std::toupper(static_cast<unsigned char>(s[s.size() - tail.size() + i])) != tail[i])
      return false;
  return true;
}

}  // namespace

std::string Dos::HostProgram(const std::string& dosName) const {
  std::string upper(dosName);
  for (char& c : upper)
    c = c == '/' ? '\\' : static_cast<char>(std::toupper(static_cast<unsigned char>(c)));
  if (m_hostShell && upper == kBootInterpreter) return host::HostShell();
  if (!EndsWithNoCase(dosName, ".COM") && !EndsWithNoCase(dosName, ".EXE")) return {};
  const host::Resolved bare = host::ResolveDosName(dosName.substr(0, dosName.size() - 4), m_drives);
  if (bare.error || !host::IsExecutableFile(bare.path)) return {};
  return bare.path;
}

// Function 47h: DL = drive (0 the current one), DS:SI gets its directory.
void Dos::CurrentDirectory(Registers& r) {
  const char drive = r.Dl() == 0 ? kCurrentDrive : static_cast<char>('A' + r.Dl() - 1);
  const std::string root = m_drives.RootOf(drive);
  if (root.empty()) return Fail(r, dos::kInvalidDrive);
  const std::string base = host::CanonicalDirectory(root);
  const std::string cwd = host::CurrentDirectory();
  std::string rel;
  if (base == "/") {
    rel = cwd.substr(1);
  } else if (cwd.compare(0, base.size(), base) == 0 &&
             (cwd.size() == base.size() || cwd[base.size()] == '/')) {
    rel = cwd.size() > base.size() ? cwd.substr(base.size() + 1) : std::string();
  } else if (drive == kCurrentDrive) {
    rel = cwd.substr(1);  // the drive's names reach the host's current directory as it is
  }
  if (rel.size() > kDirRoom) rel.resize(kDirRoom);
  const std::uint32_t at = Machine::Linear(r.ds, r.si);
  for (std::size_t i = 0; i < rel.size(); ++i) {
    const char c =
        rel[i] == '/' ? '\\' : static_cast<char>(std::toupper(static_cast<unsigned char>(rel[i])));
    m_machine.WriteB(at + static_cast<std::uint32_t>(i), static_cast<std::uint8_t>(c));
  }
  m_machine.WriteB(at + static_cast<std::uint32_t>(rel.size()), 0);
  Ok(r);
}

// Function 3Bh.
void Dos::ChangeDirectory(Registers& r) {
  const std::string name = ReadAsciiz(r.ds, r.dx);
  if (DriveNotReady(name, r)) return;
  const host::Resolved where = host::ResolveDosName(name, m_drives);
  if (where.error)
    return Fail(r, where.error == dos::kInvalidDrive ? where.error : dos::kPathNotFound);
  const std::uint16_t err = host::ChangeDirectory(where.path);
  if (err) return Fail(r, err);
  Ok(r);
}

// Function 43h, AL = 0: CX gets the attributes. Setting them is refused.
void Dos::Attributes(Registers& r) {
  if (r.Al() != 0) return Fail(r, dos::kAccessDenied);
  const std::string name = ReadAsciiz(r.ds, r.dx);
  if (DriveNotReady(name, r)) return;
  const host::Resolved where = host::ResolveDosName(name, m_drives);
  std::uint8_t attr = 0;
  std::uint16_t err = where.error ? where.error : host::FileAttributes(where.path, attr);
  if (err == dos::kFileNotFound) {
    const std::string program = HostProgram(name);
    if (!program.empty()) err = host::FileAttributes(program, attr);
  }
  if (err) return Fail(r, err);
  r.cx = attr;
  Ok(r);
}
