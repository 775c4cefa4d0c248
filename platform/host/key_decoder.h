// Turns what a terminal sends for each key (xterm, tmux/screen, rxvt and the
// Linux console) into the keystrokes a PC keyboard would have given the BIOS.
// Pure byte work, no host calls, so it can be tested on its own.
#pragma once

#include <cstddef>
#include <cstdint>
#include <vector>

#include "platform/bios_data.h"
#include "platform/host/bridges.h"

namespace host {

class KeyDecoder {
 public:
  // How long an ESC, or the start of a sequence, waits for the rest before
  // it is taken as typed. Terminals send a whole sequence in one write, so
  // anything slower than this is a person.
  static constexpr std::uint64_t kEscTimeoutMicros = 30000;

  // Decodes the bytes; a sequence cut off at the end of them is kept for the
  // next call. nowMicros is any monotonic time, used only for the ESC wait.
  void Feed(const std::uint8_t* bytes, std::size_t n, std::uint64_t nowMicros,
            std::vector<Keystroke>& out);

  // Lets out what has waited longer than kEscTimeoutMicros: a lone ESC
  // becomes the Esc key, ESC [ and ESC O become Alt+[ and Alt+Shift+O, and a
  // sequence cut off inside its parameters is dropped.
  void Flush(std::uint64_t nowMicros, std::vector<Keystroke>& out);

 private:
  enum class State { kGround, kEsc, kCsi, kSs3, kLinuxFn };

  void Ground(std::uint8_t b, std::vector<Keystroke>& out);
  void AfterEsc(std::uint8_t b, std::vector<Keystroke>& out);
  void InCsi(std::uint8_t b, std::vector<Keystroke>& out);
  void InSs3(std::uint8_t b, std::vector<Keystroke>& out);
  void DispatchCsi(std::uint8_t final, std::vector<Keystroke>& out);
  void StartSequence();

  State m_state = State::kGround;
  std::uint64_t m_lastByteMicros = 0;
  // Parameters of the sequence being read: up to two numbers, as xterm sends
  // at most "key;modifier" for the keys we know.
  static constexpr int kMaxParams = 2;
  int m_params[kMaxParams] = {};
  int m_paramCount = 0;
  bool m_paramsSeen = false;  // any parameter or intermediate byte at all
  bool m_unusable = false;    // private marker, intermediates, too many numbers
};

}  // namespace host
