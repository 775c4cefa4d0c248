// The platform start-up of a program's process on this host: the machine
// built from the process's environment and command line, the program run
// on it, and the way it ended given back as the process's exit code.
#pragma once

#include <string>
#include <string_view>

using ProgramEntry = void (*)();

// Runs the program on a machine of this host: the sysop's terminal when
// standard output is one, drives as the DOSDRIVE_x variables map them,
// the parameters after the program's name as its command tail, the
// environment as its environment block. Returns the exit code: a halt's
// code (low byte), or the number of a run-time error, a fatal signal
// among them. The platform options at the front of the command line
// (platform/options.h) are taken out first; --version prints
// `versionLine` (the program's and its kit's names and versions).
int RunOnHost(int argc, char** argv, ProgramEntry entry, std::string_view versionLine = {});

// The program's DOS path as ParamStr(0) gives it, from the name the host
// started it by: "/usr/bin/miravelt" is C:\MIRAVELT.EXE.
std::string ProgramPathFor(std::string_view hostName);
