// Shows a text file or ANSI picture to both sides, optionally stopping every
// screenful with the "More" prompt.
#pragma once

#include <cstdint>

#include "platform/pstring.h"

inline constexpr char kMorePrompt[] = "More [Y/n] >";
inline constexpr int kShowOpenAttempts = 101;
inline constexpr std::size_t kShowNameRoom = 79;

void DoorShowFile(const String255& name, bool paging);
