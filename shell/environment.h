// The program's environment as the shell support sees it.
#pragma once

#include "platform/pstring.h"

// The value of a variable ("" when it is not set); names compare without
// regard to case.
String255 GetEnvVar(const String255& name);
