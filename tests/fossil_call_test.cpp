// A remote call through the FOSSIL: the kit's output pipeline, file display
// and key input over the FOSSIL driver and the machine's resident FOSSIL,
// next to the same call over the UART driver on the same board. The caller
// must see the same bytes and the door must end the same way.
#include <gtest/gtest.h>

#include <functional>
#include <string>

#include "comm/fossil_driver.h"
#include "comm/port_services.h"
#include "comm/uart_detect.h"
#include "comm/uart_driver.h"
#include "kit/interact/door_input.h"
#include "kit/output/door_output.h"
#include "kit/output/file_display.h"
#include "kit/startup/door_settings.h"
#include "kit/startup/port_open.h"
#include "platform/pc/machine.h"
#include "tests/fossil_rig.h"

namespace {

enum class Driver { Uart, Fossil };

constexpr std::uint16_t kCom1 = 0x3F8;

// The caller's port opened as the kit opens it for each driver: FOSSIL
// with the transmit-and-wait and count options, the UART with its FIFO;
// then DTR, RTS, hardware flow, and DTR kept up at close.
void OpenCallerPort(Driver driver) {
  if (driver == Driver::Fossil) {
    DriverInstallFossil();
  } else {
    DriverInstallUart();
    if (!UartFifoEnabled(kCom1)) UartSetFifo(kCom1, true, 8);
  }
  PortTable.PortOpen(PortHandle, 0, 5000, 5000);
  if (PortError != 0) {
    ADD_FAILURE() << "open: " << PortError;
    Halt(static_cast<std::uint8_t>(PortError));
  }
  if (driver == Driver::Fossil)
    PortSetOptions(PortHandle, PortOptions::FossilTransmitWait | PortOptions::FossilCountFix);
  PortSetDtr(PortHandle, true);
  PortSetRts(PortHandle, true);
  PortEnableHardwareFlow(PortHandle, 4000, 500, 0x000A);
  if (PortOptionsSet(PortHandle, PortOptions::DropOnClose))
    PortClearOptions(PortHandle, PortOptions::DropOnClose);
  DoorSettings.LocalMode = false;
  DoorSettings.CarrierCheck = true;
}

// A few interrupt windows: the UART driver hears of a modem-status change
// from its interrupt, the FOSSIL driver when it asks.
void AMomentPasses() {
  for (int i = 0; i < 4; ++i) Pc().Window();
}

struct Call {
  int status = -1;
  std::string wire;
  std::string out;
  bool dtrAtEnd = false;
};

// One call on a board with COM1's chip and FOSSIL port 0 on one line.
Call RunCall(Driver driver, const std::function<void(TestPeer&)>& body) {
  ScratchDir dir;
  dir.Write("PICTURE.ANS", FossilTestPicture());
  FossilPc board;
  Call call;
  call.status = board.pc.Run([&] {
    OpenCallerPort(driver);
    body(*board.peer);
    // The end of the call: what the kit still holds goes out first.
    PortDrainOutput(PortHandle, 182);
  });
  board.Windows(64);
  call.wire = board.peer->Received();
  call.out = board.pc.out();
  call.dtrAtEnd = board.peer->Dtr();
  return call;
}

void ExpectSameCall(const std::function<void(TestPeer&)>& body, int status) {
  const Call uart = RunCall(Driver::Uart, body);
  const Call fossil = RunCall(Driver::Fossil, body);
  EXPECT_EQ(uart.status, status);
  EXPECT_EQ(fossil.status, status);
  EXPECT_FALSE(fossil.wire.empty());
  EXPECT_EQ(fossil.wire, uart.wire);
  EXPECT_EQ(fossil.out, uart.out);
  // The FOSSIL stays initialised after the door, DTR up for the BBS.
  EXPECT_TRUE(fossil.dtrAtEnd);
}

TEST(FossilCall, ScreenPictureAndKeysAsOverTheUart) {
  ExpectSameCall(
      [](TestPeer& peer) {
        DoorSettings.Ansi = true;
        DoorClearScreen();
        DoorShowFile("PICTURE.ANS", false);
        DoorSettings.UsePipeCodes = true;
        DoorGotoXY(10, 5);
        DoorWriteLn("|14Press |11a key|07 ...");
        peer.Send(
            "\x1b[A"
            "q");
        const std::uint8_t up = DoorGetKey();
        const std::uint8_t q = DoorGetKey();
        DoorWriteLn(String255("keys ") + std::to_string(up) + " " + std::to_string(q));
      },
      0);
}

TEST(FossilCall, LostCarrierEndsWith99AsOverTheUart) {
  ExpectSameCall(
      [](TestPeer& peer) {
        DoorWriteLn("before the line went");
        peer.SetCarrier(false);
        AMomentPasses();
        DoorWriteLn("never sent");
      },
      99);
}

TEST(FossilCall, LostCarrierWhileWaitingForAKey) {
  ExpectSameCall(
      [](TestPeer& peer) {
        DoorWrite("Your choice: ");
        peer.Send("y");
        DoorWriteLn(String255(std::string(1, static_cast<char>(DoorGetKey()))));
        peer.SetCarrier(false);
        DoorGetKey();
      },
      99);
}

}  // namespace
