// A device on the board. Every model the machine holds is one, and the
// machine treats them all alike: it decodes the ports and software
// interrupts a device claimed straight to it, serves at every interrupt
// window the devices that asked, pumps every device's host side, and when
// the program gives up its time slice waits on what the devices name. A
// new device (a FOSSIL, EMS, XMS, a card on a host line) overrides what it
// needs and is plugged in where the board is fitted (platform/pc/board.cpp).
#pragma once

#include <cstdint>

#include "platform/intr.h"
#include "platform/pc/idle_wait.h"

class Device {
 public:
  virtual ~Device() = default;

  // A read or write of a port the device claimed.
  virtual std::uint8_t In(std::uint16_t port) {
    (void)port;
    return 0xFF;
  }
  virtual void Out(std::uint16_t port, std::uint8_t value) {
    (void)port;
    (void)value;
  }

  // A software interrupt the device claimed, on the caller's registers.
  virtual void Interrupt(std::uint8_t n, Registers& r) {
    (void)n;
    (void)r;
  }

  // A far call to an entry point the device claimed (its far address:
  // segment in the high word).
  virtual void FarCall(std::uint32_t entry, Registers& r) {
    (void)entry;
    (void)r;
  }

  // At every interrupt window, once the device asked for it; a device that
  // names the flag of its own work is served only while that is set or a
  // line has news (Machine::ServeAtWindows). It runs after every port
  // access, so it must cost next to nothing while nothing moves.
  virtual void Serve() {}

  // The host side moves: at the interrupt windows, at most about once a
  // millisecond, and after every idle wait. Without mayRead the idle wait
  // ran out with no descriptor readable, so nothing needs reading.
  virtual void Pump(std::uint64_t nowMicros, bool mayRead) {
    (void)nowMicros;
    (void)mayRead;
  }

  // The program gives up its time slice: what is pending for the host
  // goes out now, and the device names the descriptors and the deadline
  // it waits for.
  virtual void BeforeIdle(IdleWait& wait) { (void)wait; }

  // A child program has ended; nothing of the program ran meanwhile.
  virtual void AfterChild() {}
};
