// The two kinds of in-text colour codes: "|nn" pipe codes and "@Xnn" codes
// that read as a PC text attribute. With ANSI off they are removed.
#pragma once

#include <cstdint>

#include "platform/pstring.h"

void TranslatePipeCodes(String255& text);
void TranslateColourCodes(String255& text);

// The sequence a pipe code (0-59) or an @X code (0x00-0x9F) stands for;
// empty when it has none.
String255 PipeCodeSequence(std::uint8_t n);
String255 ColourCodeSequence(std::uint8_t code);
