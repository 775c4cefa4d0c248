// The keyboard: keys typed on the sysop's side wait in a type-ahead queue
// and are handed to the BIOS buffer one at a time, as a typist would, when
// the program asks the keyboard; the keyboard BIOS (16h) reads that
// buffer. The buffer is always the one the BIOS data area describes: its
// head and tail at 0040:001A/001C wrap between the start and end pointers
// at 0040:0080/0082, wherever those put it.
#pragma once

#include <cstdint>
#include <deque>
#include <string_view>
#include <vector>

#include "platform/host/bridges.h"
#include "platform/pc/device.h"

class Machine;

class Keyboard final : public Device {
 public:
  // Sets up the BIOS buffer at its usual place, empty.
  explicit Keyboard(Machine& machine);

  // Queues keys to be handed over one at a time.
  void TypeKeys(const std::vector<host::Keystroke>& keys);
  void TypeText(std::string_view ascii);
  bool KeysQueued() const { return !m_typeAhead.empty(); }
  // Forgets the keys typed and not yet handed over.
  void DropTypeAhead();
  // The program asks the keyboard: the next typed key goes to the BIOS
  // buffer if that is empty; with none left the modifiers are let go.
  void Feed();

  // Interrupt 16h.
  void Interrupt(std::uint8_t n, Registers& r) override;
  // A key in the buffer, or one taken since the last idle pass, is still
  // being handled: the program is about to act on it, so it does not
  // sleep; a queued key is handed over within a millisecond.
  void BeforeIdle(IdleWait& wait) override;

 private:
  bool BufferEmpty() const;
  std::uint16_t Front() const;
  void Pop();
  void Push(std::uint16_t code);
  // The buffer slot after `at`, wrapping at the end pointer.
  std::uint16_t Next(std::uint16_t at) const;

  Machine& m_machine;
  std::deque<host::Keystroke> m_typeAhead;
  std::uint64_t m_keyDeliveredAt = 0;
  std::uint16_t m_idleHead = 0;
  std::uint16_t m_idleTail = 0;
};
