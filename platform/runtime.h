// The language runtime's end of a program: the exit-procedure chain, halt
// with an exit code, run-time errors with a code address, and the I/O
// result of the last file operation.
#pragma once

#include <cstdint>
#include <functional>

using ExitProcedure = void (*)();

// The procedure the runtime runs at exit. Each procedure that installs
// itself keeps the previous value and puts it back when it runs, so the
// chain unwinds from the last installed to the first.
ExitProcedure GetExitProc();
void SetExitProc(ExitProcedure proc);

// The ending state an exit procedure reads and may change.
std::uint16_t ExitCode();
void SetExitCode(std::uint16_t code);
bool ErrorAddrSet();
std::uint32_t ErrorAddr();  // segment part in the high word, offset in the low
void ClearErrorAddr();

// Ends the program with the code: the exit chain runs, then the process ends.
[[noreturn]] void Halt(std::uint16_t code);
// Ends the program with a run-time error numbered n at the caller's address.
[[noreturn]] void RunError(std::uint8_t n);
[[noreturn]] void RunErrorAt(std::uint8_t n, std::uint32_t address);

// Whether the body has ended and the exit chain is running.
bool InExitChain();

// The runtime's checked access: a value outside its range is run-time
// error 201 at the caller's address.
void RangeCheck(bool inRange);

// Runs a program body on the current machine: the body, then the exit
// chain however the body ended. Division by zero, bad pointers, stack
// overflow and exhausted memory become run-time errors 200, 204, 202, 203. Returns the exit status
// (low byte of the exit code, or the error number after an untrapped run-time error).
int RunProgram(const std::function<void()>& body);

// The runtime's pseudo-random numbers: 0 .. range − 1.
std::uint16_t Random(std::uint16_t range);
extern std::uint32_t RandSeed;

// I/O checking off, as the kit works: a failed file operation records its
// error here and later operations do nothing until it is read.
std::uint16_t IOResult();
void SetInOutRes(std::uint16_t code);
std::uint16_t PeekInOutRes();
