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
bool OpenDropFile(std::uint16_t& handle);
bool OpenBbsConfigFile(std::uint16_t& handle);
// The six colour texts a missing configuration leaves empty.
void SetDefaultConfigColours();
// Writes a record back over record 0 with no sharing; an I/O error ends
// the program with its number. False when the file did not open.
bool WriteBackRecord(const String255& name, const std::uint8_t* block, std::size_t size);

void HostFilesStartup();
