// Entry points of the machine's BIOS and DOS models, one per interrupt.
#pragma once

#include "platform/intr.h"

class Machine;

void VideoBios(Machine& m, Registers& r);     // 10h
void SystemBios(Machine& m, Registers& r);    // 15h
void KeyboardBios(Machine& m, Registers& r);  // 16h
void DosServices(Machine& m, Registers& r);   // 21h
void Multiplex(Machine& m, Registers& r);     // 2Fh
