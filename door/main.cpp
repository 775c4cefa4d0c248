// The door's executable: the kit's start-up, then the info door, on the
// platform's machine.
#include "door/miravelt.h"
#include "kit/interact/door_input.h"
#include "kit/startup/door_settings.h"
#include "kit/startup/host_files.h"
#include "platform/call_summary.h"
#include "platform/startup.h"

namespace {
void Door() {
  ProgramStartup();
  MiraveltMain();
}

// For the sysop's list of nodes: until the caller's record is read there
// is no caller, and no minutes to count.
CallSummary Summary() {
  CallSummary s;
  const String255 name = RecordString(CallerRecord, caller_field::UserName);
  s.caller = name.Str();
  if (!s.caller.empty()) s.minutesLeft = DoorMinutesLeft();
  return s;
}
}  // namespace

int main(int argc, char** argv) {
  SetCallSummarySource(Summary);
  return RunOnHost(argc, argv, Door);
}
