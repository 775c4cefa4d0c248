// SIGHUP and SIGTERM, the BBS or the sysop's terminal going away: the
// handler only notes the signal and wakes a sleeping poll() through a
// pipe; the machine acts on the note at its next interrupt window.
#pragma once

namespace host {

// Catches SIGHUP and SIGTERM from now on; a signal ignored on purpose
// (SIGHUP under nohup) stays ignored. Safe to call again.
void InstallEndSignals();
// Puts the signals back as they were and forgets any signal noted.
void RemoveEndSignals();

// Whether one of them came since installation (or since the last take);
// taking it empties the pipe, so an idle wait sleeps again.
bool EndSignalled();
bool TakeEndSignal();
// Readable once one came, so an idle wait on it wakes; -1 while neither
// is installed.
int EndSignalFd();

}  // namespace host
