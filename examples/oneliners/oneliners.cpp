// A one-liners wall: the caller reads the last ten lines, adds one, and
// goes back to the board. The wall is one text file in the door's
// directory, shared by every node: it is read with others kept from
// writing and added to with everyone kept out, so two nodes at once never
// lose or mix a line.
#include <volsar/volsar.h>

namespace {

constexpr char kWallFile[] = "WALL.TXT";
constexpr int kShownLines = 10;
// Room for the caller's name, ": " and the line within a 79-column row.
constexpr std::size_t kLineRoom = 45;
// Another node holds the wall for a few milliseconds at most; two seconds
// of tries is ample, and bounded.
constexpr int kShareTries = 200;
constexpr std::uint16_t kShareWaitMs = 10;

constexpr char kTitle[] = "|15The wall |07- the last ten lines:";
constexpr char kEmptyWall[] = "|08(nothing yet)";
constexpr char kAskLine[] = "|11Your line|07 (Enter alone adds none): |15";
constexpr char kKept[] = "|10Your line is on the wall.";
constexpr char kBusy[] = "|12The wall is busy; your line was not kept.";

// A caller's own text, shown as typed: pipe, @X and macro codes in it are
// left alone, so one caller cannot colour, clear or fill in another's
// screen.
void WritePlain(const String255& text) {
  const bool pipe = DoorSettings.UsePipeCodes;
  const bool macro = DoorSettings.UseMacroCodes;
  const bool colour = DoorSettings.UseColourCodes;
  DoorSettings.UsePipeCodes = DoorSettings.UseMacroCodes = DoorSettings.UseColourCodes = false;
  DoorWrite(text);
  DoorSettings.UsePipeCodes = pipe;
  DoorSettings.UseMacroCodes = macro;
  DoorSettings.UseColourCodes = colour;
}

// The last lines of the wall, oldest first; none when there is no wall yet.
int ReadLastLines(String255 (&lines)[kShownLines]) {
  TextRec f;
  AssignSharedText(f, kWallFile, true, false);
  std::uint16_t err = 0;
  for (int tries = 0; tries < kShareTries; ++tries) {
    Reset(f);
    err = IOResult();
    if (err != dos::kSharingViolation) break;
    DelayMs(kShareWaitMs);
  }
  if (err != 0) return 0;
  int count = 0;
  while (!Eof(f)) {
    String255 line;
    ReadLn(f, line);
    if (IOResult() != 0) break;
    // A ring of the newest ten.
    lines[count % kShownLines] = line;
    ++count;
  }
  Close(f);
  IOResult();
  if (count <= kShownLines) return count;
  // Put the ring in order: the oldest kept line first.
  String255 ordered[kShownLines];
  for (int i = 0; i < kShownLines; ++i) ordered[i] = lines[(count + i) % kShownLines];
  for (int i = 0; i < kShownLines; ++i) lines[i] = ordered[i];
  return kShownLines;
}

// One line at the end of the wall, written whole while no one else has the
// file open. False when the wall could not be had.
bool AddLine(const String255& line) {
  std::uint16_t handle = 0;
  std::uint16_t err = 0;
  for (int tries = 0; tries < kShareTries; ++tries) {
    err = DosOpen(kWallFile, dos::kAccessWrite | dos::kDenyAll, handle);
    if (err != dos::kSharingViolation) break;
    DelayMs(kShareWaitMs);
  }
  // The first line makes the wall. (Two first callers at the same moment
  // could both create it, so a board sets the wall up with its door.)
  if (err == dos::kFileNotFound) err = DosCreate(kWallFile, 0, handle);
  if (err != 0) return false;
  const String255 text = line + "\r\n";
  std::uint32_t end = 0;
  std::uint16_t put = 0;
  err = DosSeek(handle, 0, 2, end);
  if (err == 0)
    err = DosWrite(handle, text.View().data(), static_cast<std::uint16_t>(text.Length()), put);
  DosClose(handle);
  return err == 0 && put == text.Length();
}

// A line typed by the caller: printable characters, Backspace, Enter.
String255 ReadLine(std::size_t room) {
  String255 line;
  for (;;) {
    const std::uint8_t key = DoorGetKey();
    if (key == '\r') return line;
    if ((key == '\b' || key == 127) && line.Length() > 0) {
      line.SetLength(line.Length() - 1);
      WritePlain("\b \b");
    } else if (key >= ' ' && key < 127 && line.Length() < room) {
      line += static_cast<char>(key);
      String255 typed;
      typed += static_cast<char>(key);
      WritePlain(typed);
    }
  }
}

void OneLinersMain() {
  DoorInit();
  DoorSettings.StatusTitle = " One-liners wall";
  DoorClearScreen();
  DoorWriteLn(kTitle);
  DoorNewLine();
  String255 lines[kShownLines];
  const int count = ReadLastLines(lines);
  if (count == 0) DoorWriteLn(kEmptyWall);
  for (int i = 0; i < count; ++i) {
    DoorTextColor(7);
    WritePlain(lines[i]);
    DoorNewLine();
  }
  DoorNewLine();
  DoorWrite(kAskLine);
  const String255 line = ReadLine(kLineRoom);
  DoorNewLine();
  if (line.Length() == 0) return;
  const String255 name = RecordString(CallerRecord, caller_field::UserName);
  DoorWriteLn(AddLine(name + ": " + line) ? kKept : kBusy);
}

}  // namespace

int main(int argc, char** argv) { return RunDoor(argc, argv, OneLinersMain, "One-liners 1.0"); }
