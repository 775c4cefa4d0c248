// The keyboard BIOS (16h) over the buffer at 0040:001E and the runtime's
// key read on top of it.
#include "platform/keyboard.h"

#include "platform/machine.h"
#include "platform/pc/models.h"

namespace {

bool BufferEmpty(Machine& m) {
  const std::uint32_t b = Machine::Linear(bda::kSegment, 0);
  return m.ReadW(b + bda::kKbdHead) == m.ReadW(b + bda::kKbdTail);
}

std::uint16_t Front(Machine& m) {
  const std::uint32_t b = Machine::Linear(bda::kSegment, 0);
  return m.ReadW(b + m.ReadW(b + bda::kKbdHead));
}

void Pop(Machine& m) {
  const std::uint32_t b = Machine::Linear(bda::kSegment, 0);
  std::uint16_t head = static_cast<std::uint16_t>(m.ReadW(b + bda::kKbdHead) + 2);
  if (head >= m.ReadW(b + bda::kKbdBufferEndPtr)) head = m.ReadW(b + bda::kKbdBufferStartPtr);
  m.WriteW(b + bda::kKbdHead, head);
}

// The basic functions know no F11/F12 and no E0-prefixed codes.
std::uint16_t Basic(std::uint16_t code) {
  if ((code & 0xFF) == 0xE0) return code & 0xFF00;
  return code;
}

}  // namespace

void KeyboardBios(Machine& m, Registers& r) {
  switch (r.Ah()) {
    case 0x00:
    case 0x10:
      m.Window();
      m.FeedKeyboard();
      while (BufferEmpty(m)) {
        m.Idle();
        m.FeedKeyboard();
      }
      r.ax = r.Ah() == 0x00 ? Basic(Front(m)) : Front(m);
      Pop(m);
      return;
    case 0x01:
    case 0x11:
      m.Window();
      m.FeedKeyboard();
      if (BufferEmpty(m)) {
        r.flags |= kZeroFlag;
      } else {
        r.flags &= static_cast<std::uint16_t>(~kZeroFlag);
        r.ax = r.Ah() == 0x01 ? Basic(Front(m)) : Front(m);
      }
      return;
    case 0x02:
    case 0x12:
      r.SetAl(m.ReadB(Machine::Linear(bda::kSegment, bda::kShiftFlags)));
      return;
    default: return;
  }
}

bool KeyPressed() {
  if (Pc().Runtime().pendingScan != 0) return true;
  Registers r;
  r.ax = 0x0100;
  Intr(0x16, r);
  return (r.flags & kZeroFlag) == 0;
}

std::uint8_t ReadKey() {
  Machine::RuntimeState& rt = Pc().Runtime();
  if (rt.pendingScan != 0) {
    const std::uint8_t s = rt.pendingScan;
    rt.pendingScan = 0;
    return s;
  }
  Registers r;
  r.ax = 0x0000;
  Intr(0x16, r);
  if (r.Al() == 0) rt.pendingScan = r.Ah();
  return r.Al();
}

void DropTypedKeys() { Pc().DropTypedKeys(); }
