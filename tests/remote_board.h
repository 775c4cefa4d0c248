// A board with a caller on line: the drop file and configuration of a
// remote call on COM1, written into a scratch home directory, and a
// virtual PC whose COM1 (0x3F8, IRQ 4) is the caller's line.
//
//   RemoteBoard board;
//   VirtualPc pc(board.Options());
//   int status = board.Run(pc, [] { DoorWrite("hello"); });
//   EXPECT_EQ(board.line->Received(), "hello");
//
// Run starts the kit as the door does (DoorInit), with each chip's DTR
// and RTS up as the BBS leaves them.
#pragma once

#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "kit/startup/host_files.h"
#include "tests/caller_line.h"
#include "tests/serial_pc.h"
#include "tests/virtual_pc.h"

struct RemoteBoard {
  RemoteBoard();

  ScratchDir dir;
  CallerRecordBlock caller{};
  BbsConfigBlock config{};
  std::shared_ptr<CallerLine> line = std::make_shared<CallerLine>();
  // The board's serial ports; COM1 on the caller's line to begin with.
  std::vector<UartConfig> uarts;
  std::vector<std::string> params;
  std::uint8_t modelByte = 0xFC;  // the BIOS model byte (an AT)
  // The BBS hands the line over with DTR and RTS up.
  bool lineLeftUp = true;
  // The call runs through the resident FOSSIL: the drop file's CommDriver
  // is 3 and FOSSIL port 0 is on COM1's line, as the sysop's binding
  // gives one line to both.
  bool fossil = false;
  // Runs on the machine before DoorInit.
  std::function<void()> beforeInit;

  // Writes the records and gives the machine's options.
  VirtualPcOptions Options();
  int Run(VirtualPc& pc, const std::function<void()>& body);
  // The drop file as it is on disk now.
  CallerRecordBlock CallerOnDisk() const;
};

// No port left in the serial layer's registry.
bool NoPortOpen();
