// The runtime's key reads over the keyboard BIOS (16h).
#include "platform/keyboard.h"

#include "platform/intr.h"
#include "platform/pc/dos.h"
#include "platform/pc/keyboard.h"
#include "platform/pc/machine.h"
#include "platform/pc/sysop_console.h"

namespace {
std::uint8_t& PendingScan() { return Pc().Process().Crt().pendingScan; }
}  // namespace

bool KeyPressed() {
  if (PendingScan() != 0) return true;
  Registers r;
  r.ax = 0x0100;
  Intr(0x16, r);
  return (r.flags & kZeroFlag) == 0;
}

std::uint8_t ReadKey() {
  std::uint8_t& pending = PendingScan();
  if (pending != 0) {
    const std::uint8_t s = pending;
    pending = 0;
    return s;
  }
  Registers r;
  r.ax = 0x0000;
  Intr(0x16, r);
  if (r.Al() == 0) pending = r.Ah();
  return r.Al();
}

void DropTypedKeys() {
  Machine& m = Pc();
  m.Sysop().DropUnreadKeys();
  m.Keys().DropTypeAhead();
}
