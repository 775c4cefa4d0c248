// A virtual PC whose resident FOSSIL serves port 0 over a test peer that
// is also COM1's line, as a sysop's binding gives one line to both:
//
//   FossilPc f;
//   f.Call(fossil::kInitialize);
//   f.peer->Send("x");
//   EXPECT_EQ(f.Call(fossil::kReceiveWait).Al(), 'x');
#pragma once

#include <cstdint>
#include <memory>
#include <string>

#include "platform/fossil.h"
#include "platform/intr.h"
#include "tests/serial_pc.h"

// A screen of ANSI colours and CP437 blocks for a call to show.
inline std::string FossilTestPicture() {
  std::string picture;
  for (int row = 0; row < 30; ++row)
    picture += "\x1b[1;3" + std::to_string(row % 8) + ";4" + std::to_string((row + 3) % 8) + "m" +
               "row " + std::to_string(row) + " \xDB\xB2\xB1\xB0 of the picture\x1b[0m\r\n";
  return picture;
}

struct FossilRig {
  bool loaded = true;
  std::uint16_t receiveSize = 4096;
  std::uint16_t transmitSize = 4096;
  bool chip = true;  // a 16550 at 3F8h on the same line
};

class FossilPc {
 public:
  explicit FossilPc(FossilRig rig = {})
      : peer(std::make_shared<TestPeer>()), pc(Board(rig, peer)) {}

  // Interrupt 14h with AH = function and AL, DX as given; the registers
  // as the FOSSIL left them.
  Registers Call(std::uint8_t function, std::uint8_t al = 0, std::uint16_t dx = 0) {
    Registers r;
    r.SetAh(function);
    r.SetAl(al);
    r.dx = dx;
    Intr(fossil::kInterrupt, r);
    return r;
  }
  void Windows(int n = 4) {
    for (int i = 0; i < n; ++i) pc.machine().Window();
  }

  std::shared_ptr<TestPeer> peer;
  VirtualPc pc;

 private:
  static VirtualPcOptions Board(const FossilRig& rig, const std::shared_ptr<TestPeer>& peer) {
    VirtualPcOptions o;
    o.fossil.loaded = rig.loaded;
    o.fossil.lines = {peer};
    o.fossil.receiveBufferSize = rig.receiveSize;
    o.fossil.transmitBufferSize = rig.transmitSize;
    if (rig.chip) o.uarts.push_back(UartOn(peer));
    return o;
  }
};
