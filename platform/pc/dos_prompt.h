// The command interpreter's prompt on this host: the host's shell knows
// nothing of PROMPT, so the text PROMPT asks for is handed to a POSIX
// shell as its PS1.
#pragma once

#include <string>
#include <string_view>
#include <vector>

// PS1 for a PROMPT text: its $ codes as COMMAND.COM reads them ($P the
// current directory, $G > and the others, $_ a new line, an unknown code
// nothing), the rest of the text as it stands, quoted so that the shell's
// own expansion of PS1 leaves it alone. drive is the current drive's
// letter, version what $V shows.
std::string PosixPromptFor(std::string_view prompt, char drive, std::string_view version);

// When the environment has a PROMPT, its PS1 (any other PS1 replaced).
void AddPosixPrompt(std::vector<std::string>& environment, char drive, std::string_view version);
