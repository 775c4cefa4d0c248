// For signal handlers elsewhere (SIGSEGV, SIGFPE) that end the process
// while the sysop's terminal is in full-screen mode.
#pragma once

namespace host {

// Puts the terminal back into the mode it had before the sysop's screen
// opened: the saved tty settings, main screen, visible cursor, plain
// attributes. Async-signal-safe; does nothing if no screen is open or it
// has already been restored.
void RestoreTerminalFromSignal();

}  // namespace host
