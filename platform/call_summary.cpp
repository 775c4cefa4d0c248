#include "platform/call_summary.h"

namespace {
CallSummarySource gSource = nullptr;
}  // namespace

void SetCallSummarySource(CallSummarySource source) { gSource = source; }

CallSummary CurrentCallSummary() { return gSource ? gSource() : CallSummary{}; }
