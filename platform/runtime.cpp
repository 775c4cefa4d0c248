#include "platform/runtime.h"

#include <cstdio>

#include "platform/console.h"
#include "platform/host/bridges.h"
#include "platform/machine.h"

namespace {

// Unwinds a program body back to RunProgram; the exit chain runs there.
struct ProgramHalt {};

Machine::RuntimeState& Rt() { return Pc().Runtime(); }

// A code address as the two 16-bit halves of its offset in the executable,
// the closest thing to a segment:offset on a flat host.
std::uint32_t CodeAddress(const void* where) { return host::CodeOffset(where); }

}  // namespace

ExitProcedure GetExitProc() { return Rt().exitProc; }
void SetExitProc(ExitProcedure proc) { Rt().exitProc = proc; }

std::uint16_t ExitCode() { return Rt().exitCode; }
void SetExitCode(std::uint16_t code) { Rt().exitCode = code; }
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

int RunProgram(const std::function<void()>& body) {
  Machine::RuntimeState& rt = Rt();
  try {
    body();
    rt.exitCode = 0;
    ClearErrorAddr();
  } catch (const ProgramHalt&) {
  }
  // Each procedure runs once; one that ends the program again (a halt from
  // inside it) hands on to whatever it left in the chain.
  while (ExitProcedure p = rt.exitProc) {
    rt.exitProc = nullptr;
    try {
      p();
    } catch (const ProgramHalt&) {
    }
  }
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
