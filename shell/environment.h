// The kit's own copy of the program's environment, which the shell edits
// (PROMPT) and hands to the programs it runs.
#pragma once

#include <cstdint>
#include <optional>
#include <vector>

#include "platform/pstring.h"

// Made on first change from the DOS environment, in its order; an empty
// entry is a removed variable. Until it exists, reads go to DOS.
struct EnvironmentCopy {
  std::vector<String255> entries;
};
extern std::optional<EnvironmentCopy> EnvCopy;

// The value of a variable ("" when it is not set); names compare without
// regard to case.
String255 GetEnvVar(const String255& name);
// NAME=value: sets, replaces or (with nothing after "=") removes the
// variable; the name is stored in upper case. Gives the number of entries.
int SetEnvVar(const String255& text);
// The environment block for a child: each non-empty entry and a zero
// byte, then one more zero byte; empty when there is no copy or no entry
// (the child inherits the program's environment).
std::vector<std::uint8_t> EnvironmentBlock();
