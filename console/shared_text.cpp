#include "console/shared_text.h"

#include <cstring>

#include "platform/dos.h"

std::uint8_t ShareMode = kShareModeDefault;

namespace {
constexpr std::size_t kNameRoom = 79;
std::uint16_t NothingToFlush(TextRec&) { return 0; }
}  // namespace

void SharedTextStartup() { ShareMode = kShareModeDefault; }

void SetShareMode(bool othersMayRead, bool othersMayWrite) {
  std::uint8_t sharing;
  if (othersMayRead && othersMayWrite)
    sharing = dos::kDenyNone;
  else if (othersMayRead)
    sharing = dos::kDenyWrite;
  else if (othersMayWrite)
    sharing = dos::kDenyRead;
  else
    sharing = dos::kDenyAll;
  ShareMode = static_cast<std::uint8_t>(dos::kAccessReadWrite | sharing);
}

void AssignSharedText(TextRec& f, const String255& name, bool othersMayRead, bool othersMayWrite) {
  SetShareMode(othersMayRead, othersMayWrite);
  f = TextRec{};
  f.handle = TextRec::kNoHandle;
  f.state = TextState::Closed;
  f.bufSize = sizeof f.buffer;
  f.openFunc = SharedTextOpen;
  const std::size_t n = name.Length() < kNameRoom ? name.Length() : kNameRoom;
  std::memcpy(f.name, name.View().data(), n);
  f.name[n] = 0;
}

std::uint16_t SharedTextOpen(TextRec& f) {
  const std::uint8_t mode = ShareMode & static_cast<std::uint8_t>(~0x07);  // read access
  std::uint16_t handle = 0;
  const std::uint16_t err = DosOpen(f.name, mode, handle);
  if (err != 0) {
    f.state = TextState::Closed;
    return err;
  }
  f.handle = handle;
  f.inOutFunc = SharedTextRead;
  f.flushFunc = NothingToFlush;
  f.closeFunc = SharedTextClose;
  return 0;
}

std::uint16_t SharedTextRead(TextRec& f) {
  std::uint16_t got = 0;
  const std::uint16_t err = DosRead(f.handle, f.buffer, f.bufSize, got);
  if (err != 0) return err;
  f.bufEnd = got;
  f.bufPos = 0;
  return 0;
}

std::uint16_t SharedTextClose(TextRec& f) {
  const std::uint16_t err = DosClose(f.handle);
  if (err != 0) return err;
  f.state = TextState::Closed;
  f.handle = TextRec::kNoHandle;
  return 0;
}

bool FileExists(const String255& name) {
  SearchRec found;
  const String255 first = String255(name.View().substr(0, kNameRoom));
  return DosFindFirst(first.View(),
                      dos::kAttrReadOnly | dos::kAttrHidden | dos::kAttrSystem | dos::kAttrArchive,
                      found) == 0;
}
