// The BBS's per-node records: the caller's drop file and the board's
// configuration, kept whole as byte blocks and read through little-endian
// accessors at their offsets, so every byte the kit does not use is carried
// through unchanged.
#pragma once

#include <array>
#include <cstddef>
#include <cstdint>

#include "platform/pstring.h"
#include "platform/records/record_layout.h"

inline constexpr int kHostOpenAttempts = 21;

// On standard error when PCEXPRESS does not fit the home directory's 79
// characters: the records would be looked for under a cut path and not
// found, and the call made local without a word.
inline constexpr char kLongHomeDirWarning[] =
    "PCEXPRESS is longer than the 79 characters DOS can hold and is cut there, so the "
    "BBS's files may not be found; map a drive to the directory instead, for example "
    "DOSDRIVE_B=/long/path PCEXPRESS=B:\\";

// On standard error of a headless door whose call was made local for want
// of its records (a BBS that wrote no drop file, or wrote it elsewhere):
// without it the door would wait out its 180 s for a key nobody can type
// and end with 0, saying nothing. The line names the files not read, where
// they were looked for, and what PCEXPRESS said.
inline constexpr char kRecordsNotRead[] = "Caller records not read: ";
inline constexpr char kRecordsAnd[] = " and ";
inline constexpr char kRecordsIn[] = " in ";
inline constexpr char kRecordsFromPcexpress[] = " (PCEXPRESS)";
inline constexpr char kRecordsNoPcexpress[] = " (PCEXPRESS is not set)";
inline constexpr char kRecordsLocalCall[] = "; running a local call nobody can see";

extern CallerRecordBlock CallerRecord;
extern BbsConfigBlock BbsConfig;

// ---- the kit's reading and writing ------------------------------------------

extern std::uint8_t OpenAttempts;
extern std::uint8_t LastOpenResult;

String255 DropFileName();
String255 BbsConfigName();

void SetHomeDir();
void ReadDropFile();
void ReadBbsConfig();
// The line of kRecordsNotRead when either record was not read and no
// sysop's screen shows the door; nothing otherwise.
void SayRecordsNotRead();
bool OpenDropFile(std::uint16_t& handle);
bool OpenBbsConfigFile(std::uint16_t& handle);
// Writes a record back over record 0 with no sharing; an I/O error ends
// the program with its number. False when the file did not open.
bool WriteBackRecord(const String255& name, const std::uint8_t* block, std::size_t size);

void HostFilesStartup();
