#include "tests/remote_board.h"

#include <algorithm>

#include "comm/port_table.h"
#include "comm/uart_detect.h"
#include "kit/startup/door_settings.h"
#include "kit/startup/port_open.h"
#include "platform/ports.h"

namespace cf = caller_field;

RemoteBoard::RemoteBoard() {
  SetRecordString(caller, cf::UserName, "Ada Vexley");
  SetRecordNumber(caller, cf::MinutesLeft, 30);
  SetRecordNumber(caller, cf::AnsiGraphics, 1);
  SetRecordNumber(caller, cf::LocalLogin, 0);
  SetRecordNumber(caller, cf::ComPort, 1);
  SetRecordString(config, config_field::BoardName, "Harbour BBS");
  uarts.push_back(UartOn(line));
}

VirtualPcOptions RemoteBoard::Options() {
  if (fossil) SetRecordNumber(caller, cf::CommDriver, kCommDriverFossil);
  dir.Write("PCEDOOR.DA0", std::string(caller.begin(), caller.end()));
  dir.Write("EXPRESS.CF0", std::string(config.begin(), config.end()));
  VirtualPcOptions o;
  o.params = params;
  o.environment = {"PCEXPRESS=" + dir.path()};
  o.uarts = uarts;
  if (fossil) o.fossil.lines = {line};
  o.modelByte = modelByte;
  return o;
}

int RemoteBoard::Run(VirtualPc& pc, const std::function<void()>& body) {
  return pc.Run([&] {
    line->Start(pc.clock());
    for (const UartConfig& u : uarts)
      if (u.line && lineLeftUp)
        PortOut(static_cast<std::uint16_t>(u.base + uart::kModemControl), uart::kDtr | uart::kRts);
    if (beforeInit) beforeInit();
    DoorInit();
    body();
  });
}

CallerRecordBlock RemoteBoard::CallerOnDisk() const {
  const std::string bytes = dir.Read("PCEDOOR.DA0");
  CallerRecordBlock b{};
  std::copy_n(bytes.begin(), std::min(bytes.size(), b.size()), b.begin());
  return b;
}

bool NoPortOpen() {
  for (std::uint8_t slot = 1; slot <= PortRegistryRecord::kSlots; ++slot)
    if (PortRegistry[slot] != nullptr) return false;
  return true;
}
