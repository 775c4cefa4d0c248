#include "platform/pc/keyboard.h"

#include "platform/bios_data.h"
#include "platform/pc/machine.h"

namespace {

// Modifier flags of a typed key are released this long after it was
// handed over, as if the sysop had let go of Shift.
constexpr std::uint64_t kModifierReleaseMicros = 200000;
// A queued key is handed over this soon even while the program sleeps.
constexpr std::uint64_t kTypeAheadMicros = 1000;

// The basic functions know no F11/F12 and no E0-prefixed codes.
std::uint16_t Basic(std::uint16_t code) {
  if ((code & 0xFF) == 0xE0) return code & 0xFF00;
  return code;
}

}  // namespace

Keyboard::Keyboard(Machine& machine) : m_machine(machine) {
  m_machine.SetBiosWord(bda::kKbdHead, bda::kKbdBufferStart);
  m_machine.SetBiosWord(bda::kKbdTail, bda::kKbdBufferStart);
  m_machine.SetBiosWord(bda::kKbdBufferStartPtr, bda::kKbdBufferStart);
  m_machine.SetBiosWord(bda::kKbdBufferEndPtr, bda::kKbdBufferEnd);
}

void Keyboard::TypeKeys(const std::vector<host::Keystroke>& keys) {
  m_typeAhead.insert(m_typeAhead.end(), keys.begin(), keys.end());
}

void Keyboard::DropTypeAhead() { m_typeAhead.clear(); }

void Keyboard::TypeText(std::string_view ascii) {
  for (char c : ascii)
    m_typeAhead.push_back({static_cast<std::uint16_t>(static_cast<std::uint8_t>(c)), 0});
}

// One key at a time, since the kit drops local type-ahead right after each
// key it reads.
void Keyboard::Feed() {
  if (!BufferEmpty()) return;
  const std::uint32_t shift = Machine::Linear(bda::kSegment, bda::kShiftFlags);
  const std::uint8_t locks = m_machine.ReadB(shift) & static_cast<std::uint8_t>(~kShiftKeys);
  const std::uint64_t now = m_machine.ClockSource().MonotonicMicros();
  if (m_typeAhead.empty()) {
    if (now - m_keyDeliveredAt >= kModifierReleaseMicros) m_machine.WriteB(shift, locks);
    return;
  }
  const host::Keystroke k = m_typeAhead.front();
  m_typeAhead.pop_front();
  Push(k.code);
  m_machine.WriteB(shift, static_cast<std::uint8_t>(locks | (k.shift & kShiftKeys)));
  m_keyDeliveredAt = now;
}

void Keyboard::Interrupt(std::uint8_t n, Registers& r) {
  (void)n;
  switch (r.Ah()) {
    case 0x00:  // read a key, waiting for one
    case 0x10:
      m_machine.Window();
      Feed();
      while (BufferEmpty()) {
        m_machine.Idle();
        Feed();
      }
      r.ax = r.Ah() == 0x00 ? Basic(Front()) : Front();
      Pop();
      return;
    case 0x01:  // is a key there: ZF clear and the key, left in the buffer
    case 0x11:
      m_machine.Window();
      Feed();
      if (BufferEmpty()) {
        r.flags |= kZeroFlag;
      } else {
        r.flags &= static_cast<std::uint16_t>(~kZeroFlag);
        r.ax = r.Ah() == 0x01 ? Basic(Front()) : Front();
      }
      return;
    case 0x02:  // shift flags
    case 0x12: r.SetAl(m_machine.ReadB(Machine::Linear(bda::kSegment, bda::kShiftFlags))); return;
    default: return;
  }
}

// A key just taken, or just come, is input the program is working
// through; one it has left in the buffer for a whole pass is not, and
// keeps nothing awake (a door busy sending does not read its keys).
void Keyboard::BeforeIdle(IdleWait& wait) {
  const std::uint16_t head = m_machine.BiosWord(bda::kKbdHead);
  const std::uint16_t tail = m_machine.BiosWord(bda::kKbdTail);
  const bool keyJustTaken = head != m_idleHead;
  const bool keyJustCome = tail != m_idleTail;
  m_idleHead = head;
  m_idleTail = tail;
  if (keyJustTaken || keyJustCome)
    wait.NoSleep();
  else if (BufferEmpty() && !m_typeAhead.empty())
    wait.Within(kTypeAheadMicros);
}

bool Keyboard::BufferEmpty() const {
  return m_machine.BiosWord(bda::kKbdHead) == m_machine.BiosWord(bda::kKbdTail);
}

std::uint16_t Keyboard::Front() const {
  return m_machine.BiosWord(m_machine.BiosWord(bda::kKbdHead));
}

void Keyboard::Pop() {
  m_machine.SetBiosWord(bda::kKbdHead, Next(m_machine.BiosWord(bda::kKbdHead)));
}

void Keyboard::Push(std::uint16_t code) {
  const std::uint16_t tail = m_machine.BiosWord(bda::kKbdTail);
  const std::uint16_t next = Next(tail);
  if (next == m_machine.BiosWord(bda::kKbdHead)) return;  // full: the key is lost, as on a PC
  m_machine.SetBiosWord(tail, code);
  m_machine.SetBiosWord(bda::kKbdTail, next);
}

std::uint16_t Keyboard::Next(std::uint16_t at) const {
  const std::uint16_t next = static_cast<std::uint16_t>(at + 2);
  return next >= m_machine.BiosWord(bda::kKbdBufferEndPtr)
             ? m_machine.BiosWord(bda::kKbdBufferStartPtr)
             : next;
}
