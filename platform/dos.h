// DOS services of the machine (interrupt 21h), as typed calls over the
// register-level entry. Results are DOS error numbers, 0 for success.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>

#include "platform/dos_errors.h"
#include "platform/pstring.h"

namespace dos {
// Open mode bits (function 3Dh, AL).
inline constexpr std::uint8_t kAccessRead = 0x00;
inline constexpr std::uint8_t kAccessWrite = 0x01;
inline constexpr std::uint8_t kAccessReadWrite = 0x02;
inline constexpr std::uint8_t kDenyAll = 0x10;
inline constexpr std::uint8_t kDenyWrite = 0x20;
inline constexpr std::uint8_t kDenyRead = 0x30;
inline constexpr std::uint8_t kDenyNone = 0x40;

// File attributes.
inline constexpr std::uint8_t kAttrReadOnly = 0x01;
inline constexpr std::uint8_t kAttrHidden = 0x02;
inline constexpr std::uint8_t kAttrSystem = 0x04;
inline constexpr std::uint8_t kAttrVolume = 0x08;
inline constexpr std::uint8_t kAttrDirectory = 0x10;
inline constexpr std::uint8_t kAttrArchive = 0x20;
inline constexpr std::uint8_t kAttrAnyFile = 0x3F;
}  // namespace dos

std::uint16_t DosOpen(std::string_view name, std::uint8_t mode, std::uint16_t& handle);
std::uint16_t DosClose(std::uint16_t handle);
// Function 3Ch: creates or truncates a file with the attributes.
std::uint16_t DosCreate(std::string_view name, std::uint8_t attr, std::uint16_t& handle);
// Function 5Ah: a new file in the directory with a name DOS makes up;
// fullName gets the directory and that name.
std::uint16_t DosCreateUnique(std::string_view dir, std::uint8_t attr, std::uint16_t& handle,
                              String255& fullName);
// Function 41h.
std::uint16_t DosDelete(std::string_view name);
// Function 44h/0Ah: whether the handle's file lies on a network drive.
std::uint16_t DosHandleIsRemote(std::uint16_t handle, bool& remote);
// Reads into the caller's buffer through the machine's transfer area.
std::uint16_t DosRead(std::uint16_t handle, void* buffer, std::uint16_t count, std::uint16_t& got);
std::uint16_t DosWrite(std::uint16_t handle, const void* buffer, std::uint16_t count,
                       std::uint16_t& put);
// Function 42h; whence 0 start, 1 current, 2 end.
std::uint16_t DosSeek(std::uint16_t handle, std::int32_t offset, std::uint8_t whence,
                      std::uint32_t& position);

// The search record of find first (the DTA's layout, as the runtime keeps it).
struct SearchRec {
  std::uint8_t attr = 0;
  std::uint16_t time = 0;
  std::uint16_t date = 0;
  std::uint32_t size = 0;
  PString<12> name;
};
std::uint16_t DosFindFirst(std::string_view spec, std::uint8_t attr, SearchRec& found);

// Drives and directories: drive 0 is A:, 2 is C:; DosGetCurDir takes 0 for
// the current drive, 1 for A:, and gives the directory without drive and
// leading backslash.
std::uint8_t DosGetDrive();
std::uint16_t DosGetCurDir(std::uint8_t drive, String255& dir);
std::uint16_t DosChDir(std::string_view dir);
std::uint16_t DosGetAttr(std::string_view name, std::uint8_t& attr);

struct DosDate {
  std::uint16_t year;
  std::uint8_t month, day, weekday;
};
struct DosTime {
  std::uint8_t hour, minute, second, hundredths;
};
DosDate DosGetDate();
DosTime DosGetTime();

// The command line as DOS gives it: the command tail of the program's PSP,
// split at blanks and tabs.
int ParamCount();
String255 ParamStr(int index);

// The environment block of the program: count and "NAME=value" entries.
int EnvCount();
String255 EnvStr(int index);  // 1-based
