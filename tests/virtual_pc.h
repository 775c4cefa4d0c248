// A machine built inside a test: manual clock, no terminal, standard output
// captured, a scratch directory as the current directory.
#pragma once

#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "platform/clock.h"
#include "platform/pc/keyboard.h"
#include "platform/pc/machine.h"
#include "platform/pc/speaker.h"
#include "platform/pc/video.h"

struct VirtualPcOptions {
  std::vector<std::string> params;
  std::vector<std::string> environment;
  bool mono = false;
  // Where the manual clock starts.
  std::uint16_t year = 1998;
  std::uint8_t month = 12, day = 21, hour = 14, minute = 30, second = 0;
  // Serial ports on the board (tests/serial_pc.h wires them to test peers).
  std::vector<UartConfig> uarts = {};
  // The resident FOSSIL and its ports' lines (see MachineConfig).
  FossilConfig fossil = {};
  // The BIOS model byte and system-configuration table (see MachineConfig).
  std::uint8_t modelByte = 0xFC;
  bool hasSystemConfig = true;
  std::uint8_t submodel = 0x00;
  std::string programPath = {};        // ParamStr(0)
  host::DriveMap drives = {};          // C: is the host's root unless set
  EmsConfig ems = {};                  // no expanded memory unless pages are given
  Dos::ChildRunner childProgram = {};  // none: children are host processes
  std::uint32_t remoteDrives = 0;      // bit n: drive A + n is a network drive
  XmsConfig xms = {};                  // no extended-memory driver unless sized
  // The machine's time and sleeps are the host's monotonic ones, for tests
  // that time what a caller on a real descriptor would see.
  bool realTime = false;
};

// The manual clock, which can also move on by a set time at each reading
// of the date or the time, as a real clock does between two DOS calls.
class TestClock final : public ManualClock {
 public:
  using ManualClock::ManualClock;
  DateTime Now() override {
    const DateTime t = ManualClock::Now();
    Advance(m_stepPerRead);
    return t;
  }
  void StepPerRead(std::uint64_t micros) { m_stepPerRead = micros; }
  void FollowHost() { m_followHost = true; }
  std::uint64_t MonotonicMicros() override;
  void Sleep(std::uint32_t micros) override;

 private:
  std::uint64_t m_stepPerRead = 0;
  bool m_followHost = false;
};

class VirtualPc {
 public:
  explicit VirtualPc(VirtualPcOptions options = {});
  ~VirtualPc();

  Machine& machine() { return *m_machine; }
  TestClock& clock() { return *m_clock; }
  const std::string& out() const { return m_out; }

  // Runs a body as a program: the kit's start-up first, the exit chain after.
  int Run(const std::function<void()>& body);

  // One-based screen places.
  std::uint8_t Char(int col, int row) const {
    return m_machine->Display().CellChar(col - 1, row - 1);
  }
  std::uint8_t Attr(int col, int row) const {
    return m_machine->Display().CellAttr(col - 1, row - 1);
  }
  std::string Row(int row) const { return m_machine->Display().RowText(row - 1); }
  // A row's text without trailing blanks.
  std::string RowTrimmed(int row) const;

 private:
  TestClock* m_clock = nullptr;
  std::string m_out;
  std::unique_ptr<Machine> m_machine;
  std::unique_ptr<MachineScope> m_scope;
};

// A scratch directory that is the current directory while it lives.
class ScratchDir {
 public:
  ScratchDir();
  ~ScratchDir();
  const std::string& path() const { return m_path; }
  void Write(const std::string& name, const std::string& bytes) const;
  std::string Read(const std::string& name) const;

 private:
  std::string m_path;
  std::string m_previous;
};

// Directory holding the shared test data (the ANSI corpus and friends).
std::string CorpusDir();
// Whether the corpus is there (tests that read it skip without it).
bool HaveCorpus();

// Paths of the real programs: "miravelt", "bbsfiles", "testdoor".
std::string ProgramPath(const std::string& name);
