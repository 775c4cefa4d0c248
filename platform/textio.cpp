#include "platform/textio.h"

#include "platform/runtime.h"

namespace {

constexpr std::uint16_t kFileNotAssigned = 102;
constexpr std::uint16_t kFileNotOpen = 103;
constexpr std::uint16_t kNotOpenForInput = 104;
// A failed buffer read of a text file is the runtime's disk read error.
constexpr std::uint16_t kDiskReadError = 100;

// Makes sure a byte is buffered; false at the end of the file or on error.
bool Fill(TextRec& f) {
  if (f.bufPos < f.bufEnd) return true;
  if (PeekInOutRes() != 0) return false;
  if (f.inOutFunc(f) != 0) {
    f.bufPos = f.bufEnd = 0;
    SetInOutRes(kDiskReadError);
    return false;
  }
  return f.bufPos < f.bufEnd;
}

bool ReadyForInput(TextRec& f) {
  if (PeekInOutRes() != 0) return false;
  if (f.state != TextState::Input) {
    SetInOutRes(kNotOpenForInput);
    return false;
  }
  return true;
}

}  // namespace

void Reset(TextRec& f) {
  if (PeekInOutRes() != 0) return;
  if (f.openFunc == nullptr) {
    SetInOutRes(kFileNotAssigned);
    return;
  }
  f.state = TextState::Input;
  f.bufPos = f.bufEnd = 0;
  const std::uint16_t err = f.openFunc(f);
  if (err != 0) {
    f.state = TextState::Closed;
    SetInOutRes(err);
  }
}

void Close(TextRec& f) {
  if (PeekInOutRes() != 0) return;
  if (f.state == TextState::Closed) {
    SetInOutRes(kFileNotOpen);
    return;
  }
  const std::uint16_t err = f.closeFunc ? f.closeFunc(f) : 0;
  if (err != 0) SetInOutRes(err);
  f.state = TextState::Closed;
}

bool Eof(TextRec& f) {
  // After an error nothing more can be read: report the end, so no read
  // loop can spin on a failed file.
  if (!ReadyForInput(f)) return true;
  if (!Fill(f)) return true;
  return f.buffer[f.bufPos] == kCtrlZ;
}

void ReadLnInto(TextRec& f, std::uint8_t* chars, std::size_t room, std::size_t& length) {
  length = 0;
  if (!ReadyForInput(f)) return;
  while (Fill(f)) {
    const std::uint8_t c = f.buffer[f.bufPos];
    if (c == kCtrlZ) return;
    ++f.bufPos;
    if (c == 13) {
      if (Fill(f) && f.buffer[f.bufPos] == 10) ++f.bufPos;
      return;
    }
    if (length < room) chars[length++] = c;
  }
}

std::uint8_t ReadChar(TextRec& f) {
  if (!ReadyForInput(f) || !Fill(f)) return kCtrlZ;
  const std::uint8_t c = f.buffer[f.bufPos];
  if (c != kCtrlZ) ++f.bufPos;
  return c;
}

bool Eoln(TextRec& f) {
  if (!ReadyForInput(f) || !Fill(f)) return true;
  return f.buffer[f.bufPos] == 13 || f.buffer[f.bufPos] == kCtrlZ;
}

void ReadLnSkip(TextRec& f) {
  std::size_t length = 0;
  ReadLnInto(f, nullptr, 0, length);
}
