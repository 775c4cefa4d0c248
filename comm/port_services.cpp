#include "comm/port_services.h"

void PortFlushIn(PortRef h) { PortTable.PortFlushBuffers(h, true, false); }
void PortFlushOut(PortRef h) { PortTable.PortFlushBuffers(h, false, true); }
bool PortCarrier(PortRef h) { return (PortTable.PortModemStatus(h) & 0x80) != 0; }
