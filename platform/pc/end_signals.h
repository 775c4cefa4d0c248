// The BBS or the sysop's terminal going away (SIGHUP, SIGTERM) as the PC
// would see it: in a remote call every serial line loses its carrier, the
// chips' and the FOSSIL's alike, so the kit's own lost-carrier path ends
// the door with its message and exit code 99; in a local call, with no
// port open, the program is halted with 99. Either way the exit chain runs
// and writes the records back.
#pragma once

#include <cstdint>
#include <vector>

#include "platform/pc/device.h"

class Machine;
class ResidentFossil;
class UartCard;

class EndSignalWatch final : public Device {
 public:
  // The exit code of a call that lost its caller.
  static constexpr std::uint16_t kLostCarrierExit = 99;
  // A door that does not look at carrier (-C) is halted when this long
  // has passed since the carrier went.
  static constexpr std::uint64_t kCarrierGraceMicros = 2000000;

  // `fossil`: the resident FOSSIL, if one is loaded.
  EndSignalWatch(Machine& machine, std::vector<UartCard*> cards, ResidentFossil* fossil)
      : m_machine(machine), m_cards(std::move(cards)), m_fossil(fossil) {}

  // Halts only where a program could have been interrupted: outside any
  // interrupt handler (IF set).
  void Serve() override {
    if (m_haltDue) HaltIfAllowed();
  }
  const bool& Due() const { return m_haltDue; }
  void Pump(std::uint64_t nowMicros, bool mayRead) override;
  void BeforeIdle(IdleWait& wait) override;

 private:
  void Act(std::uint64_t nowMicros);
  void HaltIfAllowed();

  Machine& m_machine;
  std::vector<UartCard*> m_cards;
  ResidentFossil* m_fossil;
  bool m_acted = false;
  bool m_haltDue = false;
  std::uint64_t m_haltAt = 0;  // the carrier went: the latest the door may still run
};
