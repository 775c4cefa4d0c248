#include "platform/host/telnet.h"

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

void Codec::Start(std::string& toNet) {
  if (!m_offer) return;
  RequestLocal(kEcho, true, toNet);
  RequestLocal(kSuppressGoAhead, true, toNet);
  RequestLocal(kBinary, true, toNet);
  RequestRemote(kBinary, true, toNet);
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
    case kWont:
      Received(m_him[option], verb == kWill, Listed(kRemoteOptions, option), kDo, kDont, option,
               toNet);
      break;
    case kDo:
    case kDont:
      Received(m_us[option], verb == kDo, Listed(kLocalOptions, option), kWill, kWont, option,
               toNet);
      break;
  }
}

void Codec::EndSubnegotiation(bool ended) {
  m_sb.ended = ended;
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
        EndSubnegotiation(true);
        m_state = State::Data;
        return;
      }
      if (b != kIac) {
        // A command inside a subnegotiation: its IAC SE was lost. The
        // subnegotiation ends here and the command counts, so a broken
        // client cannot swallow the rest of the call.
        EndSubnegotiation(false);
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
