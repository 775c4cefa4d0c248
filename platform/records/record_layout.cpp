#include "platform/records/record_layout.h"

#include <limits>

namespace cf = caller_field;
namespace bf = config_field;

const RecordField* const kCallerFields[] = {
    &cf::UserName,         &cf::Location,       &cf::PhoneNumber,    &cf::LastTime,
    &cf::LastDate,         &cf::FirstDate,      &cf::BirthDate,      &cf::MessagesPosted,
    &cf::MessagesReceived, &cf::SecurityLevel,  &cf::LastConference, &cf::TimesCalled,
    &cf::Uploads,          &cf::Downloads,      &cf::Ratio,          &cf::RatioType,
    &cf::PageLength,       &cf::ComputerType,   &cf::MinutesPerDay,  &cf::DownloadBytesToday,
    &cf::UploadKBytes,     &cf::DownloadKBytes, &cf::KillUser,       &cf::Vip,
    &cf::Comment,          &cf::UploadWeek,     &cf::DownloadWeek,   &cf::TopUploadCps,
    &cf::TopDownloadCps,   &cf::ByteCredit,     &cf::FileCredit,     &cf::UploadMonth,
    &cf::DownloadMonth,    &cf::ChatFlag,       &cf::ComPort,        &cf::BaudRate,
    &cf::LockRate,         &cf::Conference,     &cf::NodeNumber,     &cf::MinutesLeft,
    &cf::AnsiGraphics,     &cf::LocalLogin,     &cf::CommDriver,
};
const std::size_t kCallerFieldCount = sizeof kCallerFields / sizeof kCallerFields[0];

const RecordField* const kConfigFields[] = {
    &bf::BoardName,       &bf::SysopName,  &bf::TextFileDir, &bf::ColorText1,
    &bf::ColorText2,      &bf::ColorText3, &bf::ColorText4,  &bf::SysopChatColor,
    &bf::CallerChatColor, &bf::PortIrq,    &bf::PortBase,    &bf::BbsLocation,
};
const std::size_t kConfigFieldCount = sizeof kConfigFields / sizeof kConfigFields[0];

const RecordField* const kConferenceFields[] = {&conference_field::ConferenceName,
                                                &conference_field::ConferencePath,
                                                &conference_field::HasMessageBase};
const std::size_t kConferenceFieldCount = sizeof kConferenceFields / sizeof kConferenceFields[0];
const RecordField* const kStatsFields[] = {&stats_field::TotalCalls, &stats_field::CallsToday};
const std::size_t kStatsFieldCount = sizeof kStatsFields / sizeof kStatsFields[0];

FieldRange RangeOf(FieldKind kind) {
  switch (kind) {
    case FieldKind::Int16:
      return {std::numeric_limits<std::int16_t>::min(), std::numeric_limits<std::int16_t>::max()};
    case FieldKind::Word: return {0, std::numeric_limits<std::uint16_t>::max()};
    case FieldKind::Int32:
      return {std::numeric_limits<std::int32_t>::min(), std::numeric_limits<std::int32_t>::max()};
    default: return {0, std::numeric_limits<std::uint8_t>::max()};
  }
}
