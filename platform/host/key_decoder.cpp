#include "platform/host/key_decoder.h"

#include "platform/pc_text.h"

namespace host {
namespace {

// Where each printable ASCII character sits on a US PC keyboard, and whether
// Shift is needed to type it.
struct AsciiKey {
  std::uint8_t scan;
  bool shifted;
};

// clang-format off
constexpr AsciiKey kAsciiKeys[0x7F - 0x20] = {
    {0x39, false},  // space
    {0x02, true},   // !
    {0x28, true},   // "
    {0x04, true},   // #
    {0x05, true},   // $
    {0x06, true},   // %
    {0x08, true},   // &
    {0x28, false},  // '
    {0x0A, true},   // (
    {0x0B, true},   // )
    {0x09, true},   // *
    {0x0D, true},   // +
    {0x33, false},  // ,
    {0x0C, false},  // -
    {0x34, false},  // .
    {0x35, false},  // /
    {0x0B, false},  // 0
    {0x02, false}, {0x03, false}, {0x04, false}, {0x05, false}, {0x06, false},
    {0x07, false}, {0x08, false}, {0x09, false}, {0x0A, false},  // 1-9
    {0x27, true},   // :
    {0x27, false},  // ;
    {0x33, true},   // <
    {0x0D, false},  // =
    {0x34, true},   // >
    {0x35, true},   // ?
    {0x03, true},   // @
    {0x1E, true}, {0x30, true}, {0x2E, true}, {0x20, true}, {0x12, true}, {0x21, true},
    {0x22, true}, {0x23, true}, {0x17, true}, {0x24, true}, {0x25, true}, {0x26, true},
    {0x32, true}, {0x31, true}, {0x18, true}, {0x19, true}, {0x10, true}, {0x13, true},
    {0x1F, true}, {0x14, true}, {0x16, true}, {0x2F, true}, {0x11, true}, {0x2D, true},
    {0x15, true}, {0x2C, true},  // A-Z
    {0x1A, false},  // [
    {0x2B, false},  // backslash
    {0x1B, false},  // ]
    {0x07, true},   // ^
    {0x0C, true},   // _
    {0x29, false},  // `
    {0x1E, false}, {0x30, false}, {0x2E, false}, {0x20, false}, {0x12, false}, {0x21, false},
    {0x22, false}, {0x23, false}, {0x17, false}, {0x24, false}, {0x25, false}, {0x26, false},
    {0x32, false}, {0x31, false}, {0x18, false}, {0x19, false}, {0x10, false}, {0x13, false},
    {0x1F, false}, {0x14, false}, {0x16, false}, {0x2F, false}, {0x11, false}, {0x2D, false},
    {0x15, false}, {0x2C, false},  // a-z
    {0x1A, true},   // {
    {0x2B, true},   // |
    {0x1B, true},   // }
    {0x29, true},   // ~
};
// clang-format on

constexpr std::uint8_t LetterScan(std::uint8_t ctrlCode) {
  return kAsciiKeys['a' + ctrlCode - 1 - 0x20].scan;
}

void Put(std::vector<Keystroke>& out, std::uint16_t code, std::uint8_t shift) {
  out.push_back(Keystroke{code, shift});
}

// The keys that arrive as escape sequences.
// clang-format off
enum class Key {
  kNone,
  kF1, kF2, kF3, kF4, kF5, kF6, kF7, kF8, kF9, kF10, kF11, kF12,
  kUp, kDown, kRight, kLeft, kHome, kEnd, kInsert, kDelete, kPgUp, kPgDn,
};
// clang-format on

Key FunctionKey(int n) { return static_cast<Key>(static_cast<int>(Key::kF1) + n - 1); }

// The number in "ESC [ n ~" (xterm, rxvt, Linux console, tmux all agree).
Key TildeKey(int n) {
  // clang-format off
  switch (n) {
    case 1: case 7: return Key::kHome;
    case 2: return Key::kInsert;
    case 3: return Key::kDelete;
    case 4: case 8: return Key::kEnd;
    case 5: return Key::kPgUp;
    case 6: return Key::kPgDn;
    case 11: case 12: case 13: case 14: case 15: return FunctionKey(n - 10);
    case 17: case 18: case 19: case 20: case 21: return FunctionKey(n - 11);
    case 23: return Key::kF11;
    case 24: return Key::kF12;
    default: return Key::kNone;
  }
  // clang-format on
}

Key CursorKey(std::uint8_t final) {
  switch (final) {
    case 'A': return Key::kUp;
    case 'B': return Key::kDown;
    case 'C': return Key::kRight;
    case 'D': return Key::kLeft;
    case 'H': return Key::kHome;
    case 'F': return Key::kEnd;
    default: return Key::kNone;
  }
}

// xterm's modifier parameter is 1 + a bit mask (1 Shift, 2 Alt, 4 Ctrl,
// 8 Meta, which a PC only has as Alt). Out of range means not a key.
bool ModifierFlags(int param, std::uint8_t& flags) {
  if (param < 1 || param > 16) return false;
  const int m = param - 1;
  flags = 0;
  if (m & 1) flags |= kLeftShift;
  if (m & (2 | 8)) flags |= kAltKey;
  if (m & 4) flags |= kCtrlKey;
  return true;
}

// The BIOS picks the code by Alt first, then Ctrl, then Shift; the flags
// still say everything that was held.
void PutKey(std::vector<Keystroke>& out, Key key, std::uint8_t flags) {
  if (key == Key::kNone) return;
  const bool alt = flags & kAltKey, ctrl = flags & kCtrlKey, shift = flags & kLeftShift;
  std::uint8_t scan = 0;
  if (key >= Key::kF1 && key <= Key::kF10) {
    const int n = static_cast<int>(key) - static_cast<int>(Key::kF1);
    scan = static_cast<std::uint8_t>((alt ? 0x68 : ctrl ? 0x5E : shift ? 0x54 : 0x3B) + n);
  } else if (key == Key::kF11 || key == Key::kF12) {
    const int n = key == Key::kF12 ? 1 : 0;
    scan = static_cast<std::uint8_t>((alt ? 0x8B : ctrl ? 0x89 : shift ? 0x87 : 0x85) + n);
  } else {
    struct Nav {
      std::uint8_t plain, withCtrl;
    };
    static constexpr Nav kNav[] = {
        {0x48, 0x48}, {0x50, 0x50}, {0x4D, 0x74}, {0x4B, 0x73}, {0x47, 0x77},
        {0x4F, 0x75}, {0x52, 0x52}, {0x53, 0x53}, {0x49, 0x84}, {0x51, 0x76},
    };
    const Nav& nav = kNav[static_cast<int>(key) - static_cast<int>(Key::kUp)];
    scan = (ctrl && !alt) ? nav.withCtrl : nav.plain;
  }
  Put(out, static_cast<std::uint16_t>(scan << 8), flags);
}

void PutPrintable(std::vector<Keystroke>& out, std::uint8_t ch) {
  const AsciiKey& k = kAsciiKeys[ch - 0x20];
  Put(out, static_cast<std::uint16_t>(k.scan << 8 | ch), k.shifted ? kLeftShift : 0);
}

// Alt with a typing key gives the key's scan code and no character; the
// number row has its own codes (Alt+1 0x78 ... Alt+= 0x83), and Alt+Space
// still gives a space.
void PutAltPrintable(std::vector<Keystroke>& out, std::uint8_t ch) {
  const AsciiKey& k = kAsciiKeys[ch - 0x20];
  const std::uint8_t flags = kAltKey | (k.shifted ? kLeftShift : 0);
  if (ch == ' ') {
    Put(out, 0x3920, flags);
  } else if (k.scan >= 0x02 && k.scan <= 0x0D) {
    Put(out, static_cast<std::uint16_t>((k.scan + 0x76) << 8), flags);
  } else {
    Put(out, static_cast<std::uint16_t>(k.scan << 8), flags);
  }
}

}  // namespace

void KeyDecoder::Feed(const std::uint8_t* bytes, std::size_t n, std::uint64_t nowMicros,
                      std::vector<Keystroke>& out) {
  // Whatever was pending went stale before these bytes came; it must not
  // glue onto them (Esc, pause, 'a' is two keys, not Alt+A).
  Flush(nowMicros, out);
  for (std::size_t i = 0; i < n; ++i) {
    const std::uint8_t b = bytes[i];
    switch (m_state) {
      case State::kGround: Ground(b, out); break;
      case State::kEsc: AfterEsc(b, out); break;
      case State::kCsi: InCsi(b, out); break;
      case State::kSs3: InSs3(b, out); break;
      case State::kLinuxFn:
        m_state = State::kGround;
        if (b >= 'A' && b <= 'E') {
          PutKey(out, FunctionKey(b - 'A' + 1), 0);
        } else if (b == kEsc || b < 0x20) {
          Ground(b, out);
        }
        break;
    }
  }
  m_lastByteMicros = nowMicros;
}

void KeyDecoder::Flush(std::uint64_t nowMicros, std::vector<Keystroke>& out) {
  if (m_state == State::kGround || nowMicros <= m_lastByteMicros ||
      nowMicros - m_lastByteMicros <= kEscTimeoutMicros) {
    return;
  }
  // A person typed these prefixes with Alt, or pressed Esc on its own.
  if (m_state == State::kEsc) {
    Put(out, 0x011B, 0);
  } else if (m_state == State::kCsi && !m_paramsSeen) {
    PutAltPrintable(out, '[');
  } else if (m_state == State::kSs3 && !m_paramsSeen) {
    PutAltPrintable(out, 'O');
  }
  m_state = State::kGround;
}

void KeyDecoder::StartSequence() {
  m_params[0] = m_params[1] = 0;
  m_paramCount = 0;
  m_paramsSeen = false;
  m_unusable = false;
}

void KeyDecoder::Ground(std::uint8_t b, std::vector<Keystroke>& out) {
  if (b == kEsc) {
    m_state = State::kEsc;
  } else if (b == '\r' || b == '\n') {
    Put(out, 0x1C0D, 0);
  } else if (b == '\t') {
    Put(out, 0x0F09, 0);
  } else if (b == 0x08 || b == 0x7F) {
    Put(out, 0x0E08, 0);
  } else if (b >= 1 && b <= 26) {
    Put(out, static_cast<std::uint16_t>(LetterScan(b) << 8 | b), kCtrlKey);
  } else if (b < 0x20) {
    // Ctrl+@ Ctrl+\ Ctrl+] Ctrl+^ Ctrl+_ as the PC gives them.
    static constexpr std::uint16_t kOthers[] = {0x0300, 0x2B1C, 0x1B1D, 0x071E, 0x0C1F};
    Put(out, kOthers[b == 0 ? 0 : b - 27], kCtrlKey);
  } else if (b < 0x7F) {
    PutPrintable(out, b);
  }
  // Bytes from 0x80 up are pieces of UTF-8 characters no DOS program can be
  // given faithfully; they are dropped.
}

void KeyDecoder::AfterEsc(std::uint8_t b, std::vector<Keystroke>& out) {
  m_state = State::kGround;
  if (b == '[') {
    StartSequence();
    m_state = State::kCsi;
  } else if (b == 'O') {
    StartSequence();
    m_state = State::kSs3;
  } else if (b == kEsc) {
    // Esc pressed twice: the first one is complete, the second may start
    // a sequence.
    Put(out, 0x011B, 0);
    m_state = State::kEsc;
  } else if (b == '\r' || b == '\n') {
    Put(out, 0x1C00, kAltKey);
  } else if (b == 0x08 || b == 0x7F) {
    Put(out, 0x0E00, kAltKey);
  } else if (b == '\t') {
    Put(out, 0xA500, kAltKey);
  } else if (b >= 1 && b <= 26) {
    Put(out, static_cast<std::uint16_t>(LetterScan(b) << 8), kAltKey | kCtrlKey);
  } else if (b >= 0x20 && b < 0x7F) {
    PutAltPrintable(out, b);
  } else if (b < 0x20) {
    Put(out, 0x011B, 0);
    Ground(b, out);
  }
  // Alt with a non-ASCII character: dropped with the rest of its bytes.
}

void KeyDecoder::InCsi(std::uint8_t b, std::vector<Keystroke>& out) {
  if (b >= '0' && b <= '9') {
    m_paramsSeen = true;
    if (m_paramCount == 0) m_paramCount = 1;
    int& p = m_params[m_paramCount - 1];
    if (p < 10000) p = p * 10 + (b - '0');
  } else if (b == ';') {
    m_paramsSeen = true;
    if (m_paramCount == 0) m_paramCount = 1;
    if (m_paramCount == kMaxParams) {
      m_unusable = true;
    } else {
      m_params[m_paramCount++] = 0;
    }
  } else if (b >= 0x3A && b <= 0x3F) {
    // Sub-parameters and private markers: mouse and report sequences.
    m_paramsSeen = true;
    m_unusable = true;
  } else if (b == '[' && !m_paramsSeen) {
    m_state = State::kLinuxFn;
  } else if (b == '$') {
    // rxvt ends shifted editing keys with '$', a byte that is otherwise an
    // intermediate.
    DispatchCsi(b, out);
    m_state = State::kGround;
  } else if (b >= 0x20 && b <= 0x2F) {
    m_paramsSeen = true;
    m_unusable = true;
  } else if (b >= 0x40 && b <= 0x7E) {
    DispatchCsi(b, out);
    m_state = State::kGround;
  } else {
    // A control or non-ASCII byte breaks the sequence off; it counts as typed.
    m_state = State::kGround;
    Ground(b, out);
  }
}

void KeyDecoder::DispatchCsi(std::uint8_t final, std::vector<Keystroke>& out) {
  if (m_unusable) return;
  const int first = m_paramCount >= 1 ? m_params[0] : 0;
  const int second = m_paramCount >= 2 ? m_params[1] : 1;
  std::uint8_t flags = 0;
  if (!ModifierFlags(second, flags)) return;
  switch (final) {
    case '~': PutKey(out, TildeKey(first), flags); return;
    case '$':
    case '^':
    case '@':
      // rxvt: Shift, Ctrl, Ctrl+Shift.
      if (m_paramCount == 1) {
        PutKey(out, TildeKey(first),
               final == '$'   ? kLeftShift
               : final == '^' ? kCtrlKey
                              : kCtrlKey | kLeftShift);
      }
      return;
    case 'A':
    case 'B':
    case 'C':
    case 'D':
    case 'H':
    case 'F':
      if (first <= 1) PutKey(out, CursorKey(final), flags);
      return;
    case 'P':
    case 'Q':
    case 'R':
    case 'S':
      if (first <= 1) PutKey(out, FunctionKey(final - 'P' + 1), flags);
      return;
    case 'Z':
      if (m_paramCount == 0) Put(out, 0x0F00, kLeftShift);
      return;
    case 'a':
    case 'b':
    case 'c':
    case 'd':
      if (m_paramCount == 0) PutKey(out, CursorKey(final - 'a' + 'A'), kLeftShift);
      return;
    default: return;
  }
}

void KeyDecoder::InSs3(std::uint8_t b, std::vector<Keystroke>& out) {
  if (b >= '0' && b <= '9') {
    // Older xterms put the modifier here: ESC O 5 P.
    m_paramsSeen = true;
    if (m_params[0] < 100) m_params[0] = m_params[0] * 10 + (b - '0');
    return;
  }
  m_state = State::kGround;
  if (b == kEsc || b < 0x20 || b >= 0x7F) {
    Ground(b, out);
    return;
  }
  std::uint8_t flags = 0;
  if (!ModifierFlags(m_paramsSeen ? m_params[0] : 1, flags)) return;
  if (b >= 'P' && b <= 'S') {
    PutKey(out, FunctionKey(b - 'P' + 1), flags);
  } else if (b >= 'a' && b <= 'd' && !m_paramsSeen) {
    // rxvt's Ctrl+arrows.
    PutKey(out, CursorKey(b - 'a' + 'A'), kCtrlKey);
  } else {
    PutKey(out, CursorKey(b), flags);
  }
}

}  // namespace host
