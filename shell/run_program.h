// Running another program, a batch file or the command interpreter.
#pragma once

#include <cstdint>

#include "platform/pstring.h"
#include "shell/run_codes.h"

// An empty program name is the command interpreter itself. With swap
// options 0 the door ends with the program's exit code once it returns;
// otherwise the door is swapped out unless `needed` paragraphs are free.
std::uint16_t RunProgram(const String255& program, const String255& parameters, std::uint16_t swap,
                         std::uint16_t needed, bool passEnvironment);

// The start of a run: no copy of the environment yet (reads go to DOS), no
// command interpreter found, no swap prepared.
void ProgramExecutionStartup();
