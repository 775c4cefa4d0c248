#include "line_input.h"

namespace {

constexpr std::uint8_t kCtrlD = 4;
constexpr std::uint8_t kCtrlG = 7;
constexpr std::uint8_t kBackspace = 8;
constexpr std::uint8_t kEnter = 13;
constexpr std::uint8_t kCtrlS = 19;
constexpr std::uint8_t kCtrlV = 22;
constexpr std::uint8_t kCtrlY = 25;
constexpr std::uint8_t kDel = 127;

enum class Edit : std::uint8_t {
  None,
  Left,
  Right,
  Home,
  End,
  DeleteLeft,
  DeleteHere,
  Toggle,
  Clear
};

// Each key's edit, a table as the kit keeps its keys.
struct KeyEdit {
  std::uint8_t key;
  Edit edit;
};
constexpr KeyEdit kKeyEdits[] = {
    {key::kLeft, Edit::Left},       {kCtrlS, Edit::Left},         {key::kRight, Edit::Right},
    {kCtrlD, Edit::Right},          {key::kHome, Edit::Home},     {key::kEnd, Edit::End},
    {kBackspace, Edit::DeleteLeft}, {kDel, Edit::DeleteLeft},     {key::kDelete, Edit::DeleteHere},
    {kCtrlG, Edit::DeleteHere},     {key::kInsert, Edit::Toggle}, {kCtrlV, Edit::Toggle},
    {kCtrlY, Edit::Clear},
};

Edit EditOf(std::uint8_t key) {
  for (const KeyEdit& k : kKeyEdits)
    if (k.key == key) return k.edit;
  return Edit::None;
}

// The line being edited and what the screen must be sent to show it.
struct Line {
  String255 text;
  std::size_t cursor = 0;
  String255 out;

  std::string_view Tail() const { return text.View().substr(cursor); }
  void Back(std::size_t n) {
    for (std::size_t i = 0; i < n; ++i) out += '\b';
  }
  // The tail from the cursor drawn again, `gone` blanks after it for
  // characters deleted, and the cursor put back.
  void Redraw(std::size_t gone) {
    out += Tail();
    for (std::size_t i = 0; i < gone; ++i) out += ' ';
    Back(Tail().size() + gone);
  }
  void Remove(std::size_t at) {
    String255 rest;
    rest += text.View().substr(0, at);
    rest += text.View().substr(at + 1);
    text = rest;
  }
};

void Apply(Line& l, Edit edit, bool& overtype) {
  switch (edit) {
    case Edit::Left:
      if (l.cursor > 0) {
        --l.cursor;
        l.Back(1);
      }
      break;
    case Edit::Right:
      if (l.cursor < l.text.Length()) l.out += static_cast<char>(l.text[l.cursor++]);
      break;
    case Edit::Home:
      l.Back(l.cursor);
      l.cursor = 0;
      break;
    case Edit::End:
      l.out += l.Tail();
      l.cursor = l.text.Length();
      break;
    case Edit::DeleteLeft:
      if (l.cursor > 0) {
        --l.cursor;
        l.Back(1);
        l.Remove(l.cursor);
        l.Redraw(1);
      }
      break;
    case Edit::DeleteHere:
      if (l.cursor < l.text.Length()) {
        l.Remove(l.cursor);
        l.Redraw(1);
      }
      break;
    case Edit::Toggle: overtype = !overtype; break;
    case Edit::Clear: {
      const std::size_t length = l.text.Length();
      l.Back(l.cursor);
      l.text.Clear();
      l.cursor = 0;
      l.Redraw(length);
      break;
    }
    case Edit::None: break;
  }
}

void Type(Line& l, char c, std::size_t room, bool overtype) {
  const bool over = overtype && l.cursor < l.text.Length();
  if (!over && l.text.Length() >= room) return;
  String255 next;
  next += l.text.View().substr(0, l.cursor);
  next += c;
  next += l.text.View().substr(over ? l.cursor + 1 : l.cursor);
  l.text = next;
  l.out += c;
  ++l.cursor;
  // Typed over, the rest stands; put in, it moves one to the right.
  if (!over) l.Redraw(0);
}

}  // namespace

void DoorWritePlain(const String255& text) {
  const bool pipe = DoorSettings.UsePipeCodes;
  const bool macro = DoorSettings.UseMacroCodes;
  const bool colour = DoorSettings.UseColourCodes;
  DoorSettings.UsePipeCodes = DoorSettings.UseMacroCodes = DoorSettings.UseColourCodes = false;
  DoorWrite(text);
  DoorSettings.UsePipeCodes = pipe;
  DoorSettings.UseMacroCodes = macro;
  DoorSettings.UseColourCodes = colour;
}

String255 DoorInputLine(std::size_t room, const String255& start) {
  if (room > kLineInputMaxRoom) room = kLineInputMaxRoom;
  Line l;
  l.text = String255(start.View().substr(0, start.Length() < room ? start.Length() : room));
  l.cursor = l.text.Length();
  DoorWritePlain(l.text);
  bool overtype = false;
  for (;;) {
    const std::uint8_t key = DoorGetKey();
    if (key == kEnter) return l.text;
    l.out.Clear();
    if (key >= ' ' && key < kDel)
      Type(l, static_cast<char>(key), room, overtype);
    else
      Apply(l, EditOf(key), overtype);
    if (l.out.Length() > 0) DoorWritePlain(l.out);
  }
}
