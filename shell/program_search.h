// Finding programs and directories by DOS names: the name split into its
// parts and checked against the disk, the command interpreter, programs
// along PATH with their extensions probed, and the swap file's directory.
#pragma once

#include <cstdint>

#include "platform/pstring.h"

// SplitPath's result bits; a negative result is an error.
namespace split {
inline constexpr int kWildcard = 0x0001;
inline constexpr int kExtension = 0x0002;
inline constexpr int kName = 0x0004;
inline constexpr int kDirectory = 0x0008;
inline constexpr int kDrive = 0x0010;
inline constexpr int kFound = 0x0020;
inline constexpr int kAttrShift = 8;  // the found entry's attributes in bits 8..14
inline constexpr int kIsDirectory = 0x1000;
inline constexpr int kIsReadOnly = 0x0100;

inline constexpr int kNoCurrentDir = -1;
inline constexpr int kPathNotFound = -2;
inline constexpr int kBadDots = -3;
inline constexpr int kBadDrive = -4;
inline constexpr int kDirTooLong = -5;
inline constexpr int kCriticalError = -6;
// FindProgram without a name and no interpreter known.
inline constexpr int kNoInterpreter = -7;

// Mode: a directory found by name is, in directory mode, the directory
// itself; in file mode it stays a name in its directory.
inline constexpr std::uint16_t kDirectoryMode = 0;
inline constexpr std::uint16_t kFileMode = 1;

inline constexpr std::size_t kMaxDirectory = 66;
}  // namespace split

struct SplitName {
  PString<2> drive;  // "C:"
  String255 dir;     // from the root, with a trailing backslash
  PString<8> name;
  PString<4> ext;  // the dot and up to three characters
  String255 full;  // drive + dir + name + ext
};

int SplitPath(const String255& name, std::uint16_t mode, SplitName& out);

// The DOS get-attributes service answers and the entry is no directory.
bool PlainFileExists(const String255& name);

// Kinds of program FindProgram gives: 1 a program, 2 a batch file, 3 the
// command interpreter itself; 0 not found; negative a SplitPath error.
inline constexpr int kProgramFile = 1;
inline constexpr int kBatchFile = 2;
inline constexpr int kInterpreter = 3;

// NAME.COM, NAME.EXE, NAME.BAT: the first that is a plain file wins and
// becomes the name.
int ProbeExtensions(String255& name);
// Resolves a program name in place: as given, then along PATH.
int FindProgram(String255& name);

// The command interpreter, found once per run and kept; an empty path
// means none is known.
extern String255 ComSpecPath;
extern PString<128> ComSpecArgs;
void FindCommandInterpreter();

// A directory for the swap file: TMP, TEMP, the current directory, the
// root; the first that is a writable directory. Gives its full path.
bool FindSwapDirectory(String255& dir);
