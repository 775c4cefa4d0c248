#include "kit/startup/host_files.h"

#include "kit/output/door_output.h"
#include "kit/startup/door_settings.h"
#include "shell/environment.h"

CallerRecordBlock CallerRecord{};
BbsConfigBlock BbsConfig{};

void HostFilesStartup() {
  CallerRecord.fill(0);
  BbsConfig.fill(0);
}

void SetHomeDir() {
  String255 home = GetEnvVar("PCEXPRESS");
  if (home.Empty() || home[home.Length() - 1] != '\\') home += '\\';
  DoorSettings.BbsHomeDir = home;  // cut to its 79 characters
}

void ReadDropFile() {}
void ReadBbsConfig() {}

void SetDefaultConfigColours() {
  using namespace config_field;
  const struct {
    std::size_t offset;
    std::uint8_t colour;
  } defaults[] = {
      {kColorText1, 7},      {kColorText2, 9},     {kColorText3, 15},
      {kColorText4, 1},      {kSysopChatColor, 14}, {kCallerChatColor, 11},
  };
  for (const auto& d : defaults)
    SetRecordString(BbsConfig, d.offset, kColourTextRoom, ForegroundSequence(d.colour) + "m");
}
