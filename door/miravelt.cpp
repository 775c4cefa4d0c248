#include "door/miravelt.h"

#include "console/shared_text.h"
#include "console/text_format.h"
#include "kit/interact/door_input.h"
#include "kit/interact/status_bar.h"
#include "kit/output/door_output.h"
#include "kit/output/file_display.h"
#include "kit/startup/door_settings.h"
#include "platform/console.h"
#include "platform/runtime.h"
#include "platform/textio.h"

String255 InfoLines[kInfoLineCount];

PairPlace InfoPairPlace(int k) {
  if (k <= 9) return {static_cast<std::uint8_t>(8 + k), 11, 22};
  return {static_cast<std::uint8_t>(k - 1), 45, 56};
}

const String255& InfoLabel(int k) { return InfoLines[3 + 2 * k - 1]; }
const String255& InfoValue(int k) { return InfoLines[4 + 2 * k - 1]; }

namespace {

// The configuration's buffer reads, which end the file at the read limit:
// one that never ends (an endless line, a huge file) costs no more than the
// lines it can give.
TextFunc gConfigRead = nullptr;
std::uint32_t gConfigBytes = 0;

std::uint16_t BoundedConfigRead(TextRec& f) {
  if (gConfigBytes >= kInfoConfigReadLimit) {
    f.bufPos = f.bufEnd = 0;
    return 0;
  }
  const std::uint16_t err = gConfigRead(f);
  if (err != 0) return err;
  const std::uint32_t room = kInfoConfigReadLimit - gConfigBytes;
  if (f.bufEnd > room) f.bufEnd = static_cast<std::uint16_t>(room);
  gConfigBytes += f.bufEnd;
  return 0;
}

}  // namespace

void ReadInfoConfig() {
  for (String255& line : InfoLines) line.Clear();
  TextRec f;
  AssignSharedText(f, kInfoConfigName, true, false);
  Reset(f);
  // The exit code is the DOS error of the open: 2 not found, 3 path not
  // found, 5 access denied (a directory, a device or FIFO, no permission),
  // 32 locked.
  if (const std::uint16_t openErr = IOResult(); openErr != 0) {
    StdOutWrite(kInfoConfigMissing);
    Halt(openErr);
  }
  gConfigRead = f.inOutFunc;
  gConfigBytes = 0;
  f.inOutFunc = BoundedConfigRead;
  // Lines past the 40th are never stored, so reading stops there.
  for (int n = 0; n < kInfoLineCount && !Eof(f); ++n) ReadLn(f, InfoLines[n]);
  std::uint16_t err = IOResult();
  Close(f);
  const std::uint16_t closeErr = IOResult();
  if (err == 0) err = closeErr;
  if (err != 0) Halt(err);
}

namespace {
void SetTitleAndShowAbout() {
  DoorSettings.StatusTitle = String255(" ") + CenterString(kDoorBanner, kTitleWidth, ' ');
  StatusShowPage(9);
}
}  // namespace

void ShowInfoScreen() {
  SetTitleAndShowAbout();
  DoorTextBackground(0);
  DoorTextColor(8);
  DoorClearScreen();
  DoorShowFile(kPictureName, true);
  for (int k = 1; k <= kInfoPairCount; ++k) {
    const PairPlace p = InfoPairPlace(k);
    DoorGotoXY(p.labelColumn, p.row);
    DoorTextColor(kLabelColour);
    DoorWrite(InfoLabel(k));
    DoorGotoXY(p.valueColumn, p.row);
    DoorTextColor(kValueColour);
    DoorWrite(InfoValue(k));
  }
  for (int i = 0; i < 4; ++i) DoorWriteLn("");
  DoorWriteLn(kClosingPrompt);
  DoorGetKey();
}

void MiraveltMain() {
  ReadInfoConfig();
  DoorInit();
  SetTitleAndShowAbout();
  DoorClearScreen();
  DoorNewLine();
  DoorShowFile(kDemoName, false);
  DoorNewLine();
  DoorSettings.Ansi = true;
  ShowInfoScreen();
}
