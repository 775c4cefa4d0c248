// The text-rewriting stages of the output: pipe colour codes, macro codes
// and @X colour codes. They rewrite a working text in place.
#pragma once

#include "platform/pstring.h"

void TranslatePipeCodes(String255& text);
void ExpandMacros(String255& text);
void TranslateColourCodes(String255& text);
