#include "kit/output/code_stages.h"

// The code tables come with the colour- and macro-code support; until then
// each stage leaves the text as it is.
void TranslatePipeCodes(String255&) {}
void ExpandMacros(String255&) {}
void TranslateColourCodes(String255&) {}
