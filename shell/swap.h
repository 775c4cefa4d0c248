// The door's memory swapped out around a program: the medium chosen and
// reserved, the swap-out, the hand-over to the resident routine in the
// kept area, and the door put back as it was afterwards.
#pragma once

#include <cstdint>
#include <vector>

#include "platform/pstring.h"
#include "shell/redirection.h"

// The medium PrepareSwap reserved: 1 EMS, 2 XMS, 4 file; −1 nothing
// available, −2 the door's layout does not allow swapping.
extern int SwapMethod;

// Chooses and reserves the medium for the door's blocks (name: the swap
// file's name, or its directory with the unique-name option).
int PrepareSwap(std::uint16_t options, const String255& name);

// Runs the program with the door as the mode says (kept::kMode*): in
// place, swapped out to the prepared medium, or ending with the program's
// code. The environment block is passed when not empty; the redirection
// names are those of ParseRedirections. Gives RunProgram's result code.
std::uint16_t SpawnSwapped(std::uint16_t options, std::uint8_t mode, const String255& program,
                           const String255& parameters,
                           const std::vector<std::uint8_t>& environment, const Redirections& names);
