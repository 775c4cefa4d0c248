// The words RunProgram shares with its callers and with the swap: the
// swap options asked for and the result codes given back.
#pragma once

#include <cstdint>

// SwapOptions bits.
namespace swap {
inline constexpr std::uint16_t kEms = 0x0001;
inline constexpr std::uint16_t kXms = 0x0002;
inline constexpr std::uint16_t kFile = 0x0004;
inline constexpr std::uint16_t kXmsFirst = 0x0010;
inline constexpr std::uint16_t kHiddenFile = 0x0040;
inline constexpr std::uint16_t kUniqueName = 0x0080;
inline constexpr std::uint16_t kNoPreallocation = 0x0100;
inline constexpr std::uint16_t kNetworkCheck = 0x0200;
inline constexpr std::uint16_t kEnvironmentKept = 0x4000;
// What the kit's shell asks for: EMS, XMS, file, no reservation on a
// network drive.
inline constexpr std::uint16_t kShell = kEms | kXms | kFile | kNetworkCheck;
}  // namespace swap

// RunProgram's result codes other than DOS's return code (00xxh-03xxh).
namespace run {
inline constexpr std::uint16_t kNoSwapMedium = 0x0101;
inline constexpr std::uint16_t kLayout = 0x0102;
inline constexpr std::uint16_t kNotFound = 0x0200;
inline constexpr std::uint16_t kNoInterpreter = 0x0207;
inline constexpr std::uint16_t kLoadFailed = 0x0300;
inline constexpr std::uint16_t kNoEnvironmentMemory = 0x0400;
inline constexpr std::uint16_t kBadSwapMethod = 0x0500;
inline constexpr std::uint16_t kSwapChainBroken = 0x0501;
inline constexpr std::uint16_t kSwapWriteFailed = 0x0502;
inline constexpr std::uint16_t kBadRedirection = 0x0600;
}  // namespace run
