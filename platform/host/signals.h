// SIGHUP and SIGTERM, the BBS or the sysop's terminal going away, and
// SIGINT and SIGQUIT, which end the door the same way: the handler only
// notes the signal and wakes a sleeping poll() through a pipe; the machine
// acts on the note at its next interrupt window, and a wait before there
// is a machine (a listen: line's) gives up on it.
#pragma once

namespace host {

// Catches the four from now on; a signal ignored on purpose (SIGHUP under
// nohup, SIGINT and SIGQUIT for a background job) stays ignored. Safe to
// call again.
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
// One of the two descriptors of that pipe: the door's own, taken at its
// start where a descriptor the BBS did not hand over would be.
bool IsEndSignalPipe(int fd);

}  // namespace host
