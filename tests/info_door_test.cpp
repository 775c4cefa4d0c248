// The info screen as the caller receives it and as the sysop sees it.
#include <gtest/gtest.h>

#include "door/miravelt.h"
#include "kit/startup/door_settings.h"
#include "tests/virtual_pc.h"
#include "tests/wire_recorder.h"

namespace {

const std::string ESC = "\x1b";

std::string Lines(std::initializer_list<const char*> lines) {
  std::string s;
  for (const char* l : lines) s += std::string(l) + "\r\n";
  return s;
}

// Per pair: cursor, magenta, label, cursor, cyan, value.
std::string PairBytes(int k, const std::string& label, const std::string& value) {
  const PairPlace p = InfoPairPlace(k);
  const std::string row = std::to_string(p.row);
  return ESC + "[" + row + ";" + std::to_string(p.labelColumn) + "H" + ESC + "[0;35m" + label +
         ESC + "[" + row + ";" + std::to_string(p.valueColumn) + "H" + ESC + "[0;36m" + value;
}

TEST(InfoScreen, WireBytesForSixLinesAndNoPicture) {
  ScratchDir dir;
  dir.Write("MIRAVELT.CFG", Lines({"h1", "h2", "h3", "h4", "Name", "Miravelt"}));
  VirtualPc pc;
  WireRecorder wire;
  const int status = pc.Run([&] {
    ReadInfoConfig();
    wire.Install();
    DoorSettings.Ansi = true;
    pc.machine().Keys().TypeText("x");
    ShowInfoScreen();
  });
  EXPECT_EQ(status, 0);
  std::string expected = ESC + "[40m" + ESC + "[0;1;30m" + ESC + "[2J";
  expected += PairBytes(1, "Name", "Miravelt");
  for (int k = 2; k <= 18; ++k) expected += PairBytes(k, "", "");
  expected += "\r\n\r\n\r\n\r\n";
  // The prompt's @X codes: 03 cyan and 05 magenta on black, each after a reset.
  const std::string cyan = ESC + "[0m" + ESC + "[0;36m", magenta = ESC + "[0m" + ESC + "[0;35m";
  expected += cyan + " Press any key to resume to " + magenta + "pc/x" + cyan + "! \r\n";
  EXPECT_EQ(wire.sent, expected);
}

TEST(InfoScreen, PairPlacesFollowTheLayout) {
  const struct {
    int k, row, label, value;
  } table[] = {{1, 9, 11, 22}, {9, 17, 11, 22}, {10, 9, 45, 56}, {18, 17, 45, 56}};
  for (const auto& t : table) {
    const PairPlace p = InfoPairPlace(t.k);
    EXPECT_EQ(p.row, t.row) << t.k;
    EXPECT_EQ(p.labelColumn, t.label) << t.k;
    EXPECT_EQ(p.valueColumn, t.value) << t.k;
  }
}

// A whole local call: the bar on rows 1-2 narrows the door's window, so
// the door's row r is screen row r + 2.
TEST(InfoScreen, LocalCallDrawsPairsInTheirColoursAndEndsWithZero) {
  ScratchDir dir;
  std::vector<const char*> cfg = {"HEADER-ONE", "HEADER-TWO", "HEADER-THREE", "HEADER-FOUR"};
  std::vector<std::string> texts;
  for (int k = 1; k <= 18; ++k) {
    texts.push_back('L' + std::to_string(k));
    texts.push_back('V' + std::to_string(k));
  }
  std::string file;
  for (const char* h : cfg) file += std::string(h) + "\r\n";
  for (const std::string& t : texts) file += t + "\r\n";
  dir.Write("MIRAVELT.CFG", file);
  VirtualPc pc;
  pc.machine().Keys().TypeText(" ");
  const int status = pc.Run([] { MiraveltMain(); });
  EXPECT_EQ(status, 0);
  EXPECT_EQ(pc.out(), "");
  for (int k = 1; k <= 18; ++k) {
    const PairPlace p = InfoPairPlace(k);
    const int row = p.row + 2;
    const std::string label = 'L' + std::to_string(k), value = 'V' + std::to_string(k);
    EXPECT_EQ(pc.Row(row).substr(p.labelColumn - 1, label.size()), label) << k;
    EXPECT_EQ(pc.Row(row).substr(p.valueColumn - 1, value.size()), value) << k;
    EXPECT_EQ(pc.Attr(p.labelColumn, row), 0x05) << k;
    EXPECT_EQ(pc.Attr(p.valueColumn, row), 0x03) << k;
  }
  // Four empty lines below the last value's row, then the prompt.
  const int prompt = 17 + 2 + 4;
  EXPECT_EQ(pc.RowTrimmed(prompt), " Press any key to resume to pc/x!");
  EXPECT_EQ(pc.Attr(2, prompt), 0x03);
  EXPECT_EQ(pc.Attr(29, prompt), 0x05);
  EXPECT_EQ(pc.Attr(33, prompt), 0x03);
  // The header lines are read but never shown.
  for (int r = 1; r <= 25; ++r) EXPECT_EQ(pc.Row(r).find("HEADER"), std::string::npos) << r;
  // The bar's title: one blank, the banner centred in 84 (12 blanks before).
  EXPECT_EQ(pc.Row(1).substr(14, 8), "Miravelt");
  EXPECT_EQ(DoorSettings.StatusPage, 9);
  EXPECT_EQ(DoorSettings.StatusTitle.Length(), 85u);
}

TEST(InfoScreen, FourLinesShowNothingOfThem) {
  ScratchDir dir;
  dir.Write("MIRAVELT.CFG", Lines({"ALPHA", "BRAVO", "CHARLIE", "DELTA"}));
  VirtualPc pc;
  pc.machine().Keys().TypeText("q");
  EXPECT_EQ(pc.Run([] { MiraveltMain(); }), 0);
  for (int r = 1; r <= 25; ++r)
    for (const char* word : {"ALPHA", "BRAVO", "CHARLIE", "DELTA"})
      EXPECT_EQ(pc.Row(r).find(word), std::string::npos) << r << word;
}

}  // namespace
