// Input and output redirection in a program's parameters, as the command
// interpreter reads it: <in, >out, >>out (appended), >&err, >&>err.
#pragma once

#include "platform/pstring.h"

// A name is "" when the stream is not redirected; an appended stream's
// name starts with ">".
struct Redirections {
  String255 input, output, error;
};

// Takes the redirections out of the parameters, which are cut just before
// the first one. False when they are malformed (a missing name, a stream
// named twice).
bool ParseRedirections(String255& parameters, Redirections& names);
