// What the device models take from Linux. This header names no host
// header itself, so the models stay portable; the .cpp files of this
// folder are the only place POSIX is used.
#pragma once

#include <cstddef>
#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "platform/clock.h"

namespace host {

// ---- the process ---------------------------------------------------------

// The process's environment, "NAME=value" entries in their order.
std::vector<std::string> ProcessEnvironment();

// ---- memory --------------------------------------------------------------

// Zeroed memory whose pages the host supplies only as they are touched, so
// a part never used is never resident.
struct PagesRelease {
  std::size_t size = 0;
  void operator()(std::uint8_t* pages) const;
};
using ZeroPages = std::unique_ptr<std::uint8_t[], PagesRelease>;
ZeroPages MapZeroPages(std::size_t size);

// ---- clock ---------------------------------------------------------------

// Host local time; the monotonic scale is CLOCK_MONOTONIC.
std::unique_ptr<Clock> MakeHostClock();

// ---- the sysop's terminal -------------------------------------------------

// One key as the BIOS keeps it: scan code in the high byte, character in the
// low byte, and the shift flags (0040:0017) that were held while it was typed.
struct Keystroke {
  std::uint16_t code = 0;
  std::uint8_t shift = 0;
  friend bool operator==(const Keystroke&, const Keystroke&) = default;
};

// A snapshot of text video memory to draw: character and attribute pairs.
struct VideoFrame {
  const std::uint8_t* cells = nullptr;
  int rows = 25;
  int cols = 80;
  int cursorCol = 0;  // zero-based screen position
  int cursorRow = 0;
  bool cursorVisible = true;
  bool mono = false;
};

class SysopTerminal {
 public:
  virtual ~SysopTerminal() = default;
  virtual void Draw(const VideoFrame& frame) = 0;
  // Bytes typed since the last call, decoded into keystrokes; a lone ESC
  // is held back until the terminal has had time to send the rest of a
  // sequence. Without mayRead only such a held-back key can come out (the
  // caller knows nothing is waiting).
  virtual void TakeKeys(std::vector<Keystroke>& out, std::uint64_t nowMicros, bool mayRead) = 0;
  virtual int InputFd() const = 0;
  virtual void Bell() = 0;
  // Puts the terminal back as it was found; safe to call more than once.
  virtual void Restore() = 0;
  // Lends the terminal to a child program and takes it back: the screen
  // mode ended and started again, everything drawn afresh on the next Draw.
  virtual void Suspend() {}
  virtual void Resume() {}
  // Whether the terminal was handed back for a stop (SIGTSTP) and taken
  // again since the last call: then everything is drawn afresh.
  virtual bool TakenBack() { return false; }
};

// The sysop's terminal when standard output is one, else none (headless).
std::unique_ptr<SysopTerminal> OpenSysopTerminal();

// Blocks until one of the descriptors is readable or the time is up; true
// when one is readable.
bool WaitForInput(const int* fds, std::size_t count, std::uint32_t timeoutMicros);

// Writes to the host's standard output, CP437 shown as UTF-8.
void WriteHostStdout(std::string_view cp437);
void WriteHostStderr(std::string_view cp437);
// Whether standard output is a terminal: the sysop's, when a door has one.
bool HostStdoutIsTerminal();

// ---- code addresses ----------------------------------------------------------

// Offset of a code address from the start of the executable that holds it.
std::uint32_t CodeOffset(const void* where);

// ---- faults ------------------------------------------------------------------

// Turns the host's fatal signals into run-time errors: SIGFPE division by
// zero (200), a fault at the stack's limit stack overflow (202), any other
// bad access bad pointer (204). The handler gets the error number and the
// code offset of the faulting instruction and must not return.
using FaultHandler = void (*)(std::uint8_t error, std::uint32_t codeOffset);
// Under a host with no stack limit it also sets the door's own (8 MiB),
// so an overflow is caught before the host's memory runs out.
void InstallFaultHandlers(FaultHandler handler);
// In a started program's process before exec: the host's stack limit back.
void GiveBackHostStackLimit();

// ---- files ------------------------------------------------------------------

// How DOS drive letters map to host directories ("C" → "/").
struct DriveMap {
  std::string roots[26];
  std::string RootOf(char drive) const;
};
DriveMap DriveMapFromEnvironment();

// A DOS name resolved to a host path, each component matched as DOS would
// (either separator, case-insensitive, 8.3 cut with an exact name winning).
// An error is a DOS error number (2 file not found, 3 path not found).
struct Resolved {
  std::string path;
  std::uint16_t error = 0;
};
Resolved ResolveDosName(std::string_view dosName, const DriveMap& drives);

// Opens an existing file with a DOS open mode (access in bits 0-2, sharing
// in bits 4-6), enforcing the sharing rules against every other opener on
// the machine. Result 0 or a DOS error number.
std::uint16_t OpenShared(const std::string& path, std::uint8_t mode, int& fd);
std::uint16_t ReadFile(int fd, void* buffer, std::uint16_t count, std::uint16_t& got);
std::uint16_t WriteFile(int fd, const void* buffer, std::uint16_t count, std::uint16_t& put);
std::uint16_t SeekFile(int fd, std::int64_t offset, int whence, std::uint32_t& position);
std::uint16_t CloseFile(int fd);

struct FoundFile {
  std::string name;  // as DOS shows it: upper case 8.3
  std::uint8_t attr = 0;
  std::uint32_t size = 0;
  std::uint16_t time = 0;
  std::uint16_t date = 0;
};
// The first entry matching a DOS file specification (wildcards ? and * in
// the last component). Directories only when attr asks for them.
std::uint16_t FindFirst(std::string_view dosSpec, std::uint8_t attr, const DriveMap& drives,
                        FoundFile& found);

// ---- directories and attributes (directories.cpp) ---------------------------

// The host's one current directory, as an absolute path.
std::string CurrentDirectory();
// A DOS error number: 3 when the path is no directory.
std::uint16_t ChangeDirectory(const std::string& path);
// DOS attributes of a file or directory (directory 10h, read-only 01h,
// else archive 20h); 0 or a DOS error number.
std::uint16_t FileAttributes(const std::string& path, std::uint8_t& attr);
// A regular file the host may run.
bool IsExecutableFile(const std::string& path);
// A drive root as the host spells it (symbolic links resolved).
std::string CanonicalDirectory(const std::string& path);

// The CP437 glyph of a byte as Unicode.
char32_t Cp437ToUnicode(std::uint8_t c);
// Appends that glyph in UTF-8.
void AppendGlyphUtf8(std::string& out, std::uint8_t c);
std::string Cp437ToUtf8(std::string_view text);

}  // namespace host
