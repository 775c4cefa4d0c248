// The sysop's status bar: the page texts on rows 1-2 of the local screen,
// the window it narrows and widens, single fields drawn into it, and that
// none of it reaches the caller.
#include <gtest/gtest.h>

#include <array>
#include <functional>
#include <optional>
#include <sstream>
#include <string>
#include <vector>

#include "console/ansi_emulator.h"
#include "kit/interact/door_input.h"
#include "kit/interact/status_bar.h"
#include "kit/output/door_output.h"
#include "kit/startup/door_settings.h"
#include "kit/startup/host_files.h"
#include "platform/console.h"
#include "platform/pc/machine.h"
#include "tests/virtual_pc.h"
#include "tests/wire_recorder.h"

namespace {

namespace cf = caller_field;

// The attribute the local console makes of a colour pair: a foreground with
// any of bits 4..7 set blinks with its low four bits, the background keeps
// its low three bits.
std::uint8_t Attr(std::uint8_t fg, std::uint8_t bg) {
  const std::uint8_t f = (fg & 0xF0) ? static_cast<std::uint8_t>((fg & 0x0F) | 0x80) : fg;
  return static_cast<std::uint8_t>(f | ((bg & 0x07) << 4));
}

struct Cell {
  std::uint8_t ch = ' ';
  std::uint8_t attr = 0;
};
using ScreenRow = std::array<Cell, 80>;

struct BarColours {
  std::uint8_t label = 0, value = 4, back = 15;  // the kit's start values
};

// One bar row as the "^" rule draws it: "^" flips between the label and the
// value colour and is not shown; the rest of the row is blank in the colour
// the line ends in.
ScreenRow Render(const std::string& line, const BarColours& c, bool startHighlighted = false) {
  ScreenRow r{};
  bool hi = startHighlighted;
  std::size_t col = 0;
  for (const char ch : line) {
    if (ch == '^') {
      hi = !hi;
      continue;
    }
    if (col < r.size())
      r[col++] = {static_cast<std::uint8_t>(ch), Attr(hi ? c.value : c.label, c.back)};
  }
  for (; col < r.size(); ++col) r[col] = {' ', Attr(hi ? c.value : c.label, c.back)};
  return r;
}

// The first cell of a screen row that differs from what was wanted.
std::string RowDiff(VirtualPc& pc, int row, const ScreenRow& want) {
  for (int col = 1; col <= 80; ++col) {
    const Cell& w = want[static_cast<std::size_t>(col - 1)];
    if (pc.Char(col, row) != w.ch || pc.Attr(col, row) != w.attr) {
      std::ostringstream s;
      s << "row " << row << " column " << col << ": char " << int(pc.Char(col, row)) << " attr 0x"
        << std::hex << int(pc.Attr(col, row)) << ", wanted char " << std::dec << int(w.ch)
        << " attr 0x" << std::hex << int(w.attr) << "\n  screen: " << pc.Row(row);
      return s.str();
    }
  }
  return "";
}

// Fills screen rows with a cell no page ever draws, so every cell a draw
// leaves alone is visible afterwards.
constexpr Cell kSmear{'#', 0x1E};
void Smear(int fromRow, int toRow) {
  Machine& m = Pc();
  for (int row = fromRow; row <= toRow; ++row)
    for (int col = 0; col < 80; ++col) {
      const std::uint32_t a = Machine::Linear(
          m.Display().Segment(), static_cast<std::uint16_t>((row - 1) * 160 + col * 2));
      m.WriteB(a, kSmear.ch);
      m.WriteB(a + 1, kSmear.attr);
    }
}
ScreenRow Smeared() {
  ScreenRow r;
  r.fill(kSmear);
  return r;
}

std::string Right(long long v, std::size_t width) {
  std::string s = std::to_string(v);
  if (s.size() < width) s.insert(0, width - s.size(), ' ');
  return s;
}
std::string Pad(const std::string& s, std::size_t n) {
  std::string r = s.substr(0, n);
  r.resize(n, ' ');
  return r;
}

// The caller's record as the pages show it.
struct Caller {
  std::string user, location, comment;
  int level, uploads, ulKb, posted, calls, minutes, downloads, dlKb, received;
  int ulWeek, ulMonth, byteCredit, dlWeek, dlMonth, fileCredit;
  int baud, topUl, lock, topDl;
  std::string lastDate, firstDate, lastTime, birthDate;
  bool vip, chat, kill;
  BarColours colours;
};

void Store(const Caller& c) {
  SetRecordString(CallerRecord, cf::UserName, String255(c.user));
  SetRecordString(CallerRecord, cf::Location, String255(c.location));
  SetRecordString(CallerRecord, cf::Comment, String255(c.comment));
  SetRecordNumber(CallerRecord, cf::SecurityLevel, c.level);
  SetRecordNumber(CallerRecord, cf::Uploads, c.uploads);
  SetRecordNumber(CallerRecord, cf::UploadKBytes, c.ulKb);
  SetRecordNumber(CallerRecord, cf::MessagesPosted, c.posted);
  SetRecordNumber(CallerRecord, cf::TimesCalled, c.calls);
  SetRecordNumber(CallerRecord, cf::Downloads, c.downloads);
  SetRecordNumber(CallerRecord, cf::DownloadKBytes, c.dlKb);
  SetRecordNumber(CallerRecord, cf::MessagesReceived, c.received);
  SetRecordNumber(CallerRecord, cf::UploadWeek, c.ulWeek);
  SetRecordNumber(CallerRecord, cf::UploadMonth, c.ulMonth);
  SetRecordNumber(CallerRecord, cf::ByteCredit, c.byteCredit);
  SetRecordNumber(CallerRecord, cf::DownloadWeek, c.dlWeek);
  SetRecordNumber(CallerRecord, cf::DownloadMonth, c.dlMonth);
  SetRecordNumber(CallerRecord, cf::FileCredit, c.fileCredit);
  SetRecordNumber(CallerRecord, cf::BaudRate, c.baud);
  SetRecordNumber(CallerRecord, cf::TopUploadCps, c.topUl);
  SetRecordNumber(CallerRecord, cf::LockRate, c.lock);
  SetRecordNumber(CallerRecord, cf::TopDownloadCps, c.topDl);
  SetRecordString(CallerRecord, cf::LastDate, String255(c.lastDate));
  SetRecordString(CallerRecord, cf::FirstDate, String255(c.firstDate));
  SetRecordString(CallerRecord, cf::LastTime, String255(c.lastTime));
  SetRecordString(CallerRecord, cf::BirthDate, String255(c.birthDate));
  SetRecordNumber(CallerRecord, cf::Vip, c.vip);
  SetRecordNumber(CallerRecord, cf::ChatFlag, c.chat);
  SetRecordNumber(CallerRecord, cf::KillUser, c.kill);
  MarkCallStart();
  MinutesAllowed = static_cast<std::int16_t>(c.minutes);  // the clock stands still: minutes left
  DoorSettings.StatusLabelColor = c.colours.label;
  DoorSettings.StatusValueColor = c.colours.value;
  DoorSettings.StatusBackColor = c.colours.back;
}

// Long fields: a 40-character name and location, every number at the top
// of its range, four-digit level, negative minutes, every mark set.
// clang-format off
const Caller kLong{
    "Maximilian Alexander Fotheringham-Smythe",  // 40, the record keeps 30
    "Llanfairpwllgwyngyll Gogerychwyrndrobwll",  // 40, the page shows 30
    "A comment that fills the whole of its field.!",
    1000, 32767, 2147483647, 12345, 30000, -5, 9999, 123456789, 23456,
    2147483647, -2147483647 - 1, 99999999, 1, 1234567890, -32768,
    38400, 3400, 115200, 3300,
    "12-20-98", "01-01-90", "23:59:59", "07-04-70",
    true, true, true,
    {}};
// clang-format on

// Short fields: filled with spaces to their width, small numbers, no marks,
// bar colours other than the start values.
const Caller kShort{"Al", "Oslo",   "Hi",   10, 3,     999999, 0,     1,         45,  2,    1000000,
                    7,    0,        5,      -1, 2,     3,      4,     2400,      230, 9600, 1,
                    "",   "1/1/95", "9:00", "", false, false,  false, {9, 12, 2}};

// The two lines of pages 1..8, as the sysop is to read them.
std::pair<std::string, std::string> PageText(int page, const Caller& c) {
  switch (page) {
    case 1:
      return {" User [^" + Pad(c.user, 30) + "^][^" + Pad(c.location, 30) + "^]  Vip [ ]",
              " Comment [^" + Pad(c.comment, 45) + "^]  Help F5-F8   Chat [ ]"};
    case 2:
      return {" LvL [^" + Right(c.level, 3) + "^] UL(#/Mb) [^" + Right(c.uploads, 5) + "^/^" +
                  Right(c.ulKb / 1000000, 5) + "^] Posted  [^" + Right(c.posted, 5) +
                  "^] Calls [^" + Right(c.calls, 5) + "^]",
              " Min [^" + Right(c.minutes, 3) + "^] DL(#/Mb) [^" + Right(c.downloads, 5) + "^/^" +
                  Right(c.dlKb / 1000000, 5) + "^] Recived [^" + Right(c.received, 5) +
                  "^] Kill User [ ]"};
    case 3:
      return {" UL Week [^" + Right(c.ulWeek, 11) + "^]      UL Month [^" + Right(c.ulMonth, 11) +
                  "^]      Byte Cred [^" + Right(c.byteCredit, 11) + "^]",
              " DL Week [^" + Right(c.dlWeek, 11) + "^]      UL Month [^" + Right(c.dlMonth, 11) +
                  "^]      File Cred [^" + Right(c.fileCredit, 11) + "^]"};
    case 4:
      return {" Baud rate  [^" + Right(c.baud, 5) + "^] Top UL CPS [^" + Right(c.topUl, 4) +
                  "^] Lastdate [^" + c.lastDate + "^] First date [^" + c.firstDate + "^]",
              " Lock rate [^" + Right(c.lock, 6) + "^] Top DL CPS [^" + Right(c.topDl, 4) +
                  "^] Lasttime [^" + c.lastTime + "^] Birthdate  [^" + c.birthDate + "^]"};
    case 5:
      return {
          " Alt: [^C^]hat    Send [^G^]arbage    [^H^]ang Up    [^Q^]uit Door    Clean [^S^]creen",
          "      [^T^]ype File    [^Z^]end File  [^J^]ump 2 Dos [^L^]ockout"};
    case 6:
      return {std::string(" Shift: [^") + char(24) + "^] Inc Time 1 Min    [^" + char(26) +
                  "^] Inc Time 5 Min    To Inc Acx 5 [^Page Up^]",
              std::string("        [^") + char(25) + "^] Dec Time 1 Min    [^" + char(27) +
                  "^] Dec Time 5 Min    To Dec Acx 5 [^Page Down^]"};
    case 7:
      return {" Shift: [^Insert^] Toggle Vip  User    [^Home^] Will Send Bell To Wpke User Up ;)",
              "        [^Delete^] Toggle Kill User    [^End^]  Toggle 25/43/50 Screen Lines Mode"};
    case 8:
      return {
          " [^F1^]..[^F4^] Information  [^F5^] Help: Alt Keys  [^F6^] Help: Arrow/PgUp/PgDn Keys",
          " [^F7^] Help: Ins/Home/Del/End Keys  [^F9^] About Door  [^F10^] Removes The Bar"};
    default: return {};
  }
}

// The marks drawn into the "[ ]" boxes after the lines.
void AddMarks(int page, const Caller& c, ScreenRow& row1, ScreenRow& row2) {
  if (page == 1 && c.vip) row1[77] = {4, Attr(138, c.colours.back)};
  if (page == 1 && c.chat) row2[77] = {4, Attr(140, c.colours.back)};
  if (page == 2 && c.kill) row2[61] = {4, Attr(140, c.colours.back)};
}

struct PageCase {
  const char* name;
  int page;
  const Caller* caller;
};
void PrintTo(const PageCase& c, std::ostream* os) { *os << c.name; }

class Pages : public ::testing::TestWithParam<PageCase> {};

TEST_P(Pages, RowsOneAndTwoCellByCell) {
  const PageCase& c = GetParam();
  VirtualPc pc;
  WireRecorder wire;
  std::string diff1, diff2;
  std::uint8_t page = 0, windowTop = 0;
  bool shown = false;
  const int status = pc.Run([&] {
    wire.Install();
    DoorSettings.CarrierCheck = false;
    Store(*c.caller);
    Smear(1, 2);
    StatusShowPage(static_cast<std::uint8_t>(c.page));
    auto [line1, line2] = PageText(c.page, *c.caller);
    ScreenRow want1 = Render(line1, c.caller->colours), want2 = Render(line2, c.caller->colours);
    AddMarks(c.page, *c.caller, want1, want2);
    diff1 = RowDiff(pc, 1, want1);
    diff2 = RowDiff(pc, 2, want2);
    page = DoorSettings.StatusPage;
    shown = DoorSettings.StatusBarShown;
    windowTop = WindMinY();
  });
  EXPECT_EQ(status, 0);
  EXPECT_EQ(diff1, "");
  EXPECT_EQ(diff2, "");
  EXPECT_EQ(page, c.page);
  EXPECT_TRUE(shown);
  EXPECT_EQ(windowTop, 3);
  EXPECT_EQ(wire.sent, "") << "the bar is for the local screen only";
}

INSTANTIATE_TEST_SUITE_P(
    StatusBar, Pages,
    ::testing::Values(PageCase{"callerLong", 1, &kLong}, PageCase{"callerShort", 1, &kShort},
                      PageCase{"countersLong", 2, &kLong}, PageCase{"countersShort", 2, &kShort},
                      PageCase{"transferLong", 3, &kLong}, PageCase{"transferShort", 3, &kShort},
                      PageCase{"lineLong", 4, &kLong}, PageCase{"lineShort", 4, &kShort},
                      PageCase{"helpAlt", 5, &kLong}, PageCase{"helpArrows", 6, &kShort},
                      PageCase{"helpInsHome", 7, &kLong}, PageCase{"helpFKeys", 8, &kShort}),
    [](const auto& info) { return std::string(info.param.name); });

// The short name is filled so the "][" between name and location stays at
// columns 38..39 whatever the name's length; the long one is cut at 30.
TEST(StatusBarCaller, NameBoxEndsAtColumn38ForShortAndLongNames) {
  for (const Caller* c : {&kShort, &kLong}) {
    VirtualPc pc;
    pc.Run([&] {
      Store(*c);
      StatusShowPage(1);
    });
    EXPECT_EQ(pc.Char(38, 1), ']');
    EXPECT_EQ(pc.Char(39, 1), '[');
    EXPECT_EQ(pc.Row(1).substr(7, 30), Pad(c->user, 30));
  }
}

// Page 9: the door's banner on row 1, the kit's about line on row 2.
TEST(StatusBarAbout, BannerAndKitLine) {
  VirtualPc pc;
  WireRecorder wire;
  std::string diff1;
  const BarColours colours;
  pc.Run([&] {
    wire.Install();
    DoorSettings.CarrierCheck = false;
    DoorSettings.StatusTitle = " Info door ^1.0^ for the board";
    Smear(1, 2);
    StatusShowPage(9);
    diff1 = RowDiff(pc, 1, Render(" Info door ^1.0^ for the board", colours));
  });
  EXPECT_EQ(diff1, "");
  EXPECT_EQ(DoorSettings.StatusPage, 9);
  const std::string row2 = pc.RowTrimmed(2);
  ASSERT_GE(row2.size(), 4u);
  EXPECT_EQ(row2.substr(0, 2), std::string(2, char(196)));
  EXPECT_EQ(row2.substr(row2.size() - 2), std::string(2, char(196)));
  const std::size_t name = row2.find("VOLSAR");
  ASSERT_NE(name, std::string::npos);
  EXPECT_NE(row2.find("2.67"), std::string::npos);
  for (std::size_t i = 0; i < 6; ++i)
    EXPECT_EQ(pc.Attr(static_cast<int>(name + 1 + i), 2), Attr(colours.value, colours.back));
  EXPECT_EQ(pc.Attr(1, 2), Attr(colours.label, colours.back));
  EXPECT_EQ(pc.Char(80, 2), ' ');
  EXPECT_EQ(pc.Attr(80, 2), Attr(colours.label, colours.back));
  EXPECT_EQ(wire.sent, "");
}

// The "^" state is kept from one line to the next: a line with an odd count
// leaves the next one starting in the value colour.
TEST(StatusBarHighlight, ToggleCarriesIntoTheNextLine) {
  VirtualPc pc;
  std::string diff1, diff2;
  const BarColours colours;
  pc.Run([&] {
    StatusShowLines("one ^two", "three^ four");
    diff1 = RowDiff(pc, 1, Render("one ^two", colours));
    diff2 = RowDiff(pc, 2, Render("three^ four", colours, true));
  });
  EXPECT_EQ(diff1, "");
  EXPECT_EQ(diff2, "");
}

// Lines wider than the screen: the bar's rows show their first 80 cells and
// nothing reaches row 3, the door's, whether the bar was up already or not.
struct WideCase {
  const char* name;
  bool barUp;
  // Draws, and gives the lines as drawn; without a second line, row 2 is
  // to stay as it was.
  std::function<std::pair<std::string, std::optional<std::string>>()> draw;
};
void PrintTo(const WideCase& c, std::ostream* os) { *os << c.name; }

class WideLines : public ::testing::TestWithParam<WideCase> {};

TEST_P(WideLines, CutAtColumn80) {
  const WideCase& c = GetParam();
  VirtualPc pc;
  std::string diff1, diff2, diff3, diff4;
  pc.Run([&] {
    if (c.barUp) StatusShowPage(5);
    Smear(1, 4);
    const auto [line1, line2] = c.draw();
    const BarColours colours;
    diff1 = RowDiff(pc, 1, Render(line1, colours));
    diff2 = RowDiff(pc, 2, line2 ? Render(*line2, colours) : Smeared());
    diff3 = RowDiff(pc, 3, Smeared());
    diff4 = RowDiff(pc, 4, Smeared());
  });
  EXPECT_EQ(diff1, "");
  EXPECT_EQ(diff2, "");
  EXPECT_EQ(diff3, "");
  EXPECT_EQ(diff4, "");
}

std::pair<std::string, std::optional<std::string>> WideLinePage() {
  Caller c = kLong;
  c.lock = 1000000;
  c.lastTime = "23:59:59";
  c.birthDate = "1970-06-05";
  Store(c);
  StatusShowPage(4);
  return PageText(4, c);
}

// The door's title is 85 characters; this one has text in all of them.
std::string Title85() {
  std::string title = " ";
  for (int i = 0; i < 84; ++i) title += static_cast<char>('A' + i % 26);
  return title;
}

std::pair<std::string, std::optional<std::string>> WideTitle() {
  const std::string title = Title85();
  DoorSettings.StatusTitle = String255(title);
  StatusShowPage(9);
  std::string about;
  const String255 a = StatusAboutLine();
  for (std::size_t i = 0; i < a.Length(); ++i) about += static_cast<char>(a[i]);
  return {title, about};
}

// The title's row alone: its 81st cell is not the next row's first.
std::pair<std::string, std::optional<std::string>> WideTitleRow() {
  const BarColours colours;
  TextColor(colours.label);
  TextBackground(colours.back);
  SetBiosCursor(1, 1);
  StatusWriteLine(String255(Title85()));
  return {Title85(), std::nullopt};
}

std::pair<std::string, std::optional<std::string>> Exactly80() {
  const std::string line1 = "^" + std::string(80, 'x') + "^", line2 = std::string(80, 'y');
  StatusShowLines(String255(line1), String255(line2));
  return {line1, line2};
}

INSTANTIATE_TEST_SUITE_P(StatusBar, WideLines,
                         ::testing::Values(WideCase{"linePageFirst", false, WideLinePage},
                                           WideCase{"linePageBarUp", true, WideLinePage},
                                           WideCase{"titleFirst", false, WideTitle},
                                           WideCase{"titleBarUp", true, WideTitle},
                                           WideCase{"titleRowFirst", false, WideTitleRow},
                                           WideCase{"titleRowBarUp", true, WideTitleRow},
                                           WideCase{"exactly80First", false, Exactly80},
                                           WideCase{"exactly80BarUp", true, Exactly80}),
                         [](const auto& info) { return std::string(info.param.name); });

// How the bar takes rows 1-2 from the door's window and gives them back,
// with the cursor kept on the same screen row throughout.
enum class Top { Bar, Blank, Untouched };
struct WindowCase {
  const char* name;
  std::vector<std::uint8_t> pages;
  bool shown;
  std::uint8_t windowTop;
  std::uint8_t page;
  Top rows;
};
void PrintTo(const WindowCase& c, std::ostream* os) { *os << c.name; }

class BarWindow : public ::testing::TestWithParam<WindowCase> {};

TEST_P(BarWindow, NarrowedOnceWidenedByPageTen) {
  const WindowCase& c = GetParam();
  VirtualPc pc;
  std::uint8_t top = 0, bottom = 0, x = 0, y = 0, attr = 0;
  std::string row1, row2;
  const std::uint8_t doorAttr = 0x1B;
  pc.Run([&] {
    DoorSettings.StatusTitle = "title";
    ConsoleWrite("door row 1\r\ndoor row 2");
    SetTextAttr(doorAttr);
    GotoXY(4, 7);
    for (std::uint8_t p : c.pages) StatusShowPage(p);
    top = WindMinY();
    bottom = WindMaxY();
    x = WhereX();
    y = WhereY();
    attr = TextAttr();
    row1 = pc.RowTrimmed(1);
    row2 = pc.RowTrimmed(2);
  });
  EXPECT_EQ(DoorSettings.StatusBarShown, c.shown);
  EXPECT_EQ(DoorSettings.StatusPage, c.page);
  EXPECT_EQ(top, c.windowTop);
  EXPECT_EQ(bottom, 25);
  EXPECT_EQ(x, 4);
  EXPECT_EQ(top + y - 1, 7) << "window row " << int(y);
  EXPECT_EQ(attr, doorAttr);
  switch (c.rows) {
    case Top::Bar:
      EXPECT_NE(row1.find(c.page == 9   ? "title"
                          : c.page == 2 ? "LvL"
                                        : "User"),
                std::string::npos)
          << row1;
      break;
    case Top::Blank:
      EXPECT_EQ(row1, "");
      EXPECT_EQ(row2, "");
      // Cleared in the door's attribute of the moment.
      EXPECT_EQ(pc.Attr(1, 1), doorAttr);
      EXPECT_EQ(pc.Attr(80, 2), doorAttr);
      break;
    case Top::Untouched:
      EXPECT_EQ(row1, "door row 1");
      EXPECT_EQ(row2, "door row 2");
      break;
  }
}

INSTANTIATE_TEST_SUITE_P(
    StatusBar, BarWindow,
    ::testing::Values(WindowCase{"firstPageNarrows", {1}, true, 3, 1, Top::Bar},
                      WindowCase{"samePageTwiceNarrowsOnce", {2, 2}, true, 3, 2, Top::Bar},
                      WindowCase{"otherPageNarrowsOnce", {9, 1}, true, 3, 1, Top::Bar},
                      WindowCase{"pageTenWidens", {2, 10}, false, 1, 2, Top::Blank},
                      WindowCase{"pageTenTwice", {2, 10, 10}, false, 1, 2, Top::Blank},
                      WindowCase{"pageTenWhenOffDoesNothing", {10}, false, 1, 0, Top::Untouched},
                      WindowCase{"pageTenThenOneBringsItBack", {3, 10, 1}, true, 3, 1, Top::Bar},
                      WindowCase{"pageZeroDoesNothing", {0}, false, 1, 0, Top::Untouched},
                      WindowCase{"pageElevenDoesNothing", {11}, false, 1, 0, Top::Untouched}),
    [](const auto& info) { return std::string(info.param.name); });

// StatusDrawField: the place it may draw on, and the colours a monochrome
// display gets instead of the ones asked for.
struct FieldCase {
  const char* name;
  bool mono;
  std::uint8_t fg, bg, column, row;
  bool drawn;
  std::uint8_t wantFg, wantBg;  // the colours that reach the screen
};
void PrintTo(const FieldCase& c, std::ostream* os) { *os << c.name; }

class DrawField : public ::testing::TestWithParam<FieldCase> {};

TEST_P(DrawField, PlaceAndColours) {
  const FieldCase& c = GetParam();
  VirtualPc pc;
  std::vector<std::string> diffs;
  std::uint8_t x = 0, y = 0, attr = 0;
  pc.Run([&] {
    DoorSettings.MonoDisplay = c.mono;
    Smear(1, 3);
    SetTextAttr(0x07);
    GotoXY(10, 12);
    StatusDrawField(c.fg, c.bg, c.column, c.row, "ab");
    x = WhereX();
    y = WhereY();
    attr = TextAttr();
    for (int row = 1; row <= 3; ++row) {
      ScreenRow want = Smeared();
      if (c.drawn && row == c.row) {
        want[c.column - 1u] = {'a', Attr(c.wantFg, c.wantBg)};
        if (c.column < 80) want[c.column] = {'b', Attr(c.wantFg, c.wantBg)};
      }
      diffs.push_back(RowDiff(pc, row, want));
    }
  });
  for (const std::string& d : diffs) EXPECT_EQ(d, "");
  EXPECT_EQ(x, 10);
  EXPECT_EQ(y, 12);
  EXPECT_EQ(attr, 0x07);
}

INSTANTIATE_TEST_SUITE_P(
    StatusBar, DrawField,
    ::testing::Values(FieldCase{"row1", false, 138, 15, 78, 1, true, 138, 15},
                      FieldCase{"row2", false, 4, 3, 7, 2, true, 4, 3},
                      FieldCase{"column1", false, 14, 1, 1, 2, true, 14, 1},
                      FieldCase{"row3NotDrawn", false, 4, 7, 7, 3, false, 0, 0},
                      FieldCase{"row0NotDrawn", false, 4, 7, 7, 0, false, 0, 0},
                      FieldCase{"column0NotDrawn", false, 4, 7, 0, 1, false, 0, 0},
                      FieldCase{"column81NotDrawn", false, 4, 7, 81, 1, false, 0, 0},
                      // The "b" would pass column 80: cut, not wrapped into row 3.
                      FieldCase{"column80CutsTheRest", false, 4, 7, 80, 2, true, 4, 7},
                      // On grey: black, or blinking black.
                      FieldCase{"monoOnGreyRed", true, 4, 7, 5, 1, true, 0, 7},
                      FieldCase{"monoOnGrey128", true, 128, 7, 5, 1, true, 0, 7},
                      FieldCase{"monoOnGreyBlinking", true, 140, 7, 5, 1, true, 128, 7},
                      // On anything else: black background, brightened foreground.
                      FieldCase{"monoBlack", true, 0, 15, 5, 2, true, 7, 0},
                      FieldCase{"monoBrown", true, 6, 1, 5, 2, true, 7, 0},
                      FieldCase{"monoGreyStays", true, 7, 1, 5, 2, true, 7, 0},
                      FieldCase{"monoDarkGrey", true, 8, 1, 5, 2, true, 15, 0},
                      FieldCase{"monoYellow", true, 14, 1, 5, 2, true, 15, 0},
                      FieldCase{"monoWhiteStays", true, 15, 1, 5, 2, true, 15, 0},
                      FieldCase{"monoBlinkBlack", true, 128, 1, 5, 2, true, 135, 0},
                      FieldCase{"monoBlinkBrown", true, 134, 1, 5, 2, true, 135, 0},
                      FieldCase{"monoBlinkGreyStays", true, 135, 1, 5, 2, true, 135, 0},
                      FieldCase{"monoVipMark", true, 138, 15, 78, 1, true, 143, 0},
                      FieldCase{"monoBlinkYellow", true, 142, 1, 5, 2, true, 143, 0},
                      FieldCase{"monoBlinkWhiteStays", true, 143, 1, 5, 2, true, 143, 0}),
    [](const auto& info) { return std::string(info.param.name); });

}  // namespace
