#include "kit/output/file_display.h"

#include "comm/port_services.h"
#include "console/shared_text.h"
#include "kit/interact/door_input.h"
#include "kit/output/door_output.h"
#include "kit/startup/door_settings.h"
#include "kit/startup/host_files.h"
#include "kit/startup/port_open.h"
#include "platform/runtime.h"
#include "platform/textio.h"

namespace {

std::uint16_t PageLength() {
  return static_cast<std::uint16_t>(RecordNumber(CallerRecord, caller_field::PageLength));
}

// The name as given, then with ".ANS" for an ANSI caller, then ".ASC".
bool ChooseFile(const String255& given, String255& chosen) {
  const String255 name = String255(given.View().substr(0, kShowNameRoom));
  if (FileExists(name)) return chosen = name, true;
  if (DoorSettings.Ansi && FileExists(name + ".ANS")) return chosen = name + ".ANS", true;
  if (FileExists(name + ".ASC")) return chosen = name + ".ASC", true;
  return false;
}

bool OpenForShow(TextRec& f, const String255& name) {
  for (int attempt = 0; attempt < kShowOpenAttempts; ++attempt) {
    AssignSharedText(f, name, true, true);
    Reset(f);
    if (IOResult() == 0) return true;
  }
  return false;
}

void CloseShown(TextRec& f) {
  Close(f);
  IOResult();
}

}  // namespace

void DoorShowFile(const String255& name, bool paging) {
  String255 chosen;
  if (!ChooseFile(name, chosen)) return;
  TextRec f;
  if (!OpenForShow(f, chosen)) return;
  // The counter is a byte and the limit 16-bit, as the caller's record has it.
  std::uint8_t lines = 0;
  const std::uint16_t limit = static_cast<std::uint16_t>(PageLength() - 1);
  for (;;) {
    if (Eof(f)) {
      if (const std::uint16_t err = IOResult(); err != 0) RunError(static_cast<std::uint8_t>(err));
      break;
    }
    if (DoorSettings.CarrierCheck && !PortCarrier(PortHandle)) break;
    const std::uint8_t c = ReadChar(f);
    if (const std::uint16_t err = IOResult(); err != 0) RunError(static_cast<std::uint8_t>(err));
    String255 one;
    one += static_cast<char>(c);
    DoorWrite(one);
    if (!Eoln(f)) continue;
    ReadLnSkip(f);
    if (const std::uint16_t err = IOResult(); err != 0) RunError(static_cast<std::uint8_t>(err));
    DoorNewLine();
    ++lines;
    if (paging && lines >= limit) {
      DoorSaveCursor();
      DoorWrite(kMorePrompt);
      const std::uint8_t answer = DoorGetKey();
      if (answer == 'N' || answer == 'n') {
        DoorNewLine();
        CloseShown(f);
        DoorFlushAll();
        return;
      }
      DoorRestoreCursor();
      lines = 0;
    }
  }
  CloseShown(f);
}
