// Memory by real-mode address over the current machine.
#include "platform/bios_data.h"

#include "platform/pc/machine.h"
#include "platform/pc/video.h"

namespace {

// A read of BIOS data is an interrupt window; one of the tick count or the
// midnight flag also brings them up to the clock.
void BiosDataRead(Machine& m, std::uint16_t seg, std::uint16_t off) {
  if (seg != bda::kSegment) return;
  if (off + 3 >= bda::kTickCount && off <= bda::kMidnightFlag) m.SyncTicks();
  m.Window();
}

// The adapters' memory, from the monochrome one's to the end of the
// colour one's.
constexpr std::uint16_t kVideoMemoryEnd = 0xC000;

void Written(Machine& m, std::uint16_t seg) {
  if (seg >= kMonoVideoSegment && seg < kVideoMemoryEnd) m.Display().Changed();
}

}  // namespace

std::uint8_t PeekB(std::uint16_t seg, std::uint16_t off) {
  Machine& m = Pc();
  BiosDataRead(m, seg, off);
  return m.ReadB(Machine::Linear(seg, off));
}
std::uint16_t PeekW(std::uint16_t seg, std::uint16_t off) {
  Machine& m = Pc();
  BiosDataRead(m, seg, off);
  return m.ReadW(Machine::Linear(seg, off));
}
std::uint32_t PeekD(std::uint16_t seg, std::uint16_t off) {
  Machine& m = Pc();
  BiosDataRead(m, seg, off);
  return m.ReadD(Machine::Linear(seg, off));
}
void PokeB(std::uint16_t seg, std::uint16_t off, std::uint8_t v) {
  Machine& m = Pc();
  m.WriteB(Machine::Linear(seg, off), v);
  Written(m, seg);
}
void PokeW(std::uint16_t seg, std::uint16_t off, std::uint16_t v) {
  Machine& m = Pc();
  m.WriteW(Machine::Linear(seg, off), v);
  Written(m, seg);
}
