#include "platform/host/telnet.h"

#include <algorithm>
#include <iterator>

namespace telnet {
namespace {

constexpr std::uint8_t kCr = 13;
constexpr std::uint8_t kLf = 10;
constexpr std::uint8_t kNul = 0;

// What this side does itself when asked, and what it lets the client do.
// A client echoing too would bounce every byte back; TERMINAL-TYPE and
// window size are of no use to a door that sends ANSI to everyone.
constexpr std::uint8_t kLocalOptions[] = {kBinary, kEcho, kSuppressGoAhead};
constexpr std::uint8_t kRemoteOptions[] = {kBinary, kSuppressGoAhead};
// With askTerminal, besides those: the client's terminal type, and the
// character set chosen by either side.
constexpr std::uint8_t kAskedLocal[] = {kCharset};
constexpr std::uint8_t kAskedRemote[] = {kTerminalType, kCharset};
// The sets this side offers, in its order, and takes.
constexpr std::string_view kCharsetOffer = ";UTF-8;IBM437";
constexpr std::string_view kCp437Names[] = {"IBM437", "CP437", "437"};
// The longest terminal type kept.
constexpr std::size_t kTerminalTypeLimit = 40;

bool SameName(std::string_view a, std::string_view b) {
  if (a.size() != b.size()) return false;
  for (std::size_t i = 0; i < a.size(); ++i) {
    const auto x = static_cast<unsigned char>(a[i]), y = static_cast<unsigned char>(b[i]);
    if ((x >= 'a' && x <= 'z' ? x - 32 : x) != (y >= 'a' && y <= 'z' ? y - 32 : y)) return false;
  }
  return true;
}

bool IsCp437(std::string_view name) {
  for (std::string_view n : kCp437Names)
    if (SameName(name, n)) return true;
  return false;
}

void SendSubnegotiation(std::uint8_t option, std::uint8_t code, std::string_view data,
                        std::string& toNet) {
  toNet += static_cast<char>(kIac);
  toNet += static_cast<char>(kSb);
  toNet += static_cast<char>(option);
  toNet += static_cast<char>(code);
  for (char c : data) {
    toNet += c;
    if (static_cast<std::uint8_t>(c) == kIac) toNet += c;
  }
  toNet += static_cast<char>(kIac);
  toNet += static_cast<char>(kSe);
}

template <std::size_t N>
bool Listed(const std::uint8_t (&list)[N], std::uint8_t option) {
  for (std::uint8_t o : list)
    if (o == option) return true;
  return false;
}

void Send(std::uint8_t verb, std::uint8_t option, std::string& toNet) {
  toNet += static_cast<char>(kIac);
  toNet += static_cast<char>(verb);
  toNet += static_cast<char>(option);
}

}  // namespace

bool IsUtf8Charset(std::string_view name) {
  return SameName(name, "UTF-8") || SameName(name, "UTF8");
}

void Codec::Start(std::string& toNet) {
  if (!m_offer) return;
  RequestLocal(kEcho, true, toNet);
  RequestLocal(kSuppressGoAhead, true, toNet);
  RequestLocal(kBinary, true, toNet);
  RequestRemote(kBinary, true, toNet);
  if (!m_ask) return;
  RequestRemote(kTerminalType, true, toNet);
  RequestLocal(kCharset, true, toNet);
}

bool Codec::Agrees(const std::uint8_t* list, std::size_t n, std::uint8_t option) const {
  for (std::size_t i = 0; i < n; ++i)
    if (list[i] == option) return true;
  return false;
}

void Codec::Enabled(bool local, std::uint8_t option, std::string& toNet) {
  if (!local && option == kTerminalType) {
    SendSubnegotiation(kTerminalType, kSend, {}, toNet);
  } else if (local && option == kCharset && m_charset.empty() && !m_charsetRefused) {
    m_charsetRequested = true;
    SendSubnegotiation(kCharset, kCharsetRequest, kCharsetOffer, toNet);
  }
}

// A client's own REQUEST: UTF-8 if it lists it, else CP437 if it lists
// that, else nothing. While this side's request is out, the client's is
// not answered: the server's wins.
void Codec::CharsetRequested(std::string_view list, std::string& toNet) {
  if (m_charsetRequested || !m_charset.empty()) return;
  constexpr std::string_view kTable = "[TTABLE]";
  if (list.substr(0, kTable.size()) == kTable)
    list.remove_prefix(std::min(list.size(), kTable.size() + 1));
  if (list.empty()) return;
  const char separator = list.front();
  list.remove_prefix(1);
  std::string_view utf8, cp437;
  while (!list.empty()) {
    const std::size_t end = list.find(separator);
    const std::string_view name = list.substr(0, end);
    if (utf8.empty() && IsUtf8Charset(name)) utf8 = name;
    if (cp437.empty() && IsCp437(name)) cp437 = name;
    if (end == std::string_view::npos) break;
    list.remove_prefix(end + 1);
  }
  const std::string_view chosen = !utf8.empty() ? utf8 : cp437;
  if (chosen.empty()) {
    m_charsetRefused = true;
    SendSubnegotiation(kCharset, kCharsetRejected, {}, toNet);
    return;
  }
  m_charset = std::string(chosen);
  SendSubnegotiation(kCharset, kCharsetAccepted, chosen, toNet);
}

void Codec::Answered(const Subnegotiation& sb, std::string& toNet) {
  if (sb.data.empty()) return;
  const auto code = static_cast<std::uint8_t>(sb.data[0]);
  const std::string_view rest = std::string_view(sb.data).substr(1);
  if (sb.option == kTerminalType && code == kIs) {
    m_terminalTypeAnswered = true;
    m_terminalType.clear();
    // Shown to the sysop: printable ASCII only.
    for (char c : rest.substr(0, kTerminalTypeLimit))
      if (c >= ' ' && c <= '~') m_terminalType += c;
  } else if (sb.option == kCharset && code == kCharsetAccepted && m_charsetRequested) {
    m_charsetRequested = false;
    m_charset = std::string(rest);
    if (m_charset.empty() || !(IsUtf8Charset(m_charset) || IsCp437(m_charset))) {
      m_charset.clear();
      m_charsetRefused = true;
    }
  } else if (sb.option == kCharset && code == kCharsetRejected && m_charsetRequested) {
    m_charsetRequested = false;
    m_charsetRefused = true;
  } else if (sb.option == kCharset && code == kCharsetRequest) {
    CharsetRequested(rest, toNet);
  }
}

void Codec::RequestLocal(std::uint8_t option, bool enable, std::string& toNet) {
  Request(m_us[option], enable, kWill, kWont, option, toNet);
}

void Codec::RequestRemote(std::uint8_t option, bool enable, std::string& toNet) {
  Request(m_him[option], enable, kDo, kDont, option, toNet);
}

// RFC 1143, "Option requests from the user": a request while one is in
// flight only flips the queue bit, so at most one is ever outstanding.
void Codec::Request(Side& side, bool enable, std::uint8_t yes, std::uint8_t no, std::uint8_t option,
                    std::string& toNet) {
  switch (side.state) {
    case OptionState::No:
      if (enable) {
        side.state = OptionState::WantYes;
        Send(yes, option, toNet);
      }
      break;
    case OptionState::Yes:
      if (!enable) {
        side.state = OptionState::WantNo;
        Send(no, option, toNet);
      }
      break;
    case OptionState::WantNo: side.opposite = enable; break;
    case OptionState::WantYes: side.opposite = !enable; break;
  }
}

// RFC 1143, receiving WILL/WONT (for the client's side) or DO/DONT (for
// this side). An answer goes out only where the state moves, never to
// confirm a state already held: that is what ends every loop.
void Codec::Received(Side& side, bool enable, bool agree, std::uint8_t yes, std::uint8_t no,
                     std::uint8_t option, std::string& toNet) {
  switch (side.state) {
    case OptionState::No:
      if (enable) {
        if (agree) {
          side.state = OptionState::Yes;
          Send(yes, option, toNet);
        } else {
          Send(no, option, toNet);
        }
      }
      break;
    case OptionState::Yes:
      if (!enable) {
        side.state = OptionState::No;
        Send(no, option, toNet);
      }
      break;
    case OptionState::WantNo:
      // An enable here answers our disable wrongly; take the state it says.
      if (side.opposite && !enable) {
        side.state = OptionState::WantYes;
        Send(yes, option, toNet);
      } else {
        side.state = enable && side.opposite ? OptionState::Yes : OptionState::No;
      }
      side.opposite = false;
      break;
    case OptionState::WantYes:
      if (enable && side.opposite) {
        side.state = OptionState::WantNo;
        Send(no, option, toNet);
      } else {
        side.state = enable ? OptionState::Yes : OptionState::No;
      }
      side.opposite = false;
      break;
  }
}

void Codec::Verb(std::uint8_t verb, std::uint8_t option, std::string& toNet) {
  switch (verb) {
    case kWill:
    case kWont: {
      const bool was = RemoteOn(option);
      const bool agree = Listed(kRemoteOptions, option) ||
                         (m_ask && Agrees(kAskedRemote, std::size(kAskedRemote), option));
      Received(m_him[option], verb == kWill, agree, kDo, kDont, option, toNet);
      if (m_ask && !was && RemoteOn(option)) Enabled(false, option, toNet);
      break;
    }
    case kDo:
    case kDont: {
      const bool was = LocalOn(option);
      const bool agree = Listed(kLocalOptions, option) ||
                         (m_ask && Agrees(kAskedLocal, std::size(kAskedLocal), option));
      Received(m_us[option], verb == kDo, agree, kWill, kWont, option, toNet);
      if (m_ask && !was && LocalOn(option)) Enabled(true, option, toNet);
      break;
    }
  }
}

void Codec::EndSubnegotiation(bool ended, std::string& toNet) {
  m_sb.ended = ended;
  if (m_ask) Answered(m_sb, toNet);
  m_lastSb = std::move(m_sb);
  m_sb = Subnegotiation{};
  ++m_sbCount;
}

void Codec::Decode(std::string_view in, std::string& data, std::string& toNet) {
  for (char c : in) Byte(static_cast<std::uint8_t>(c), data, toNet);
}

void Codec::Byte(std::uint8_t b, std::string& data, std::string& toNet) {
  switch (m_state) {
    case State::AfterCr:
      m_state = State::Data;
      // CR NUL is a bare carriage return, CR LF the end of a line; either
      // way the door sees the one CR a modem caller's Enter gives.
      if (b == kNul || b == kLf) return;
      [[fallthrough]];
    case State::Data:
      if (b == kIac) {
        m_state = State::Command;
      } else {
        data += static_cast<char>(b);
        // In binary the client sends bytes, not NVT lines: nothing folds.
        if (b == kCr && !RemoteOn(kBinary)) m_state = State::AfterCr;
      }
      return;
    case State::Command:
      switch (b) {
        case kIac:  // a doubled IAC is the data byte 255
          data += static_cast<char>(kIac);
          m_state = State::Data;
          return;
        case kWill:
        case kWont:
        case kDo:
        case kDont:
          m_verb = b;
          m_state = State::Option;
          return;
        case kSb: m_state = State::SbOption; return;
        default:
          // NOP, DM, BRK, IP, AO, AYT, EC, EL, GA, a stray SE or an unknown
          // code: nothing for a door to act on.
          m_state = State::Data;
          return;
      }
    case State::Option:
      Verb(m_verb, b, toNet);
      m_state = State::Data;
      return;
    case State::SbOption:
      m_sb.option = b;
      m_state = State::SbData;
      return;
    case State::SbData:
      if (b == kIac) {
        m_state = State::SbIac;
        return;
      }
      break;
    case State::SbIac:
      if (b == kSe) {
        EndSubnegotiation(true, toNet);
        m_state = State::Data;
        return;
      }
      if (b != kIac) {
        // A command inside a subnegotiation: its IAC SE was lost. The
        // subnegotiation ends here and the command counts, so a broken
        // client cannot swallow the rest of the call.
        EndSubnegotiation(false, toNet);
        m_state = State::Command;
        Byte(b, data, toNet);
        return;
      }
      m_state = State::SbData;
      break;
  }
  // A subnegotiation's byte.
  if (m_sb.data.size() < kSubnegotiationLimit)
    m_sb.data += static_cast<char>(b);
  else
    m_sb.cut = true;
}

}  // namespace telnet
