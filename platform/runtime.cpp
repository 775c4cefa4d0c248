#include "platform/runtime.h"

#include <csetjmp>
#include <cstdio>
#include <new>

#include "platform/console.h"
#include "platform/host/bridges.h"
#include "platform/pc/dos.h"
#include "platform/pc/machine.h"

namespace {

// Unwinds a program body back to RunProgram; the exit chain runs there.
struct ProgramHalt {};

RuntimeVariables& Rt() { return Pc().Process().Runtime(); }

// A code address as the two 16-bit halves of its offset in the executable,
// the closest thing to a segment:offset on a flat host.
std::uint32_t CodeAddress(const void* where) { return host::CodeOffset(where); }

bool g_inExitChain = false;

// Where a fatal signal resumes: the running program's exit path.
sigjmp_buf* g_faultResume = nullptr;

void OnHostFault(std::uint8_t error, std::uint32_t codeOffset) {
  RuntimeVariables& rt = Rt();
  rt.exitCode = error;
  rt.errorAddrSet = true;
  rt.errorAddr = codeOffset;
  if (g_faultResume != nullptr) siglongjmp(*g_faultResume, 1);
  std::_Exit(error);
}

[[noreturn]] void OutOfMemory() {
  std::set_new_handler(nullptr);
  RunErrorAt(203, CodeAddress(__builtin_return_address(0)));
}

// Runs one step (the body or one exit procedure) so that any way it ends,
// a halt, a run-time error or a fatal signal, comes back here.
void Guarded(const std::function<void()>& step) {
  sigjmp_buf resume;
  sigjmp_buf* outer = g_faultResume;
  if (sigsetjmp(resume, 1) == 0) {
    g_faultResume = &resume;
    try {
      step();
    } catch (const ProgramHalt&) {
    } catch (const std::bad_alloc&) {
      Rt().exitCode = 203;
      Rt().errorAddrSet = true;
    }
  }
  g_faultResume = outer;
}

}  // namespace

ExitProcedure GetExitProc() { return Rt().exitProc; }
void SetExitProc(ExitProcedure proc) { Rt().exitProc = proc; }

std::uint16_t ExitCode() { return Rt().exitCode; }
void SetExitCode(std::uint16_t code) { Rt().exitCode = code; }
bool InExitChain() { return g_inExitChain; }
bool ErrorAddrSet() { return Rt().errorAddrSet; }
std::uint32_t ErrorAddr() { return Rt().errorAddr; }
void ClearErrorAddr() {
  Rt().errorAddrSet = false;
  Rt().errorAddr = 0;
}

void Halt(std::uint16_t code) {
  Rt().exitCode = code;
  ClearErrorAddr();
  throw ProgramHalt{};
}

[[gnu::noinline]] void RunError(std::uint8_t n) {
  RunErrorAt(n, CodeAddress(__builtin_return_address(0)));
}

void RunErrorAt(std::uint8_t n, std::uint32_t address) {
  Rt().exitCode = n;
  Rt().errorAddrSet = true;
  Rt().errorAddr = address;
  throw ProgramHalt{};
}

void RangeCheck(bool inRange) {
  if (!inRange) RunErrorAt(201, CodeAddress(__builtin_return_address(0)));
}

int RunProgram(const std::function<void()>& body) {
  RuntimeVariables& rt = Rt();
  // A program starts with the runtime's seed at 0, as on DOS: the same
  // numbers each run unless it seeds them itself.
  RandSeed = 0;
  host::InstallFaultHandlers(OnHostFault);
  std::set_new_handler(OutOfMemory);
  Guarded([&] {
    body();
    rt.exitCode = 0;
    ClearErrorAddr();
  });
  // Each procedure runs once; one that ends the program again (a halt from
  // inside it) hands on to whatever it left in the chain.
  g_inExitChain = true;
  while (ExitProcedure p = rt.exitProc) {
    rt.exitProc = nullptr;
    Guarded(p);
  }
  g_inExitChain = false;
  std::set_new_handler(nullptr);
  if (rt.errorAddrSet) {
    char line[64];
    std::snprintf(line, sizeof line, "Runtime error %u at %04X:%04X.", rt.exitCode & 0xFF,
                  rt.errorAddr >> 16, rt.errorAddr & 0xFFFF);
    StdOutWriteLn(line);
  }
  return rt.exitCode & 0xFF;
}

std::uint16_t IOResult() {
  const std::uint16_t r = Rt().inOutRes;
  Rt().inOutRes = 0;
  return r;
}
void SetInOutRes(std::uint16_t code) { Rt().inOutRes = code; }
std::uint16_t PeekInOutRes() { return Rt().inOutRes; }

std::uint32_t RandSeed = 0;

// The classic linear congruential generator of the era's runtimes.
std::uint16_t Random(std::uint16_t range) {
  RandSeed = RandSeed * 134775813u + 1u;
  return static_cast<std::uint16_t>((static_cast<std::uint64_t>(RandSeed) * range) >> 32);
}
