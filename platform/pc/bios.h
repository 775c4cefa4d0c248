// The system BIOS in ROM at F000h: the model byte and the
// system-configuration table, system services (15h) and the multiplex
// interrupt (2Fh), which between them carry the two calls a program makes
// to give up its time slice.
#pragma once

#include <cstdint>

#include "platform/pc/device.h"

class Machine;

class SystemBios final : public Device {
 public:
  // Without a configuration table, function C0h fails as on the BIOSes
  // that predate it.
  SystemBios(Machine& machine, std::uint8_t modelByte, bool hasSystemConfig, std::uint8_t submodel);

  void Interrupt(std::uint8_t n, Registers& r) override;

 private:
  void SystemServices(Registers& r);
  void Multiplex(Registers& r);

  Machine& m_machine;
  std::uint32_t m_systemConfig = 0;  // far address; 0 when there is none
};
