// What the program tells the platform about its call, for the sysop's
// list of running nodes (nodewatch --list): the caller and the minutes
// left. The program names a function giving them; the platform calls it
// only when asked, while the program gives up its time slice.
#pragma once

#include <string>

struct CallSummary {
  std::string caller;    // as the program keeps it (CP437); empty when not known
  int minutesLeft = -1;  // negative when not known
};
using CallSummarySource = CallSummary (*)();

void SetCallSummarySource(CallSummarySource source);
// The program's summary, or an empty one when it named no source.
CallSummary CurrentCallSummary();
