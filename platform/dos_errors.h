// DOS error numbers, as the DOS services answer them in AX with carry set
// and as the kit compares them. Shared by the services' model and the host
// file bridge, so it names no host header.
#pragma once

#include <cstdint>

namespace dos {
inline constexpr std::uint16_t kInvalidFunction = 1;
inline constexpr std::uint16_t kFileNotFound = 2;
inline constexpr std::uint16_t kPathNotFound = 3;
inline constexpr std::uint16_t kTooManyOpenFiles = 4;
inline constexpr std::uint16_t kAccessDenied = 5;
inline constexpr std::uint16_t kInvalidHandle = 6;
inline constexpr std::uint16_t kMemoryChainBroken = 7;
inline constexpr std::uint16_t kNoMemory = 8;
inline constexpr std::uint16_t kBadMemoryBlock = 9;
inline constexpr std::uint16_t kInvalidAccess = 12;
inline constexpr std::uint16_t kInvalidDrive = 15;
inline constexpr std::uint16_t kNoMoreFiles = 18;
inline constexpr std::uint16_t kDriveNotReady = 21;
inline constexpr std::uint16_t kSeekError = 25;
inline constexpr std::uint16_t kWriteFault = 29;
inline constexpr std::uint16_t kReadFault = 30;
inline constexpr std::uint16_t kSharingViolation = 32;
inline constexpr std::uint16_t kFileExists = 80;
}  // namespace dos
