// The PC's devices, plugged into the machine as it is built: which model
// answers which ports and software interrupts, and which is served at
// every interrupt window. A new device is added here.
#include "platform/pc/bios.h"
#include "platform/pc/dos.h"
#include "platform/pc/ems.h"
#include "platform/pc/end_signals.h"
#include "platform/pc/fossil.h"
#include "platform/pc/keyboard.h"
#include "platform/pc/machine.h"
#include "platform/pc/speaker.h"
#include "platform/pc/sysop_console.h"
#include "platform/pc/uart_card.h"
#include "platform/pc/video.h"
#include "platform/pc/xms.h"

namespace {

constexpr std::uint8_t kVideoBios = 0x10;
constexpr std::uint8_t kFossil = 0x14;
constexpr std::uint8_t kSystemServices = 0x15;
constexpr std::uint8_t kKeyboardBios = 0x16;
constexpr std::uint8_t kDosServices = 0x21;
constexpr std::uint8_t kMultiplex = 0x2F;
constexpr std::uint8_t kExpandedMemory = 0x67;

}  // namespace

void Machine::FitDevices(MachineConfig& config) {
  m_video = &Plug(std::make_unique<Video>(*this, config.mono));
  ClaimInterrupt(kVideoBios, *m_video);
  m_keyboard = &Plug(std::make_unique<Keyboard>(*this));
  ClaimInterrupt(kKeyboardBios, *m_keyboard);
  SystemBios& bios = Plug(std::make_unique<SystemBios>(*this, config.modelByte,
                                                       config.hasSystemConfig, config.submodel));
  ClaimInterrupt(kSystemServices, bios);
  ClaimInterrupt(kMultiplex, bios);
  m_dos = &Plug(std::make_unique<Dos>(*this, config.params, config.environment, config.programPath,
                                      std::move(config.drives)));
  m_dos->PresentHostShell(config.hostShellInterpreter);
  m_dos->RunChildrenWith(std::move(config.childProgram));
  m_dos->MarkRemoteDrives(config.remoteDrives);
  ClaimInterrupt(kDosServices, *m_dos);
  if (config.ems.pages)
    ClaimInterrupt(kExpandedMemory, Plug(std::make_unique<ExpandedMemory>(*this, config.ems)));
  if (config.xms.kilobytes) {
    ExtendedMemory& xms =
        Plug(std::make_unique<ExtendedMemory>(*this, config.xms, InterruptDevice(kMultiplex)));
    ClaimInterrupt(kMultiplex, xms);
    ClaimFarEntry(static_cast<std::uint32_t>(ExtendedMemory::kDriverSegment) << 16 |
                      ExtendedMemory::kEntryOffset,
                  xms);
  }

  // The FOSSIL before the serial cards: it is served and pumped first, so
  // a chip sharing one of its lines hears the line's news after it. A
  // COMn bound to a host line gives FOSSIL port n-1 the same line object
  // (config.fossil.lines[n-1]); the chip then gets the FOSSIL's view of it.
  ResidentFossil* fossil = nullptr;
  if (config.fossil.loaded && !config.fossil.lines.empty()) {
    fossil = &Plug(std::make_unique<ResidentFossil>(config.fossil, *this));
    ClaimInterrupt(kFossil, *fossil);
    ServeAtWindows(*fossil, fossil->Busy());
  }

  // A COM address with no line bound has no chip: its ports float.
  std::vector<UartCard*> cards;
  for (UartConfig& u : config.uarts) {
    if (!u.line) continue;
    if (fossil) u.line = fossil->ChipSide(std::move(u.line));
    UartCard& card = Plug(std::make_unique<UartCard>(*this, u));
    ClaimPorts(card, u.base, UartCard::kPorts);
    ServeAtWindows(card, card.Due());
    cards.push_back(&card);
  }
  EndSignalWatch& ends = Plug(std::make_unique<EndSignalWatch>(*this, std::move(cards), fossil));
  ServeAtWindows(ends, ends.Due());

  m_sysop = &Plug(
      std::make_unique<SysopConsole>(*this, *m_video, *m_keyboard, std::move(config.terminal),
                                     std::move(config.stdoutSink), std::move(config.watchSeat)));
  m_speaker = &Plug(std::make_unique<Speaker>(*this, *m_sysop));
}
