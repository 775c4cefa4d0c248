// The first 88 paragraphs of the door's block, which stay in memory while
// a program runs with the door swapped out: offsets from the PSP. The
// resident routine works from this area and the swap image alone.
#pragma once

#include <cstdint>

namespace kept {
inline constexpr std::uint16_t kParagraphs = 88;

// clang-format off
inline constexpr std::uint16_t kDoorStack     = 0x005C;  // segment and pointer
inline constexpr std::uint16_t kFcb1          = 0x0060;
inline constexpr std::uint16_t kFcb2          = 0x0070;
inline constexpr std::uint16_t kOwnTail       = 0x0080;  // emptied: length 0, CR
inline constexpr std::uint16_t kParamBlock    = 0x0082;  // load-and-execute parameter block
inline constexpr std::uint16_t kReturnSp      = 0x0090;
inline constexpr std::uint16_t kDivideVector  = 0x0092;  // saved interrupt 0
inline constexpr std::uint16_t kHandleTable   = 0x0096;  // 20 entries, count, reference
inline constexpr std::uint16_t kMovedHandles  = 0x00B0;  // entries 5..7 moved aside
inline constexpr std::uint16_t kStdHandles    = 0x00B6;  // kept copies of 0..2; FFFFh none
inline constexpr std::uint16_t kProgramPath   = 0x00BC;  // up to 82, zero-terminated
inline constexpr std::uint16_t kTail          = 0x010E;  // length, characters, CR
inline constexpr std::uint16_t kStackTop      = 0x028E;
inline constexpr std::uint16_t kControl       = 0x028F;  // swap control data, 100 bytes
inline constexpr std::uint16_t kDescriptor    = 0x02F3;  // the current block descriptor
inline constexpr std::uint16_t kXmsMove       = 0x0303;  // XMS move structure
inline constexpr std::uint16_t kExecResult    = 0x0313;
inline constexpr std::uint16_t kExecFlags     = 0x0315;
inline constexpr std::uint16_t kRecreateRef   = 0x0317;
inline constexpr std::uint16_t kCommonCode    = 0x031A;  // 438 bytes
inline constexpr std::uint16_t kDivideReturn  = 0x0405;  // an IRET
inline constexpr std::uint16_t kEntry         = 0x0406;
inline constexpr std::uint16_t kSwapInCode    = 0x04D0;  // 168 bytes
inline constexpr std::uint16_t kSwapped       = 0x0580;  // first swapped byte; a passed environment

inline constexpr std::uint16_t kSavedFrom = kDoorStack;  // the door keeps 005Ch..057Fh itself
inline constexpr std::uint16_t kSavedTo   = kSwapped;
inline constexpr std::uint16_t kCommonCodeSize = 438;
inline constexpr std::uint16_t kSwapInCodeSize = 168;

// The swap control data, from kControl.
inline constexpr std::uint16_t kXmsEntry      = kControl + 0;   // far reference
inline constexpr std::uint16_t kFirstOtherMcb = kControl + 4;
inline constexpr std::uint16_t kDoorMcb       = kControl + 6;
inline constexpr std::uint16_t kEnvMcb        = kControl + 8;
inline constexpr std::uint16_t kKeptEnvMcb    = kControl + 10;  // 0: the environment is swapped
inline constexpr std::uint16_t kEmsFrame      = kControl + 12;
inline constexpr std::uint16_t kMediumHandle  = kControl + 14;
inline constexpr std::uint16_t kOtherBlocks   = kControl + 16;
inline constexpr std::uint16_t kMethod        = kControl + 18;  // SwapMethod, a byte
inline constexpr std::uint16_t kFileName      = kControl + 19;  // 81 bytes, zero-terminated
inline constexpr std::uint16_t kControlSize   = 100;
inline constexpr std::uint16_t kFileNameRoom  = 81;

// BlockDescriptor, 16 bytes.
inline constexpr std::uint16_t kDescMcb       = 0;
inline constexpr std::uint16_t kDescSize      = 2;
inline constexpr std::uint16_t kDescSavedFrom = 4;  // byte offset from the MCB
inline constexpr std::uint16_t kDescSaved     = 6;  // paragraphs saved
inline constexpr std::uint16_t kDescFollowing = 8;  // blocks that still follow
inline constexpr std::uint16_t kDescriptorSize = 16;
inline constexpr std::uint16_t kDoorSavedFrom = 0x0590;

// XMS move structure.
inline constexpr std::uint16_t kMoveLength     = 0;
inline constexpr std::uint16_t kMoveFromHandle = 4;
inline constexpr std::uint16_t kMoveFromOffset = 6;
inline constexpr std::uint16_t kMoveToHandle   = 10;
inline constexpr std::uint16_t kMoveToOffset   = 12;

// The resident routine is host code; the room its image would take holds
// the few values it keeps for itself instead, from kCommonCode.
inline constexpr std::uint16_t kKeptSize      = kCommonCode + 0;  // paragraphs the door keeps
inline constexpr std::uint16_t kMode          = kCommonCode + 2;  // a byte, below
inline constexpr std::uint16_t kRemembered    = kCommonCode + 3;  // where re-creation walks on
// clang-format on

// How the resident routine hands the program over.
inline constexpr std::uint8_t kModeInPlace = 0;    // the door stays in memory
inline constexpr std::uint8_t kModeSwapped = 1;    // swapped out, swapped in afterwards
inline constexpr std::uint8_t kModeRunAndEnd = 2;  // the door ends with the program's code

inline constexpr std::uint8_t kIret = 0xCF;
}  // namespace kept

// SwapMethod values.
namespace method {
inline constexpr int kEms = 1;
inline constexpr int kXms = 2;
inline constexpr int kFile = 4;
inline constexpr int kNothing = -1;
inline constexpr int kLayout = -2;
}  // namespace method
