// Routines above the port table that the kit calls instead of raw slots.
#pragma once

#include "comm/port_table.h"

void PortFlushIn(PortRef h);
void PortFlushOut(PortRef h);
// Bit 7 (carrier detect) of the modem status.
bool PortCarrier(PortRef h);
