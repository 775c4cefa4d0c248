#include "kit/startup/host_files.h"

#include "console/shared_text.h"
#include "console/text_format.h"
#include "kit/startup/door_settings.h"
#include "platform/console.h"
#include "platform/dos.h"
#include "platform/runtime.h"
#include "shell/environment.h"

CallerRecordBlock CallerRecord{};
BbsConfigBlock BbsConfig{};
std::uint8_t OpenAttempts = 0;
std::uint8_t LastOpenResult = 0;

namespace cf = caller_field;
namespace bf = config_field;

namespace {

constexpr char kDropFileBase[] = "PCEDOOR.DA";
constexpr char kConfigBase[] = "EXPRESS.CF";

// Opens a host record file with the current sharing mode: at most 21
// attempts straight after one another.
bool OpenHostFile(const String255& name, std::uint16_t& handle) {
  OpenAttempts = 0;
  do {
    ++OpenAttempts;
    LastOpenResult = static_cast<std::uint8_t>(DosOpen(name.View(), ShareMode, handle));
  } while (LastOpenResult != 0 && OpenAttempts <= 20);
  return LastOpenResult == 0;
}

// Reads record 0 whole. A file shorter than one record, or one that gives a
// read error, counts as not read: a part-record would be written back over
// the BBS's file at exit.
bool ReadRecord(std::uint16_t handle, std::uint8_t* block, std::size_t size) {
  std::uint16_t got = 0;
  const std::uint16_t err = DosRead(handle, block, static_cast<std::uint16_t>(size), got);
  DosClose(handle);
  return err == 0 && got == size;
}

}  // namespace

void HostFilesStartup() {
  CallerRecord.fill(0);
  BbsConfig.fill(0);
  OpenAttempts = 0;
  LastOpenResult = 0;
}

void SetHomeDir() {
  String255 home = GetEnvVar("PCEXPRESS");
  if (home.Empty() || home[home.Length() - 1] != '\\') home += '\\';
  if (home.Length() > decltype(DoorSettings.BbsHomeDir)::kRoom) StdErrWriteLn(kLongHomeDirWarning);
  DoorSettings.BbsHomeDir = home;  // cut to its 79 characters
}

String255 DropFileName() {
  return String255(DoorSettings.BbsHomeDir) + kDropFileBase + NumberText(DoorSettings.Node, 0);
}
String255 BbsConfigName() {
  return String255(DoorSettings.BbsHomeDir) + kConfigBase + NumberText(DoorSettings.Node, 0);
}

bool OpenDropFile(std::uint16_t& handle) {
  SetShareMode(true, false);
  return OpenHostFile(DropFileName(), handle);
}

bool OpenBbsConfigFile(std::uint16_t& handle) {
  SetShareMode(true, false);
  return OpenHostFile(BbsConfigName(), handle);
}

void ReadDropFile() {
  if (!FileExists(DropFileName())) return;
  std::uint16_t handle = 0;
  if (!OpenDropFile(handle)) return;
  CallerRecordBlock read{};
  if (!ReadRecord(handle, read.data(), read.size())) return;
  CallerRecord = read;
  DoorSettings.Ansi = RecordNumber(CallerRecord, cf::AnsiGraphics) != 0;
  DoorSettings.LocalMode = RecordNumber(CallerRecord, cf::LocalLogin) != 0;
  MinutesAllowed = static_cast<std::int16_t>(RecordNumber(CallerRecord, cf::MinutesLeft));
  DoorSettings.TimeLimitCheck = true;
  MarkCallStart();
  DoorSettings.DropFileRead = true;
}

void ReadBbsConfig() {
  if (!FileExists(BbsConfigName())) return;
  std::uint16_t handle = 0;
  if (!OpenBbsConfigFile(handle)) return;
  static BbsConfigBlock read;
  read.fill(0);
  if (!ReadRecord(handle, read.data(), read.size())) return;
  BbsConfig = read;
  DoorSettings.ConfigRead = true;
}

void SayRecordsNotRead() {
  if (DoorSettings.DropFileRead && DoorSettings.ConfigRead) return;
  String255 line = kRecordsNotRead;
  const String255 drop = String255(kDropFileBase) + NumberText(DoorSettings.Node, 0);
  const String255 config = String255(kConfigBase) + NumberText(DoorSettings.Node, 0);
  if (!DoorSettings.DropFileRead) line += drop;
  if (!DoorSettings.DropFileRead && !DoorSettings.ConfigRead) line += kRecordsAnd;
  if (!DoorSettings.ConfigRead) line += config;
  line += kRecordsIn;
  line += DoorSettings.BbsHomeDir;
  line += GetEnvVar("PCEXPRESS").Empty() ? kRecordsNoPcexpress : kRecordsFromPcexpress;
  line += kRecordsLocalCall;
  HeadlessNoticeLn(line.Str().c_str());
}

bool WriteBackRecord(const String255& name, const std::uint8_t* block, std::size_t size) {
  std::uint16_t handle = 0;
  if (!OpenHostFile(name, handle)) return false;
  std::uint16_t put = 0;
  const std::uint16_t err = DosWrite(handle, block, static_cast<std::uint16_t>(size), put);
  // A short write is a full disk: the runtime's disk write error.
  if (err != 0 || put != size) {
    DosClose(handle);
    Halt(101);
  }
  if (const std::uint16_t closeErr = DosClose(handle); closeErr != 0) Halt(closeErr);
  return true;
}
